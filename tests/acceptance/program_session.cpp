#include "tests/acceptance/program_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tessun::acceptance {
namespace {

constexpr QRgb kPageBackground = 0xFFFFE050;  // RGB(255, 224, 80)
constexpr int kPageFrame = 2;                              // the tab control's border around a page
constexpr int kMenuMinimumHeight = 100;
constexpr int kFileButton = 1011;
constexpr int kTextPixels = 20;  // a caption in the enabled colour has more dark pixels than this
constexpr int kHistoryFetchMs = 60000;
constexpr int kList = 1030;
constexpr int kRowTextTop = 40, kRowTextBottom = 70;  // the list's first row's text line
constexpr int kMenuFrame = 3;
constexpr int kRowGap = 4;     // blank lines within a menu row's text are fewer than this
constexpr int kTextLines = 6;  // a menu row's text is at least this high
constexpr int kKeyEffectMs = 3000;  // a key that shows no effect by then is taken as lost

std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessun-acceptance.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}


const ControlRow* RowOf(const DialogTemplate& dialog, int id) {
    for (const ControlRow& row : dialog.controls)
        if (row.id == id) return &row;
    return nullptr;
}

// Pixels per dialog unit, from the window's size on the screen and its template's size.
struct Units {
    double x;
    double y;
};

Units UnitsOf(const QRect& window) {
    return {window.width() / static_cast<double>(kTemplate102.width),
            window.height() / static_cast<double>(kTemplate102.height)};
}

QRect ToPixels(const ControlRow& row, Units u) {
    const int left = static_cast<int>(std::lround(row.x * u.x));
    const int top = static_cast<int>(std::lround(row.y * u.y));
    const int right = static_cast<int>(std::lround((row.x + row.width) * u.x));
    const int bottom = static_cast<int>(std::lround((row.y + row.height) * u.y));
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramSession::ProgramSession() : folder(MakeFolder()) {
    for (const char* sub : {"config", "data", "runtime", "home", "home/Documents", "desktop"})
        std::filesystem::create_directories(folder + "/" + sub);
    ::chmod((folder + "/runtime").c_str(), 0700);
    documents = folder + "/home/Documents";
    desktop = std::make_unique<XDesktop>(folder + "/desktop");
}

ProgramSession::~ProgramSession() {
    if (::testing::Test::HasFailure()) {
        SaveScreen("failure");
        std::fprintf(stderr, "logs and screenshot kept in %s\n%s", folder.c_str(),
                     ReadText(folder + "/tessun.log").c_str());
    }
    program.Stop();
    meters.clear();
    desktop.reset();
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);
}

std::string ProgramSession::StartMeter(const std::vector<std::string>& options) {
    const int index = static_cast<int>(meters.size());
    const std::string socket = folder + "/meter" + std::to_string(index) + ".sock";
    const std::string log = folder + "/meter" + std::to_string(index) + ".log";
    char address[16];
    std::snprintf(address, sizeof address, "0254530000%02X", index + 1);
    std::vector<std::string> argv = {TESSUN_SIM, "--address", address};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("unix:" + socket);
    meters.push_back(std::make_unique<ChildProcess>());
    meterCommands.push_back(argv);
    RestartMeter(static_cast<size_t>(index));
    const std::string entry = std::string(address) + "=unix:" + socket;
    meterEntries.push_back(entry);
    return entry;
}

void ProgramSession::RestartMeter(size_t i) {
    const std::string log = folder + "/meter" + std::to_string(i) + ".log";
    EXPECT_TRUE(meters[i]->Start(meterCommands[i], {{"PATH", "/usr/bin:/bin"}}, log));
    EXPECT_TRUE(WaitFor([&] { return ReadText(log).find("listening ") != std::string::npos; }))
        << ReadText(log);
}

void ProgramSession::StartProgram(const std::vector<std::string>& arguments) { StartProgram(program, arguments); }

void ProgramSession::StartProgram(ChildProcess& process, const std::vector<std::string>& arguments) {
    ASSERT_TRUE(desktop->Ready()) << "no X server or window manager, see " << folder;
    std::string list;
    for (const auto& entry : meterEntries) list += (list.empty() ? "" : ";") + entry;
    Environment env = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", folder + "/home"},
        {"DISPLAY", desktop->DisplayName()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"XDG_CONFIG_HOME", folder + "/config"},
        {"XDG_DATA_HOME", folder + "/data"},
        {"XDG_RUNTIME_DIR", folder + "/runtime"},
        {"LANG", "C.UTF-8"},
        {"TESSUN_METERS", list},
    };
    for (const auto& [name, value] : programEnvironment) env[name] = value;
    std::vector<std::string> argv = {TESSUN_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string log = folder + (&process == &program ? "/tessun.log" : "/tessun-second.log");
    ASSERT_TRUE(process.Start(argv, env, log));
}

std::optional<WindowInfo> ProgramSession::MainWindow() {
    for (const WindowInfo& w : Windows())
        if (w.viewable && w.type == "NORMAL" && !w.overrideRedirect && w.title == "Velmor Tessun") return w;
    return std::nullopt;
}

std::optional<WindowInfo> ProgramSession::Dialog() {
    for (const WindowInfo& w : Windows())
        if (w.viewable && w.type == "DIALOG" && !w.overrideRedirect) return w;
    return std::nullopt;
}

std::optional<WindowInfo> ProgramSession::TrayIcon() {
    for (const WindowInfo& w : Windows())
        if (w.viewable && w.embedded) return w;
    return std::nullopt;
}

std::optional<WindowInfo> ProgramSession::Menu() {
    // Qt's menus are override-redirect windows of the plain type; tool tips are much lower.
    for (const WindowInfo& w : Windows())
        if (w.viewable && w.overrideRedirect && !w.embedded && w.geometry.height() > kMenuMinimumHeight) return w;
    return std::nullopt;
}

WindowInfo ProgramSession::ShownMainWindow() {
    // Shown means mapped and painted: the current tab and page are drawn on their background.
    std::optional<WindowInfo> shown;
    EXPECT_TRUE(WaitFor([&] {
        if (!program.Running()) return false;
        shown = MainWindow();
        return shown && PixelsOf(Shot(shown->geometry), kPageBackground) > shown->geometry.width() * 10;
    })) << (program.Running() ? "the window is not shown" : "the program ended");
    return shown.value_or(WindowInfo{});
}

WindowInfo ProgramSession::FocusedMainWindow() {
    const WindowInfo window = ShownMainWindow();
    EXPECT_TRUE(WaitFor([&] { return desktop->HasFocus(window.id); })) << "the window has no keyboard focus";
    return window;
}

bool ProgramSession::WaitMeterListed() {
    const QRect list = MainControl(kList);
    const QRect firstRow(QPoint(list.left() + 2, list.top() + kRowTextTop), QPoint(list.right() - 2, list.top() + kRowTextBottom));
    return WaitFor([&] { return InkWidth(Shot(firstRow)) > 0; });
}

WindowInfo ProgramSession::OpenDialog() {
    // Keys sent before the window manager has given the box the focus would reach the window below.
    std::optional<WindowInfo> box;
    EXPECT_TRUE(WaitFor([&] { return (box = Dialog()).has_value() && desktop->HasFocus(box->id); }))
        << (box ? "the message box or dialog has no keyboard focus" : "no message box or dialog");
    return box.value_or(WindowInfo{});
}

bool ProgramSession::WaitStarted() {
    // The program answers a second start once its window is built and discovery has run.
    return WaitFor([this] { return std::filesystem::exists(folder + "/runtime/CTessunApp"); });
}

bool ProgramSession::WindowHidden() { return !MainWindow().has_value(); }

std::optional<WindowInfo> ProgramSession::PlacedTrayIcon() {
    // The host embeds the icon first and places it in its row afterwards.
    std::optional<WindowInfo> icon, before;
    WaitFor([&] {
        before = icon;
        icon = TrayIcon();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return icon && before && icon->geometry == before->geometry;
    });
    return icon;
}

void ProgramSession::ChooseFromTray(TrayCommand command) {
    const std::optional<WindowInfo> icon = PlacedTrayIcon();
    ASSERT_TRUE(icon.has_value()) << "no tray icon";
    desktop->Click(icon->geometry.center());
    ChooseFromMenu(command);
}

int ProgramSession::HighlightedRow(const QRect& menu, const QImage& unhighlighted) {
    // The rows are the lines of text of the menu as it opened; the highlight is the band of lines
    // that differ from it now.
    const QImage now = Shot(menu);
    int top = -1, bottom = -1;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if (now.pixel(x, y) != unhighlighted.pixel(x, y)) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    if (top < 0) return -1;
    // Lines of text, within the frame; the separator is too thin to count as one.
    std::vector<std::pair<int, int>> lines;
    const QImage inside = unhighlighted.copy(kMenuFrame, 0, unhighlighted.width() - 2 * kMenuFrame, unhighlighted.height());
    for (int y = kMenuFrame; y < inside.height() - kMenuFrame; ++y) {
        if (DarkPixels(inside.copy(0, y, inside.width(), 1)) == 0) continue;
        if (lines.empty() || y - lines.back().second > kRowGap) lines.push_back({y, y});
        lines.back().second = y;
    }
    const int middle = (top + bottom) / 2;
    int row = -1, counted = 0;
    for (const auto& [first, last] : lines) {
        if (last - first + 1 < kTextLines) continue;
        if (first <= middle) row = counted;
        ++counted;
    }
    return row;
}

void ProgramSession::ChooseFromMenu(TrayCommand command) {
    std::optional<WindowInfo> menu;
    // Drawn: mostly its light background, not the black of the screen beneath.
    ASSERT_TRUE(WaitFor([&] {
        return (menu = Menu()).has_value() &&
               DarkPixels(Shot(menu->geometry)) < menu->geometry.width() * menu->geometry.height() / 2;
    })) << "the menu did not open";
    const auto shoot = [&] { return Shot(menu->geometry); };
    const QImage unhighlighted = Settled(shoot);
    // The menu may take the keyboard a while after it is shown, and a key sent before is lost, so
    // each key is followed by the highlight it moves and a key without effect is sent again. Down
    // wraps round at the last row, so a row passed is reached again.
    const int target = static_cast<int>(command);
    int row = -1;
    for (int keys = 0; row != target; ++keys) {
        ASSERT_LT(keys, 4 * (target + 2)) << "the menu's highlight does not reach row " << target;
        const int before = row;
        desktop->Key("Down");
        WaitFor([&] { return (row = HighlightedRow(menu->geometry, unhighlighted)) != before; }, kKeyEffectMs);
        if (row != target) continue;
        Settled(shoot);  // a key sent again may still be on its way
        row = HighlightedRow(menu->geometry, unhighlighted);
    }
    desktop->Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !Menu().has_value(); })) << "the menu did not close";
}

bool ProgramSession::Usable(const QRect& button) { return DarkPixels(Shot(button)) > kTextPixels; }

bool ProgramSession::WaitHistoryFetched() {
    const QRect fileButton = PageControl(kTemplate129, kFileButton);
    return WaitFor([&] { return Usable(fileButton); }, kHistoryFetchMs);
}

void ProgramSession::Answer(const std::string& keysym, const std::vector<std::string>& modifiers) {
    const WindowInfo box = OpenDialog();
    desktop->Key(keysym, modifiers);
    EXPECT_TRUE(WaitFor([&] {
        for (const WindowInfo& w : Windows())
            if (w.id == box.id && w.viewable) return false;
        return true;
    })) << "the box did not close";
}

QRect ProgramSession::MainControl(int id) {
    const WindowInfo window = ShownMainWindow();
    const ControlRow* row = RowOf(kTemplate102, id);
    if (!row) return {};
    return ToPixels(*row, UnitsOf(window.geometry)).translated(window.geometry.topLeft());
}

// The shown page's area: from the tab control's frame the bottom and sides are known; its top
// is where the page's own background ends, below the tabs.
QRect ProgramSession::PageArea() {
    const QRect tabs = MainControl(1001);
    const int left = tabs.left() + kPageFrame;
    const int bottom = tabs.bottom() - kPageFrame;
    const QImage column = Shot(QRect(left + 1, tabs.top(), 1, tabs.height()));
    int top = bottom - tabs.top();
    while (top > 0 && column.pixel(0, top - 1) == kPageBackground) --top;
    return QRect(QPoint(left, tabs.top() + top), QPoint(tabs.right() - kPageFrame, bottom));
}

QRect ProgramSession::PageControl(const DialogTemplate& page, int id) {
    const ControlRow* row = RowOf(page, id);
    if (!row) return {};
    const WindowInfo window = ShownMainWindow();
    return ToPixels(*row, UnitsOf(window.geometry)).translated(PageArea().topLeft());
}

void ProgramSession::SaveScreen(const std::string& name) {
    if (desktop && desktop->Ready()) Shot(QRect(0, 0, 1280, 1024)).save(QString::fromStdString(folder + "/" + name + ".png"));
}

int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + b.width() * b.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

int PixelsOf(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

int DarkPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80 ? 1 : 0;
        }
    return count;
}

int InkWidth(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            background = colour;
        }
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

}  // namespace tessun::acceptance
