// The pages on the offscreen platform: the real-time panel, the history pages' buttons and
// progress, scrolling, the file button with its dialogs, and the page as painted.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "views/csv.h"
#include "views/csv_dialogs.h"
#include "views/data_tab.h"
#include "platform/dialog_template.h"
#include "views/graph_paint.h"
#include "views/graph_tab.h"
#include "platform/message_box.h"
#include "views/owner_drawn.h"
#include "views/page_state.h"
#include "tests/views/records.h"
#include "tests/support/scripted_messages.h"
#include "meterlink/settings_keys.h"
#include "tests/support/small_file_system.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"

namespace tessun {
namespace {

using testing::Local;
namespace fs = std::filesystem;

// The colour of the line on the real-time page and of the bars on the history pages. The tests
// compare single pixels with it exactly, so it must change together with the painting.
const QRgb kBar = qRgb(128, 204, 255);

uint32_t Raw24000(uint32_t) { return 24000; }

// Sets up a meter set, a settings store and a fixed clock for the pages, and replaces the
// desktop's file dialog and file opening with recorders. A test writes the meter's fields,
// refreshes a page and reads its controls by id. For the file button it puts a path in chosen
// first and looks at asked and opened afterwards.
class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports.clock = &clock;
        meter().ports = &ports;
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() / ("views_pages_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The hooks are shared by the whole process. They must be copied before the two
        // assignments below, or TearDown would put the test's own functions back.
        saved = CsvDesktopHooks();
        // Stands in for both the save and the open dialog; save tells them apart. It returns
        // whatever chosen holds at that moment, and an empty path means that the user cancelled.
        CsvDesktopHooks().chooseFile = [this](QWidget*, bool save, const QString& dir, const QString& name) {
            asked.push_back({save, dir, name});
            return chosen;
        };
        CsvDesktopHooks().openFile = [this](const QString& path) {
            opened.push_back(path);
            return openSucceeds;
        };
    }
    void TearDown() override {
        // The replaced functions hold a pointer to this fixture, which is about to be destroyed,
        // so they must not stay in place for the next test.
        CsvDesktopHooks() = saved;
        fs::remove_all(folder);
    }
    CTessun& meter() { return meters.meters[0]; }
    // A connected, measuring meter with its rings mirrored.
    void Measuring() {
        meter().connected = 1;
        meter().mode = 0;
        meter().versionMajor = 1;
        meter().versionMinor = 0;
        meter().measureState = 1;
        meter().requestFlags = 0;
        meter().image[kHeaderWord] = 1;
        meter().image[kMeasuringState] = 1;
        // Power is in mW and current in mA: the panel shows these values as 120W and 1.20A.
        meter().power = 120000;
        meter().voltage = 100.0;
        meter().current = 1200.0;
        // Until this is set the tests see a fresh page: panels with bare units and a disabled save
        // button. Several tests refresh once before calling Measuring to check that state.
        meters.selected = &meter();
    }
    void Hours(uint32_t records) {
        testing::FillRing(meter(), kHourRingDescriptor, testing::kHourBase, 7, Local(2015, 3, 1, 0), 3600, records, 100,
                          Raw24000);
        // Progress is the index of the last record fetched, so 99 completes a ring of 100. A test
        // that wants an unfinished fetch must lower it after this call.
        meter().hourProgress = 99;
    }
    QString LabelText(const CGraph& page, int id) {
        const auto* label = qobject_cast<const QLabel*>(page.Control(id));
        return label ? label->text() : QString("<none>");
    }
    // Null if the id is missing or belongs to something other than a button. The tests use the
    // result directly, so they must pass the id of a button.
    QAbstractButton* Button(const CGraph& page, int id) { return qobject_cast<QAbstractButton*>(page.Control(id)); }
    std::string Path(const std::string& name) const { return (folder / fs::u8path(name)).string(); }

    // What a page asked of the file dialog: whether to save or open, and the folder and file name
    // it proposed.
    struct Ask {
        bool save;
        QString folder;
        QString name;
    };
    test::TestClock clock{Local(2015, 3, 1, 18, 0)};
    LinkPorts ports;
    // The clock and the ports are declared before the meters that point to them, so they are
    // destroyed after them.
    MeterSet meters{&ports};
    test::MemoryStore store;
    fs::path folder;
    CsvDesktop saved;
    // The path the replaced dialog returns. It starts empty, so a test that forgets to set it
    // behaves as if the dialog were cancelled.
    QString chosen;
    std::vector<Ask> asked;
    std::vector<QString> opened;
    bool openSucceeds = true;  // what the desktop's opening of a file gives
};

TEST_F(PagesTest, RealTimePanelShowsReadingsAndUnitTexts) {
    CDataTab page(&meters, &store, nullptr);
    page.RefreshPage(1);
    // Without a reading the panel shows its unit alone, so a bare W is the empty state and not a
    // power of zero.
    EXPECT_EQ(qobject_cast<COwnerDrawn*>(page.Control(1022))->Text(), "W");
    EXPECT_EQ(qobject_cast<COwnerDrawn*>(page.Control(1030))->Text(), "円");
    Measuring();
    page.RefreshPage(0);
    EXPECT_EQ(qobject_cast<COwnerDrawn*>(page.Control(1022))->Text(), "120W");
    EXPECT_EQ(qobject_cast<COwnerDrawn*>(page.Control(1026))->Text(), "1.20A");
    EXPECT_EQ(LabelText(page, 1020), "[W]");
    EXPECT_EQ(LabelText(page, 1021), "[秒]");
    // The value is in thousandths of the unit and is shown with three digits: 12500 reads as
    // 12.5g, just as 1200 mA reads as 1.20A.
    page.SetPrefixedValue(1032, 12500, "g");
    EXPECT_EQ(qobject_cast<COwnerDrawn*>(page.Control(1032))->Text(), "12.5g");
}

TEST_F(PagesTest, RealTimePageIsPaintedInItsColours) {
    Measuring();
    // One sample for each second of the minute makes the line level across the graph, so its
    // height can be checked in the middle without depending on a single sample. 24000 raw is
    // 120000 mW.
    for (int s = 0; s < 60; ++s) testing::PutSample(meter(), Local(2015, 3, 1, 17, 59, s), 24000);
    CDataTab page(&meters, &store, nullptr);
    page.RefreshPage(1);
    const QImage image = page.grab().toImage();
    const QRect box = page.Control(1022)->geometry();
    EXPECT_EQ(image.pixel(box.left() + 2, box.top() + 2), qRgb(0, 102, 204));
    EXPECT_EQ(image.pixel(box.right() + 3, box.top() + 1), qRgb(255, 224, 80));  // page background
    // The power of 120 W on an axis of 200 W: the line at 0.4 of the height from the top.
    const QRect area = page.Control(160)->geometry();
    // The lowest 8 pixels of the graph control lie outside the value scale. With the height
    // reduced by them, 120 W on an axis of 200 W lies 0.4 x H below the top, for example 80 pixels
    // for an H of 200.
    const int H = area.height() - 8;
    const int y = static_cast<int>((200000.0 - 120000.0) * H / 200000.0);
    EXPECT_EQ(image.pixel(area.left() + area.width() * 30 / 60, area.top() + y), kBar);
}

// Counts the paint events of a page and its controls, by control id (0 for the page itself).
class PaintCounter : public QObject {
public:
    // The filter watches the page and each listed control that exists. The page itself is left out
    // of the id table, so its paint events are looked up as id 0.
    explicit PaintCounter(CGraph& page) {
        page.installEventFilter(this);
        for (int id : {160, 1022, 1024, 1026, 1028, 1030, 1032, 1034, 1036, 1020, 1021}) {
            if (QWidget* control = page.Control(id)) {
                ids_[control] = id;
                control->installEventFilter(this);
            }
        }
    }
    // The ids painted while the posted repaints of the refresh ran.
    QSet<int> PaintedBy(const std::function<void()>& refresh) {
        // Runs the repaints still waiting from earlier calls, then forgets them, so that they
        // aren't blamed on the refresh under test. This also discards the paint events that grab()
        // causes between two counts.
        QCoreApplication::processEvents();
        painted_.clear();
        refresh();
        // Qt only posts a repaint when a widget asks for one. Without running the events here the
        // set would be empty whatever the refresh did.
        QCoreApplication::processEvents();
        return painted_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_.insert(ids_.value(watched, 0));
        // Returning false passes the event on, so the controls still paint and can be compared as
        // images.
        return false;
    }

private:
    QHash<QObject*, int> ids_;
    QSet<int> painted_;
};

TEST_F(PagesTest, RealTimePageRepaintsOnlyWhatChanged) {
    Measuring();
    // The last second of the minute is left free, so that the sample added at the end is new and
    // changes the plot.
    for (int s = 0; s < 59; ++s) testing::PutSample(meter(), Local(2015, 3, 1, 17, 59, s), 24000);
    CDataTab page(&meters, &store, nullptr);
    page.show();
    page.RefreshPage(1);
    PaintCounter counter(page);
    const QImage before = page.grab().toImage();

    EXPECT_EQ(counter.PaintedBy([&] { page.RefreshPage(0); }), QSet<int>()) << "nothing changed";
    EXPECT_EQ(page.grab().toImage(), before);

    meter().power = 130000;
    // The exact set is compared: one changed reading may repaint its own panel, but neither the
    // graph nor the page.
    EXPECT_EQ(counter.PaintedBy([&] { page.RefreshPage(0); }), QSet<int>({1022})) << "the power changed";
    EXPECT_NE(page.grab().toImage(), before);

    // 48000 raw is 240 W, above the axis of 200 W, so the graph needs a new scale as well as a new
    // point. Other controls may change with it, hence contains() instead of an exact set.
    testing::PutSample(meter(), Local(2015, 3, 1, 17, 59, 59), 48000);
    EXPECT_TRUE(counter.PaintedBy([&] { page.RefreshPage(0); }).contains(160)) << "a new sample";
}

// Records the areas a widget paints.
class PaintAreas : public QObject {
public:
    // Notes the rectangle of each paint event, which tells a repaint of one line from a repaint of
    // the whole widget. PaintCounter can't show that difference.
    explicit PaintAreas(QWidget& widget) { widget.installEventFilter(this); }
    std::vector<QRect> areas;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

// Reads the pixels the window really shows. grab() would paint the widget afresh and so hide a
// part that a partial repaint had left stale.
QImage OnScreen(QWidget& window) { return window.screen()->grabWindow(window.winId()).toImage(); }

TEST_F(PagesTest, NewValueRepaintsItsLineOnlyAndShowsAsAPagePaintedWhole) {
    Measuring();
    CDataTab page(&meters, &store, nullptr);
    page.show();
    page.RefreshPage(1);
    // Lets the first full paint finish before the filter is installed, otherwise its area would
    // include the caption and fail the check below.
    QCoreApplication::processEvents();
    QWidget& power = *page.Control(1022);
    PaintAreas painted(power);

    meter().power = 130000;
    page.RefreshPage(0);
    QCoreApplication::processEvents();
    // Without this check the loop would pass when nothing was painted at all.
    ASSERT_FALSE(painted.areas.empty());
    for (const QRect& area : painted.areas) EXPECT_GT(area.top(), power.height() / 2) << "the caption was repainted";

    // A second page, painted in full with the new value, gives the expected picture. Equality
    // shows that the partial repaint left no remains of the old digits.
    CDataTab whole(&meters, &store, nullptr);
    whole.show();
    whole.RefreshPage(1);
    QCoreApplication::processEvents();
    const QImage shown = OnScreen(page);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, OnScreen(whole));
}

TEST_F(PagesTest, HistoryPageIsPaintedWithBars) {
    Measuring();
    Hours(24);  // 120 W every hour: axis 200 Wh, bars to 0.6 of the height
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    const QImage image = day.grab().toImage();
    const QRect area = day.Control(160)->geometry();
    const int W = area.width();
    const int H = area.height() - 8;
    // The bars reach from 0.4 of the height down to the base, so a point at 0.65 lies well inside
    // them.
    const int lower = area.top() + H * 65 / 100;
    EXPECT_EQ(image.pixel(area.left() + 1, lower), kBar);
    EXPECT_EQ(image.pixel(area.left() + W / 24 + 1, lower), kBar);       // the next hour's bar
    // Half a bin further on there is page background, so a bar must be narrower than half its bin.
    EXPECT_EQ(image.pixel(area.left() + W / 48 + 1, lower), qRgb(255, 224, 80));  // between bars
    // Three pixels above the top edge at 0.4 of the height. Together with the point below it, this
    // pins the height of the bar.
    EXPECT_EQ(image.pixel(area.left() + 1, area.top() + H * 4 / 10 - 3), qRgb(255, 224, 80));  // above
    EXPECT_EQ(LabelText(day, 1077), "200");
}

TEST_F(PagesTest, FreshHistoryPageAndFileDisplayPage) {
    CGraphTab hour(1, 0, &meters, &store, nullptr);
    CGraphTab file(4, 1, &meters, &store, nullptr);
    hour.RefreshPage(1);
    file.RefreshPage(1);
    // Energy (1105) and values per bin (1108) are the starting choice. 1106 switches to the
    // charge, and 1109 to running totals.
    EXPECT_TRUE(Button(hour, 1105)->isChecked());
    EXPECT_TRUE(Button(hour, 1108)->isChecked());
    EXPECT_FALSE(Button(hour, 1106)->isChecked());
    EXPECT_EQ(Button(hour, 1011)->text(), "ファイル保存");
    EXPECT_FALSE(Button(hour, 1011)->isEnabled());
    EXPECT_EQ(Button(file, 1011)->text(), "ファイル選択");
    // The two file buttons follow different rules: saving needs fetched records, choosing a file
    // needs no meter at all.
    EXPECT_TRUE(Button(file, 1011)->isEnabled());
    EXPECT_EQ(LabelText(file, 1036), "");
    EXPECT_EQ(LabelText(file, 1080), "");
    // isHidden() tells whether the control itself was hidden. The page has not been shown, so
    // isVisible() would be false for every control and prove nothing.
    EXPECT_TRUE(file.Control(1040)->isHidden());
    EXPECT_TRUE(file.Control(1101)->isHidden());
}

// What a screen reader reads for a control of a page.
std::string AccessibleName(const CGraph& page, int id) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(page.Control(id));
    return control ? control->text(QAccessible::Name).toStdString() : "<none>";
}

TEST_F(PagesTest, PanelsAndGraphsAreNamedForScreenReaders) {
    CDataTab page(&meters, &store, nullptr);
    CGraphTab hour(1, 0, &meters, &store, nullptr);
    CGraphTab file(4, 1, &meters, &store, nullptr);
    page.RefreshPage(1);
    // The name joins the panel's caption and its present text, so it has to change with each
    // reading. The same panel is checked again further down, after a value has arrived.
    EXPECT_EQ(AccessibleName(page, 1022), "消費電力 W");
    EXPECT_EQ(AccessibleName(page, 1034), "計測経過時間");
    Measuring();
    Hours(30);
    page.RefreshPage(0);
    hour.RefreshPage(1);
    file.RefreshPage(1);
    EXPECT_EQ(AccessibleName(page, 1022), "消費電力 120W");
    EXPECT_EQ(AccessibleName(page, 1026), "電流 1.20A");
    EXPECT_EQ(AccessibleName(page, 1030), "電気料金 0.00銭");
    // Makes sure that there is a caption to announce; with an empty one the comparison for the
    // hour page would prove little.
    ASSERT_FALSE(LabelText(hour, 1036).isEmpty());
    EXPECT_EQ(AccessibleName(page, 160), "リアルタイム " + LabelText(page, 1036).toStdString());
    EXPECT_EQ(AccessibleName(hour, 160), "1時間グラフ " + LabelText(hour, 1036).toStdString());
    // The file page has read no file, so its graph has no window caption and is named by its title
    // alone.
    EXPECT_EQ(AccessibleName(file, 160), "ファイル表示");
}

// The size of the ring and the last index fetched, with what the page must show for them.
struct FetchCase {
    int32_t count;
    int32_t progress;
    bool connected;
    bool progressShown;
    bool enabled;
};

TEST(FetchState, ProgressAndFileButtonRules) {
    // With 100 records, index 98 leaves one to fetch: the bar shows and saving waits. Index 99
    // completes the ring. An empty ring allows neither. Once disconnected no more will come, so
    // what was fetched up to index 10 may be saved, but index 0 is not enough.
    const FetchCase cases[] = {
        {100, 98, true, true, false}, {100, 99, true, false, true}, {0, 0, true, false, false},
        {100, 10, false, false, true}, {100, 0, false, false, false},
    };
    for (const FetchCase& c : cases) {
        CTessun meter;
        // The ring's record count is a 32-bit little-endian number 16 bytes into its descriptor,
        // and FetchStateOf takes the range of the progress bar from there.
        testing::PutLe32(meter, kHourRingDescriptor + 16, static_cast<uint32_t>(c.count));
        meter.hourProgress = c.progress;
        meter.connected = c.connected;
        const FetchView view = FetchStateOf(2, 0, &meter);
        EXPECT_EQ(view.progressShown, c.progressShown) << c.progress;
        EXPECT_EQ(view.buttonEnabled, c.enabled) << c.progress;
        if (view.progressShown) {
            EXPECT_EQ(view.range, c.count);
            EXPECT_EQ(view.position, c.progress);
        }
    }
    EXPECT_FALSE(FetchStateOf(2, 0, nullptr).buttonEnabled);
    EXPECT_TRUE(FetchStateOf(4, 1, nullptr).buttonEnabled);
}

TEST_F(PagesTest, ProgressBarWhileTheRingIsFetched) {
    Measuring();
    Hours(100);
    // Must come after Hours, which marks the ring as complete. Index 98 of 100 is the last state
    // in which the bar is still visible.
    meter().hourProgress = 98;
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    auto* bar = qobject_cast<QProgressBar*>(day.Control(1101));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(day.Control(1102)->isHidden());
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 98);
    EXPECT_FALSE(Button(day, 1011)->isEnabled());
    meter().hourProgress = 99;
    day.RefreshPage(0);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(Button(day, 1011)->isEnabled());
}

TEST_F(PagesTest, ChargeButtonRescalesTheSameWindow) {
    Measuring();
    Hours(24);
    // Stored before the page first needs the price, because the page reads it once and then keeps
    // it.
    store.WriteProfileInt(kSectionSetting, kKeyPrice, 25);
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    const QString caption = LabelText(day, 1036);
    EXPECT_EQ(caption, "2015/03/01 00:00-23:00(合計:2.88kWh)");
    EXPECT_EQ(LabelText(day, 1020), "[Wh]");
    // The window, and so the caption with its total in kWh, stays the same. 120 Wh at 25 yen per
    // kWh cost 3 yen, which gives an axis of 4.0.
    Button(day, 1106)->click();
    EXPECT_EQ(LabelText(day, 1036), caption);
    EXPECT_EQ(LabelText(day, 1020), "[円]");
    EXPECT_EQ(LabelText(day, 1077), "4.0");
    store.WriteProfileInt(kSectionSetting, kKeyPrice, 250);
    Button(day, 1106)->click();
    EXPECT_EQ(LabelText(day, 1077), "4.0") << "the price is read once, not at every refresh";
    // Announces the new price to the pages. Writing it to the store alone has no effect, as the
    // click before shows.
    TariffChanged(&store);
    Button(day, 1109)->click();
    EXPECT_EQ(LabelText(day, 1020), "[円]");
    // A day of 2.88 kWh at 250 yen costs 720 yen, so the running total needs an axis of 800. With
    // the old price it would be 72 yen and an axis of 80.
    EXPECT_EQ(LabelText(day, 1077), "800");
}

TEST_F(PagesTest, TimeNumbersMoveToTheirBins) {
    Measuring();
    Hours(24);
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    const QRect area = day.Control(160)->geometry();
    QWidget* four = day.Control(1081);
    EXPECT_EQ(LabelText(day, 1081), "4");
    // The number is placed from the graph's real position and width, not from a fixed place in the
    // layout, so both come from the controls here.
    EXPECT_EQ(four->x(), NumberLeft(area.left(), area.width(), 24, 4, four->width()));
}

TEST_F(PagesTest, ScrollBarPagesTheMonthByCalendarMonths) {
    Measuring();
    testing::FillRing(meter(), kDayRingDescriptor, testing::kDayBase, 6, Local(2015, 1, 1), 86400, 90, 100, Raw24000);
    CGraphTab month(3, 0, &meters, &store, nullptr);
    month.RefreshPage(1);
    auto* bar = qobject_cast<QScrollBar*>(month.Control(1040));
    EXPECT_FALSE(bar->isHidden());
    // The 90 days end on 31 March, so the newest window starts on 1 March, 31 + 28 days after the
    // first. The bar counts days, not pages.
    EXPECT_EQ(bar->maximum(), 59);  // 1 January .. 1 March
    EXPECT_EQ(LabelText(month, 1036).left(21), "2015/03/01-2015/03/31");
    // The first request goes straight to the page's handler and the later ones go through the bar.
    // Both ways must move the window and the bar together.
    month.OnHScroll(ScrollCode::PageLeft, 0);
    EXPECT_EQ(month.model.windowStart, Local(2015, 2, 1));
    EXPECT_EQ(bar->value(), 31);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(month.model.windowStart, Local(2015, 1, 31));
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // From 31 January, position 30, the page is 28 days, not 31, so that it ends on 28 February
    // and doesn't skip into March.
    EXPECT_EQ(month.model.windowStart, Local(2015, 2, 28));
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(month.model.windowStart, Local(2015, 1, 1));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(PagesTest, ShowingAPageMovesItToTheNewestWindow) {
    Measuring();
    testing::FillRing(meter(), kDayRingDescriptor, testing::kDayBase, 6, Local(2015, 1, 1), 86400, 90, 100, Raw24000);
    CGraphTab month(3, 0, &meters, &store, nullptr);
    month.RefreshPage(1);
    month.OnHScroll(ScrollCode::LeftEnd, 0);
    // Showing the page loads the newest window on its own, without a call of RefreshPage, so a
    // position scrolled to earlier is given up.
    month.show();
    EXPECT_EQ(month.model.windowStart, Local(2015, 3, 1));
}

TEST_F(PagesTest, MonthPageUnderSummerTimeScrollsToTheNewestWindow) {
    // Has to come before any call of Local, since the conversion to a time depends on the zone in
    // force.
    const testing::ZoneScope berlin("Europe/Berlin");
    Measuring();
    // 1 January .. 10 April 2015; the newest window starts on 1 April, 90 dates after 1 January
    // but one hour less than 90 x 24 hours, 29 March being 23 hours long.
    testing::FillRing(meter(), kDayRingDescriptor, testing::kDayBase, 6, Local(2015, 1, 1, 12), 86400, 100, 120,
                      Raw24000);
    CGraphTab month(3, 0, &meters, &store, nullptr);
    month.RefreshPage(1);
    auto* bar = qobject_cast<QScrollBar*>(month.Control(1040));
    EXPECT_EQ(month.model.windowStart, Local(2015, 4, 1));
    // The elapsed time is an hour short of 90 x 24 hours, so dividing it by 86400 and cutting the
    // rest would give 89 and put 1 April out of reach. The range therefore has to count dates.
    EXPECT_EQ(bar->maximum(), 90);
    EXPECT_EQ(bar->value(), 90);
    // At the end of the range a further step changes nothing; the window must not run past the
    // newest month.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(month.model.windowStart, Local(2015, 4, 1));
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(month.model.windowStart, Local(2015, 1, 1));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(month.model.windowStart, Local(2015, 4, 1));
    EXPECT_EQ(bar->value(), 90);
}

TEST_F(PagesTest, DayPageAcrossAClockChangeStepsByCalendarDaysFromMidnight) {
    // Set before the ring is filled, because the start of the records is a local midnight. The 95
    // records are 24 + 24 + 23 + 24 hours and cover exactly four dates.
    const testing::ZoneScope berlin("Europe/Berlin");
    Measuring();
    // Hours from 27 to 30 March 2015; 29 March has 23 hours (02:00 is skipped).
    testing::FillRing(meter(), kHourRingDescriptor, testing::kHourBase, 7, Local(2015, 3, 27, 0), 3600, 95, 120,
                      Raw24000);
    meter().hourProgress = 99;
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    auto* bar = qobject_cast<QScrollBar*>(day.Control(1040));
    EXPECT_EQ(LabelText(day, 1036).left(23).toStdString(), "2015/03/30 00:00-23:00(");
    // On this page one position is one date: four dates give the positions 0 to 3, although the
    // records are hours.
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(bar->pageStep(), 1);  // the thumb stands for one day of the four

    // The steps run in order, each from where the one before it ended. On 29 March the hours go 0,
    // 1, 3, 4, so the number 4 stands at bin 3; on a day of 24 hours it stands at bin 4.
    const struct {
        QAbstractSlider::SliderAction action;
        const char* caption;
        const char* fourOClockBin;  // the number "4" and the bin it stands at
        int position;
    } steps[] = {
        {QAbstractSlider::SliderSingleStepSub, "2015/03/29 00:00-23:00(", "4@3", 2},
        {QAbstractSlider::SliderPageStepSub, "2015/03/28 00:00-23:00(", "4@4", 1},
        {QAbstractSlider::SliderPageStepAdd, "2015/03/29 00:00-23:00(", "4@3", 2},
        {QAbstractSlider::SliderToMinimum, "2015/03/27 00:00-23:00(", "4@4", 0},
    };
    for (const auto& step : steps) {
        bar->triggerAction(step.action);
        EXPECT_EQ(LabelText(day, 1036).left(23).toStdString(), step.caption);
        EXPECT_EQ(bar->value(), step.position) << step.caption;
        // Slot 1 holds the number 4 on the day page. Its text and bin are joined so that one
        // comparison covers both.
        const TimeNumber four = TimeAxis(day.model, 2)[1];
        EXPECT_EQ(four.text + "@" + std::to_string(four.bin), step.fourOClockBin) << step.caption;
    }
}

TEST_F(PagesTest, TopLevelShownAgainKeepsTheScrolledWindowThePageShownAgainMovesIt) {
    Measuring();
    testing::FillRing(meter(), kDayRingDescriptor, testing::kDayBase, 6, Local(2015, 1, 1), 86400, 90, 100, Raw24000);
    QWidget window;
    // The window is the parent and deletes the page with itself, so the pointer is not freed here.
    auto* month = new CGraphTab(3, 0, &meters, &store, &window);
    window.show();
    EXPECT_EQ(month->model.windowStart, Local(2015, 3, 1));
    month->OnHScroll(ScrollCode::LeftEnd, 0);
    ASSERT_EQ(month->model.windowStart, Local(2015, 1, 1));

    // Hiding the window also hides the page inside it, and showing it shows the page again. The
    // page has to tell this from being hidden itself, or minimising the window would lose the
    // user's place.
    window.hide();
    window.show();
    EXPECT_EQ(month->model.windowStart, Local(2015, 1, 1)) << "window hidden and shown";
    window.showMinimized();
    window.showNormal();
    EXPECT_EQ(month->model.windowStart, Local(2015, 1, 1)) << "window minimised and restored";

    // Here the page itself is hidden while its window stays. Coming back this way counts as
    // opening the page anew and moves it to the newest window.
    month->hide();  // a tab change away and back
    month->show();
    EXPECT_EQ(month->model.windowStart, Local(2015, 3, 1));
}

TEST_F(PagesTest, SavingFromTheDayPageAsksAndOpens) {
    Measuring();
    Hours(24);
    meters.meters[0].image[kNameAddress] = 0;  // the default name
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    chosen = QString::fromStdString(Path("saved.csv"));
    // The scripted answers are given to message boxes in the order in which they are asked. Yes
    // here answers the question whether to open the saved file.
    test::ScriptedMessages answers({IdYes});
    day.OnFileButton();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_TRUE(asked[0].name.endsWith(" 1日グラフ(1).csv"));
    // The proposed name must do without a colon, which Windows does not accept in a file name.
    EXPECT_FALSE(asked[0].name.contains(':'));
    EXPECT_EQ(answers.AskedIds(), std::vector<int>{kStringDayCsvSavedAskOpen});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], chosen);
    // Read as binary, so that the line ends are compared as the bytes written, CR and LF.
    std::ifstream in(Path("saved.csv"), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // rfind with position 0 tests the start of the text. The first record is 120 W over one hour,
    // written as 120.000000 Wh with the hour in two digits.
    EXPECT_EQ(text.rfind("年/月/日,時,消費電力量(Wh)\r\n2015/3/1,00,120.000000\r\n2015/3/1,01,", 0), 0u);

    // Cancelling the dialog writes nothing and asks nothing.
    chosen.clear();
    day.OnFileButton();
    EXPECT_EQ(answers.AskedIds().size(), 1u);
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An earlier export of the day page, then the disk full: the new save fails, the earlier file is
// the same byte for byte, the box names the file and the open question is not asked.
TEST_F(PagesTest, SavingOntoAFullDiskKeepsTheEarlierFileAndSaysSo) {
    // Mounted on the test's folder before any file is written there, so that the earlier export
    // and the new save both land on the small disk.
    test::SmallFileSystem disk(folder.string());
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system to fill: " << disk.Reason();
    Measuring();
    Hours(3);
    const std::string path = Path("day.csv");
    const std::string earlier = CsvText(meter(), 2);
    ASSERT_TRUE(WriteCsvFile(path, earlier));
    // Refilling with 24 hours makes the new text longer than the earlier one. The disk is filled
    // after the earlier file is complete, so it is the second save that fails.
    Hours(24);
    ASSERT_TRUE(disk.Fill());
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    chosen = QString::fromStdString(path);
    // The second answer is a spare: if the page wrongly went on to ask about opening, it would get
    // a Yes and opened would show it.
    test::ScriptedMessages answers({IdOk, IdYes});
    day.OnFileButton();
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0], std::make_pair(kStringCsvNotSaved, unsigned{MbOk | MbIconExclamation}));
    EXPECT_EQ(answers.Texts()[0], LoadQString(kStringCsvNotSaved).arg(chosen));
    EXPECT_TRUE(answers.Texts()[0].contains(chosen));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(Contents(path) == earlier) << Contents(path).size() << " bytes, not " << earlier.size();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Besides the earlier file only the filler may remain, so a failed save must also remove any
    // temporary file it had begun.
    EXPECT_EQ(names, (std::vector<std::string>{"day.csv", "filler"}));
}

// Where no file system can be mounted: a file size limit fails the writes as a full disk does.
TEST_F(PagesTest, SavingBeyondTheFileSizeLimitKeepsTheEarlierFileAndSaysSo) {
    Measuring();
    Hours(3);
    const std::string path = Path("day.csv");
    const std::string earlier = CsvText(meter(), 2);
    ASSERT_TRUE(WriteCsvFile(path, earlier));
    Hours(24);
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    chosen = QString::fromStdString(path);
    test::ScriptedMessages answers({IdOk, IdYes});
    struct sigaction ignore {}, before {};
    // By default this signal ends the process when a write passes the limit. Ignored, it leaves
    // the write to fail with an error that the save can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit limit{}, saved{};
    // Keeps the old limit for restoring it after the save. The name hides the fixture's member of
    // the same name, so within this test saved means the limit and not the desktop hooks.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    limit.rlim_cur = earlier.size() / 2;  // the new file begins as the earlier one does
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The limit holds for every file the process writes, so just the save runs under it, and the
    // checks wait until the old values are back. Lowering the soft limit alone is what allows an
    // ordinary process to raise it again.
    day.OnFileButton();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(answers.AskedIds(), std::vector<int>{kStringCsvNotSaved});
    EXPECT_TRUE(answers.Texts().at(0).contains(chosen));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(Contents(path) == earlier) << Contents(path).size() << " bytes, not " << earlier.size();
}

TEST_F(PagesTest, ASavedFileThatCannotBeOpenedIsToldByName) {
    Measuring();
    Hours(24);
    CGraphTab day(2, 0, &meters, &store, nullptr);
    day.RefreshPage(1);
    chosen = QString::fromStdString(Path("saved.csv"));
    // The save itself still succeeds; only the opening that follows it fails. The page must then
    // show a second box with the file's name.
    openSucceeds = false;
    test::ScriptedMessages answers({IdYes});
    day.OnFileButton();
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(answers.AskedIds(), (std::vector<int>{kStringDayCsvSavedAskOpen, kStringCsvNotOpened}));
    EXPECT_EQ(answers.Asked()[1].second, unsigned{MbOk | MbIconExclamation});
    EXPECT_EQ(answers.Texts()[1], LoadQString(kStringCsvNotOpened).arg(chosen));

    // Answered No, nothing is opened and nothing more is said.
    answers.Clear();
    // With No there is no attempt to open, so opened keeps its one entry from the first round even
    // though opening would still fail.
    answers.Push(IdNo);
    day.OnFileButton();
    EXPECT_EQ(answers.AskedIds(), std::vector<int>{kStringDayCsvSavedAskOpen});
    EXPECT_EQ(opened.size(), 1u);
}

// Without any program that opens files (no xdg-open, no text editor on the path), opening fails.
TEST(CsvDialog, OpeningWithoutAnyProgramToOpenWithFails) {
    // The search path belongs to the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const QByteArray path = qgetenv("PATH");
    const fs::path empty = fs::temp_directory_path() / ("views_no_programs_" + std::to_string(::getpid()));
    fs::create_directories(empty);
    qputenv("PATH", QByteArray::fromStdString(empty.string()));
    // These variables can name a program to open files with, which would make a call succeed in
    // spite of the empty path.
    for (const char* name : {"BROWSER", "DEFAULT_BROWSER"}) qunsetenv(name);
    // An EXPECT and not an ASSERT, because an ASSERT would leave the function on failure and skip
    // the restoring of the path below.
    EXPECT_FALSE(OpenSavedFile(QString::fromStdString((empty / "saved.csv").string())));
    qputenv("PATH", path);
    fs::remove_all(empty);
}

TEST(CsvDialog, AllFilesFilterShowsNamesWithoutADot) {
    const QStringList filters = CsvNameFilters();
    ASSERT_EQ(filters.size(), 2);
    QFileDialog dialog;
    // A dialog of the desktop would have no file model to look into. Qt's own one holds it as a
    // child, and its filters show which files are listed.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    const auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(QDir::match(files->nameFilters(), "day.csv"));
    EXPECT_FALSE(QDir::match(files->nameFilters(), "README"));
    dialog.selectNameFilter(filters[1]);
    EXPECT_EQ(dialog.selectedNameFilter(), filters[1]);
    // A pattern that demands a dot would hide README, so the second filter has to match each name,
    // including one that starts with a dot.
    for (const char* name : {"README", "day.csv", "log.txt", ".hidden"})
        EXPECT_TRUE(QDir::match(files->nameFilters(), name)) << name;
}

TEST_F(PagesTest, FileDisplayFollowsTheKindOfTheFileRead) {
    Measuring();
    Hours(24);
    const std::string path = Path("day.csv");
    ASSERT_TRUE(WriteCsvFile(path, CsvText(meter(), 2)));
    CGraphTab day(2, 0, &meters, &store, nullptr);
    CGraphTab file(4, 1, &meters, &store, nullptr);
    day.RefreshPage(1);
    file.RefreshPage(1);
    test::ScriptedMessages answers;
    chosen = QString::fromStdString(path);
    file.OnFileButton();
    // A file that was read well brings up no box. The page takes its kind, 2, from the file and
    // from then on draws as the day page does.
    EXPECT_TRUE(answers.AskedIds().empty());
    EXPECT_FALSE(asked.at(0).save);
    EXPECT_EQ(file.graphKind, 2);
    // The file's record gets a ring of just the 24 hours read, not of the 100 places the meter's
    // ring has.
    EXPECT_EQ(meters.fileRecord.ReadRingDescriptor(kHourRingDescriptor).count, 24u);
    EXPECT_EQ(LabelText(file, 1036), LabelText(day, 1036));
    EXPECT_EQ(file.model.binValues, day.model.binValues);
    // Only the graph control is compared, since the pages differ in their buttons. Equal pixels
    // mean that the values survived being written as text and read back.
    EXPECT_EQ(file.Control(160)->grab().toImage(), day.Control(160)->grab().toImage())
        << "the file shows the same bars as the meter's page";

    // A file of another kind is rejected: the kind stays, the record is cleared, the graph empty.
    std::ofstream(Path("bad.csv"), std::ios::binary) << "2015-3-1,1.0\r\n";
    chosen = QString::fromStdString(Path("bad.csv"));
    file.OnFileButton();
    EXPECT_EQ(answers.AskedIds(), std::vector<int>{kStringNotEnergyCsv});
    EXPECT_EQ(file.graphKind, 2);
    // The record was cleared before the rejected text could be shown, so hours from the file read
    // before can't remain beside the message.
    EXPECT_FALSE(meters.fileRecord.ReadRingDescriptor(kHourRingDescriptor).valid);
    EXPECT_EQ(file.model.plotCount, 0);

    // A file that cannot be opened changes nothing.
    ASSERT_TRUE(WriteCsvFile(path, CsvText(meter(), 2)));
    chosen = QString::fromStdString(path);
    file.OnFileButton();
    chosen = QString::fromStdString(Path("missing.csv"));
    file.OnFileButton();
    EXPECT_EQ(answers.AskedIds(), (std::vector<int>{kStringNotEnergyCsv, kStringCannotOpenFile}));
    EXPECT_EQ(meters.fileRecord.ReadRingDescriptor(kHourRingDescriptor).count, 24u);

    // Nor does a directory, which is no file to read.
    chosen = QString::fromStdString(folder.string());
    file.OnFileButton();
    EXPECT_EQ(answers.AskedIds(), (std::vector<int>{kStringNotEnergyCsv, kStringCannotOpenFile, kStringCannotOpenFile}));
    EXPECT_EQ(file.graphKind, 2);
    // The 24 hours are still there after both failures: a path that can't be opened leaves the
    // record alone, unlike a file with the wrong content.
    EXPECT_EQ(meters.fileRecord.ReadRingDescriptor(kHourRingDescriptor).count, 24u);
}

}  // namespace
}  // namespace tessun

namespace tessun {
namespace {

// What a mouse press at the centre of each control reaches: the control itself, never a frame or
// group box drawn around it, whichever was built first.
TEST(TemplateFrames, NeverTakeTheClicksOfTheControlsTheySurround) {
    // The frames have id -1 and come both before and after the controls. Widgets built later lie
    // on top of earlier ones, so the last two rows would cover the buttons if they took the mouse.
    static const ControlRow kRows[] = {
        {-1, ControlKind::GroupBox, "before", 2, 2, 100, 40, CsNone},
        {11, ControlKind::RadioButton, "a", 10, 10, 40, 10, CsGroup},
        {12, ControlKind::PushButton, "b", 55, 10, 40, 14, CsNone},
        {-1, ControlKind::Frame, "", 5, 5, 95, 30, CsNone},
        {-1, ControlKind::GroupBox, "after", 1, 1, 102, 42, CsNone},
    };
    const DialogTemplate surrounded{900, "", "MS Shell Dlg", 9, 120, 60, DsChild, kRows};
    QWidget table;
    // Maps the ids to the widgets built. at() throws for an id that is absent, so a control that
    // was not built fails the test at once.
    const auto built = BuildDialog(surrounded, &table);
    // Built without a meter set, a store or a parent: the arrangement of the controls is what
    // counts here, and the page is not refreshed.
    CGraphTab day(2, 0, nullptr, nullptr, nullptr);
    const struct {
        const QWidget* page;
        std::vector<const QWidget*> controls;
    } cases[] = {
        {&table, {built.at(11), built.at(12)}},
        {&day, {day.Control(1105), day.Control(1106), day.Control(1107), day.Control(1108), day.Control(1109),
                day.Control(1011)}},
    };
    for (const auto& c : cases)
        for (const QWidget* control : c.controls) {
            // childAt() finds the topmost child at a point and passes over widgets that let the
            // mouse through. The centre is given in the page's coordinates, which fits as the
            // controls are direct children of the page.
            const QWidget* hit = c.page->childAt(control->geometry().center());
            EXPECT_EQ(hit, control) << control->metaObject()->className() << " at " << control->x();
        }
}

}  // namespace
}  // namespace tessun
