// The device list's own row paint: every pixel as Qt's tree paint leaves it, for whole and
// partial repaints, with and without a selection, focus and the list enabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QTreeWidget>

#include "platform/flat_tree_widget.h"

namespace tessun {
namespace {

// Set up as the window's device list: four rows of a 64 x 64 picture and three texts.
void FillAsTheDeviceList(QTreeWidget& list) {
    // Both the plain tree and the flat one are set up here, so a differing pixel comes from the
    // painting and not from the settings.
    list.setRootIsDecorated(false);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setAllColumnsShowFocus(true);
    list.header()->setStretchLastSection(false);
    list.setIconSize(QSize(64, 64));
    list.setUniformRowHeights(true);
    list.setTextElideMode(Qt::ElideLeft);
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("State"), QStringLiteral("Power")});
    list.setColumnWidth(1, 70);
    list.setColumnWidth(2, 52);
    // The name column takes what the fixed columns leave, at most 340 - 70 - 52 = 218 pixels, and
    // the 64-pixel picture has to fit in there beside the long text.
    list.header()->setSectionResizeMode(0, QHeaderView::Stretch);
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30));
    for (int i = 0; i < 4; ++i) {
        auto* row = new QTreeWidgetItem(&list);
        row->setIcon(0, QIcon(QPixmap::fromImage(picture)));
        row->setText(0, QStringLiteral("A meter with a long name (02545300000%1)").arg(i));
        row->setText(1, QStringLiteral("Measuring"));
        row->setText(2, QStringLiteral("%1.23W").arg(i * 7));
        // With a height of 66 the rows start at 0, 66, 132 and 198 and end at 264; the regions in
        // the test are laid out on these numbers.
        for (int c = 0; c < 3; ++c) row->setSizeHint(c, QSize(0, 66));
    }
    list.resize(340, 300);
}

// A new QImage holds undefined pixels, so the fill is also what makes two images comparable where
// nothing is painted.
QImage Painted(QTreeWidget& list, const QRegion& region) {
    QImage image(list.viewport()->size(), QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));  // what the paint leaves alone stays this colour
    list.viewport()->render(&image, QPoint(), region);
    return image;
}

TEST(FlatTreeWidget, PaintsEveryPixelAsTheTreeViewDoes) {
    QWidget window;
    window.resize(800, 400);
    QTreeWidget tree(&window);
    FlatTreeWidget flat(&window);
    FillAsTheDeviceList(tree);
    FillAsTheDeviceList(flat);
    flat.move(400, 0);
    window.show();
    window.activateWindow();
    // The window has to be shown, active and laid out before the test reads the viewport's width
    // or moves the focus.
    QApplication::processEvents();

    const int width = tree.viewport()->width();
    // The regions cut the rows in different ways. "Below the rows" starts at 250, so it takes the
    // last 14 pixels of the fourth row and the empty space under it. "Several rects" touches the
    // first, third and fourth rows but not the second, in three separate pieces.
    const struct {
        const char* what;
        QRegion region;
    } regions[] = {
        {"whole", QRegion(tree.viewport()->rect())},
        {"power column", QRegion(width - 52, 0, 52, 264)},
        {"one row", QRegion(0, 66, width, 66)},
        {"one cell", QRegion(width - 52, 66, 52, 66)},
        {"name column", QRegion(0, 0, 40, 264)},
        {"below the rows", QRegion(0, 250, width, 40)},
        {"several rects", QRegion(width - 52, 0, 52, 66) + QRegion(0, 140, 30, 20) + QRegion(width - 100, 200, 30, 40)},
    };
    enum Focus { Unfocused, Focused, Disabled };
    for (int selected = -1; selected < 4; ++selected) {
        for (const Focus focus : {Unfocused, Focused, Disabled}) {
            for (QTreeWidget* list : {&tree, static_cast<QTreeWidget*>(&flat)}) {
                // Row -1 means no current item, and the selection is then cleared separately so
                // that nothing remains of an earlier round.
                list->setCurrentItem(selected >= 0 ? list->topLevelItem(selected) : nullptr);
                if (selected < 0) list->clearSelection();
                list->setEnabled(focus != Disabled);
            }
            for (const auto& r : regions) {
                // Only one widget can hold the focus, so each list is focused just before its own
                // painting. In the other two modes the window takes the focus away from both
                // lists.
                const auto paint = [&](QTreeWidget& list) {
                    (focus == Focused ? static_cast<QWidget&>(list) : window).setFocus();
                    QApplication::processEvents();
                    return Painted(list, r.region);
                };
                const QImage expected = paint(tree);
                // Checked before the flat list is painted, since that moves the focus on. Without
                // it, two unfocused paintings could match and pass as the focused case.
                ASSERT_EQ(tree.hasFocus(), focus == Focused);
                EXPECT_EQ(paint(flat), expected) << r.what << ", row " << selected << " selected, focus " << focus;
            }
        }
    }
}

}  // namespace
}  // namespace tessun
