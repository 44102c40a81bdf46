/*
 * Paints a tab strip by hand and frames the area beneath it. DrawnTabBar sizes and paints the
 * tabs, while TabControl keeps that bar across its full width, on insertion and on resize, and
 * derives both the frame and DisplayRect from the bar's height. A selection change passes from the
 * bar to selectionChanged unless SetCurSel made it or InsertItem blocked it.
 */
#include "shell/tab_control.h"

#include <algorithm>

#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionTab>

#include "platform/app_colors.h"

namespace tessun {
namespace {
constexpr int kTextPadding = 12;  // pixels beside the widest text
constexpr int kTextLeft = 1;      // the text's offset in its tab
constexpr int kTextTop = 4;
constexpr int kFrame = 2;         // display-area border
}  // namespace

QSize DrawnTabBar::tabSizeHint(int index) const {
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(tabText(i)));
    // Tabs share one width: with a widest text of 60 and six tabs in a parent 400 wide, the
    // smaller of 72 and 66 is taken, so the strip fits.
    const int fitting = count() > 0 ? (parentWidget() ? parentWidget()->width() : width()) / count() : widest;
    const int height = QTabBar::tabSizeHint(index).height();
    return QSize(std::min(widest + kTextPadding, fitting), height);
}

void DrawnTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        option.text.clear();
        style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
        const QRect item = tabRect(i);
        // The current tab is black on the application colour; the others lie on the style's
        // tab colour and take the style's text colour, which a dark style makes light.
        const bool current = i == currentIndex();
        if (current) painter.fillRect(item.adjusted(2, 2, -2, 0), kAppBackground);
        painter.setPen(current ? QColor(Qt::black) : palette().color(QPalette::WindowText));
        painter.setBackgroundMode(Qt::TransparentMode);
        // drawText takes the baseline, hence the ascent added to the top.
        painter.drawText(item.left() + kTextLeft, item.top() + kTextTop + fontMetrics().ascent(), tabText(i));
    }
}

TabControl::TabControl(QWidget* parent) : QWidget(parent), bar_(new DrawnTabBar(this)) {
    bar_->setExpanding(false);
    bar_->setDrawBase(false);
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        if (!settingSelection_) emit selectionChanged(index);
    });
}

int TabControl::InsertItem(const QString& text) {
    // The first tab added becomes current and would be signalled as a change.
    const QSignalBlocker block(bar_);
    const int index = bar_->addTab(text);
    bar_->resize(width(), bar_->sizeHint().height());
    return index;
}

void TabControl::SetCurSel(int index) {
    settingSelection_ = true;
    bar_->setCurrentIndex(index);
    settingSelection_ = false;
}

QRect TabControl::DisplayRect() const {
    // At (10, 20), 300 by 200 with a bar 24 high, the pages get 296 by 172 at (12, 46).
    const QRect area(0, bar_->height(), width(), height() - bar_->height());
    return area.adjusted(kFrame, kFrame, -kFrame, -kFrame).translated(pos());
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(QRect(0, bar_->height() - 1, width() - 1, height() - bar_->height()));
}

void TabControl::resizeEvent(QResizeEvent*) { bar_->resize(width(), bar_->sizeHint().height()); }

}  // namespace tessun
