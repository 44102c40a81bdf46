// The device list as the user reads it: every state whole, meters with default names told
// apart, a tooltip with the whole name, the address and the state, and a name for screen readers.
#include <functional>
#include <set>

#include <QCoreApplication>
#include <QPaintEvent>

#include <QAccessible>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "meterlink/settings_keys.h"
#include "shell/list_model.h"
#include "tests/shell/shell_fixture.h"

namespace tessun::test {
namespace {

// The delegate's own option for an index, as the list paints it.
class ItemOption : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

// The text a cell shows: its text as the style elides it into the cell's text area.
QString ShownText(const QTreeWidget& list, int row, int column) {
    const QModelIndex index = list.model()->index(row, column);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.widget = &list;
    option.font = list.font();
    option.fontMetrics = QFontMetrics(list.font());
    option.decorationSize = list.iconSize();
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = list.textElideMode();
    option.rect = list.visualRect(index);
    ItemOption().initStyleOption(&option, index);
    const QRect textArea = list.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &list);
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    return option.fontMetrics.elidedText(option.text, option.textElideMode, textArea.width() - 2 * margin);
}

class DeviceList : public ShellTest {
protected:
    // Five meters with default names, one in each state the list shows.
    void OpenInEveryState() {
        Open(5);
        SetKnown(Meter(1), true, 1);
        Meter(1).power = 1500000;
        SetKnown(Meter(2), true, 0);
        SetKnown(Meter(3), true, 0);
        Meter(3).mode = -1;  // not yet read
        SetKnown(Meter(4), true, 0);
        Meter(4).updateFlags = UpdErase;
        dlg->RefreshMainWindow(0);
    }
    QTreeWidget& List() { return *dlg->DeviceList(); }
};

TEST_F(DeviceList, ShowsEveryStateAndPowerWhole) {
    OpenInEveryState();
    std::set<std::string> states;
    for (int row = 0; row < 5; ++row) {
        states.insert(Cell(row, 1));
        EXPECT_EQ(ShownText(List(), row, 1).toStdString(), Cell(row, 1)) << "row " << row;
        EXPECT_EQ(ShownText(List(), row, 2).toStdString(), Cell(row, 2)) << "row " << row;
    }
    EXPECT_EQ(states.size(), 5u);  // the rows do hold every state text
    EXPECT_EQ(Cell(1, 2), "1500W");
}

TEST_F(DeviceList, MetersWithDefaultNamesShowDifferentTexts) {
    OpenInEveryState();
    std::set<QString> shown;
    for (int row = 0; row < 5; ++row) shown.insert(ShownText(List(), row, 0));
    EXPECT_EQ(shown.size(), 5u) << "shown as " << ShownText(List(), 0, 0).toStdString();
    // The name takes the width that the state and the power leave.
    const int columns = List().columnWidth(0) + List().columnWidth(1) + List().columnWidth(2);
    EXPECT_EQ(columns, List().viewport()->width());
}

TEST_F(DeviceList, ToolTipHoldsTheWholeNameTheAddressAndTheState) {
    OpenInEveryState();
    for (int column = 0; column < 3; ++column) {
        const std::string tip = List().topLevelItem(1)->toolTip(column).toStdString();
        EXPECT_NE(tip.find(Meter(1).Name()), std::string::npos) << tip;
        EXPECT_NE(tip.find("025453000002"), std::string::npos) << tip;
        EXPECT_NE(tip.find("計測中"), std::string::npos) << tip;
    }
    SetKnown(Meter(1), false, 0);
    dlg->RefreshMainWindow(0);
    EXPECT_NE(List().topLevelItem(1)->toolTip(0).toStdString().find("切断"), std::string::npos);
}

TEST_F(DeviceList, IsNamedByItsHeadingForScreenReaders) {
    Open(1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&List());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "デバイス一覧");
}

TEST_F(DeviceList, ToolTipFollowsTheMeterWhenARowGetsAnotherWithTheSameTexts) {
    Open(1);
    for (const char* address : {"025453000001", "025453000008"}) store.WriteProfileString(address, kKeyDeviceName, "居間");
    SetKnown(Meter(0), true, 0);
    dlg->RefreshMainWindow(0);
    Meter(0).TakeMeter(TestAddress(7));
    SetKnown(Meter(0), true, 0);
    dlg->RefreshMainWindow(0);
    EXPECT_NE(List().topLevelItem(0)->toolTip(0).toStdString().find("025453000008"), std::string::npos)
        << List().topLevelItem(0)->toolTip(0).toStdString();
}

// The parts of the list's viewport painted while the posted repaints of a refresh ran.
class ViewportPaints : public QObject {
public:
    explicit ViewportPaints(QTreeWidget& list) : list_(list) { list.viewport()->installEventFilter(this); }
    QRegion PaintedBy(const std::function<void()>& refresh) {
        QCoreApplication::processEvents();
        painted_ = QRegion();
        refresh();
        QCoreApplication::processEvents();
        return painted_;
    }
    QRect Row(int row) const {
        const QRect cell = list_.visualItemRect(list_.topLevelItem(row));
        return QRect(0, cell.top(), list_.viewport()->width(), cell.height());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QTreeWidget& list_;
    QRegion painted_;
};

TEST_F(DeviceList, RepaintsOnlyTheRowsWhoseCellsChanged) {
    OpenInEveryState();
    ViewportPaints paints(List());
    const auto refresh = [&] { dlg->RefreshMainWindow(0); };
    EXPECT_TRUE(paints.PaintedBy(refresh).isEmpty()) << "nothing changed";

    Meter(1).power = 1400000;  // the power cell of row 1
    const QRegion power = paints.PaintedBy(refresh);
    EXPECT_FALSE(power.isEmpty());
    EXPECT_TRUE(paints.Row(1).contains(power.boundingRect())) << "painted beyond row 1";
    EXPECT_EQ(Cell(1, 2), "1400W");

    SetKnown(Meter(2), true, 1);  // the state of row 2, and with it the power and the tooltip
    const QRegion state = paints.PaintedBy(refresh);
    EXPECT_FALSE(state.isEmpty());
    EXPECT_TRUE(paints.Row(2).contains(state.boundingRect())) << "painted beyond row 2";
    EXPECT_TRUE(paints.PaintedBy(refresh).isEmpty()) << "nothing changed since";
}

}  // namespace
}  // namespace tessun::test
