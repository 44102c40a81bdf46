/*
 * Paints a tree as a flat list: only top-level rows are walked, and child items are not drawn. For
 * each exposed rectangle paintEvent finds the rows and columns it meets and hands each row to
 * PaintRow, which draws every cell's background, lets the delegate paint over it, and adds the
 * row's focus frame last. Column ranges are passed as visual positions and become logical indexes
 * inside PaintRow, because sections can be moved or hidden.
 */
#include "platform/flat_tree_widget.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <vector>

namespace tessun {

// Without root decoration top-level items are not indented, so PaintRow can give the first
// column's cell its full section width.
FlatTreeWidget::FlatTreeWidget(QWidget* parent) : QTreeWidget(parent) { setRootIsDecorated(false); }

void FlatTreeWidget::paintEvent(QPaintEvent* event) {
    const int rows = topLevelItemCount();
    const QHeaderView* head = header();
    if (rows == 0 || head->count() == 0 || !itemDelegate()) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const int viewportWidth = viewport()->width();
    QPainter painter(viewport());
    const QRegion& region = event->region();
    const bool multipleRects = region.rectCount() > 1;
    // Rows already painted in this event. Two rects can cross the same row, and painting it again
    // would blend translucent parts twice.
    std::vector<int> drawn;
    for (const QRect& rect : region) {
        // Several rects paint whole rows, each once; a single one only the columns it meets.
        const QRect area = multipleRects ? QRect(0, rect.y(), viewportWidth, rect.height()) : rect;
        int start = head->visualIndexAt(isRightToLeft() ? area.right() : area.left());
        int end = head->visualIndexAt(isRightToLeft() ? area.left() : area.right());
        if (start == -1) start = isRightToLeft() ? head->count() - 1 : 0;
        // Left to right, an area that reaches past the last section gets -1 and ends at the last
        // column, 3 when there are four.
        if (end == -1) end = isRightToLeft() ? 0 : head->count() - 1;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model()->index(row, 0);
            const QRect rowRect = visualRect(index);
            // Tops rise with the row number, so rows above the area are skipped and the first one
            // below it ends the walk. A hidden row has an empty rectangle with bottom -1 and is
            // skipped here.
            if (rowRect.bottom() < area.top()) continue;
            if (rowRect.top() > area.bottom()) break;
            if (multipleRects && std::find(drawn.begin(), drawn.end(), row) != drawn.end()) continue;
            if (multipleRects) drawn.push_back(row);
            option.rect = QRect(0, rowRect.y(), viewportWidth, rowRect.height());
            option.state = state | (row + 1 < rows ? QStyle::State_Sibling : QStyle::State_None);
            PaintRow(painter, option, index, std::min(start, end), std::max(start, end));
        }
    }
}

// left and right are visual positions, both included; option.rect spans the whole row.
void FlatTreeWidget::PaintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                              int left, int right) const {
    const QHeaderView* head = header();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    const int y = option.rect.y();
    const int height = option.rect.height();
    QStyleOptionViewItem opt = option;
    opt.showDecorationSelected = (selectionBehavior() & SelectRows) || option.showDecorationSelected;

    // The current row keeps its focus frame when its current cell is outside the painted columns.
    bool currentRowHasFocus = false;
    // Looks only outside the range; a current cell inside it is met in the column loop below.
    if (allColumnsShowFocus() && focused && current.isValid())
        for (int c = 0; c < head->count() && !currentRowHasFocus; ++c)
            if ((c < left || c > right) && model()->index(index.row(), head->logicalIndex(c)) == current)
                currentRowHasFocus = true;

    std::vector<int> columns;
    int before = -1;
    int after = -1;
    // Finds the nearest visible neighbours of the painted range, so a partial repaint gives an
    // edge cell the same position as a full one. With columns 0 to 3 and only column 1 painted,
    // before is 0 and after is 2, which makes the cell a Middle and not OnlyOne.
    for (int c = left - 1; c >= 0 && before == -1; --c)
        if (!head->isSectionHidden(head->logicalIndex(c))) before = head->logicalIndex(c);
    for (int c = left; c < head->count(); ++c) {
        const int logical = head->logicalIndex(c);
        if (head->isSectionHidden(logical)) continue;
        if (c > right) {
            after = logical;
            break;
        }
        columns.push_back(logical);
    }
    for (size_t k = 0; k < columns.size(); ++k) {
        const int column = columns[k];
        const int next = k + 1 < columns.size() ? columns[k + 1] : after;
        const int previous = k > 0 ? columns[k - 1] : before;
        const int position = columnViewportPosition(column);
        const int width = head->sectionSize(column);
        const QModelIndex cell = model()->index(index.row(), column);
        if (!cell.isValid()) continue;
        // opt is reused for each cell, so the state starts afresh or one cell's selection and
        // focus would carry over to the next.
        opt.state = option.state;
        // These are logical indexes, so next == 0 means that column 0 was moved behind this cell.
        // With sections ordered 1, 0, 2, column 1 counts as an End unless it is the tree column.
        if (next == -1 && previous == -1)
            opt.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        else if (column == treePosition() || (next != 0 && previous == -1))
            opt.viewItemPosition = QStyleOptionViewItem::Beginning;
        else if (next == 0 || next == -1)
            opt.viewItemPosition = QStyleOptionViewItem::End;
        else
            opt.viewItemPosition = QStyleOptionViewItem::Middle;
        if (selectionModel()->isSelected(cell)) opt.state |= QStyle::State_Selected;
        if (focused && current == cell) {
            // In this mode one frame goes round the whole row, so the cell itself gets no focus
            // state.
            if (allColumnsShowFocus())
                currentRowHasFocus = true;
            else
                opt.state |= QStyle::State_HasFocus;
        }
        // When the view itself is disabled, the palette keeps the group it came with.
        if (option.state & QStyle::State_Enabled) {
            QPalette::ColorGroup group = QPalette::Inactive;
            if (!(model()->flags(cell) & Qt::ItemIsEnabled)) {
                opt.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            } else if (opt.state & QStyle::State_Active) {
                group = QPalette::Active;
            }
            opt.palette.setCurrentColorGroup(group);
        }
        // The row's background under the cell; the delegate paints the selection.
        const QStyle::State cellState = opt.state;
        // Cleared for the background only and restored for the delegate; a style may otherwise
        // fill the selection here too, laying a translucent highlight twice.
        opt.state &= ~QStyle::State_Selected;
        opt.rect.setRect(position, y, width, height);
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
        opt.state = cellState;
        itemDelegateForIndex(cell)->paint(&painter, opt, cell);
    }
    // Comes after the cells, whose backgrounds would otherwise cover the frame.
    if (currentRowHasFocus) {
        QStyleOptionFocusRect frame;
        // Copies just the general option fields, such as state and palette; the colour and
        // rectangle of the frame are set below.
        frame.QStyleOption::operator=(option);
        frame.state |= QStyle::State_KeyboardFocusChange;
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        frame.backgroundColor =
            option.palette.color(group, selectionModel()->isSelected(index) ? QPalette::Highlight : QPalette::Window);
        // The frame follows the columns as they scroll: with x 0, offset 30 and a header length of
        // 400 it runs from -30 to 370. visualRect mirrors it for right-to-left layouts.
        const int x = option.showDecorationSelected ? 0 : head->sectionPosition(0);
        frame.rect = style()->visualRect(layoutDirection(), viewport()->rect(),
                                         QRect(x - head->offset(), y, head->length() - x, height));
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter);
    }
}

}  // namespace tessun
