// The tray of desktops that show StatusNotifierItems (a watcher on the session bus): the item
// registers whether the watcher comes before or after the program, the desktop reads menu 128
// from it, and its activation and menu reach the program. With no tray at all a hidden start
// shows the window within a few seconds, and closing it minimises it.
#include <fstream>
#include <sstream>

#include "tests/acceptance/program_session.h"
#include "resources/string_table.h"

namespace tessun::acceptance {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rest of the first line of text that begins with prefix, if there is one.
std::optional<std::string> LineAfter(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

class StatusNotifier : public ProgramSession {
protected:
    StatusNotifier() {
        const std::string log = folder + "/bus.log";
        EXPECT_TRUE(bus_.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"},
                               {{"PATH", "/usr/bin:/bin"}}, log));
        EXPECT_TRUE(WaitFor([&] { return LineAfter(ReadFile(log), "unix:").has_value(); })) << "no session bus";
        address_ = "unix:" + LineAfter(ReadFile(log), "unix:").value_or("");
        programEnvironment["DBUS_SESSION_BUS_ADDRESS"] = address_;
    }

    void StartWatcher() {
        const std::string log = folder + "/watcher.log";
        ASSERT_TRUE(watcher_.Start({"/usr/bin/python3", TESSUN_STATUS_NOTIFIER, "watch"}, ClientEnvironment(), log));
        ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("watching") != std::string::npos; })) << ReadFile(log);
    }
    // The bus name of the item that registered with the watcher.
    std::optional<std::string> RegisteredItem() { return LineAfter(ReadFile(folder + "/watcher.log"), "item "); }
    // Runs the tray's side of a call (layout, click, activate) and returns what it printed.
    std::string Ask(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"/usr/bin/python3", TESSUN_STATUS_NOTIFIER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string log = folder + "/ask.log";
        ChildProcess client;
        EXPECT_TRUE(client.Start(argv, ClientEnvironment(), log));
        EXPECT_EQ(client.WaitExit(kPatienceMs), 0) << ReadFile(log);
        return ReadFile(log);
    }

private:
    Environment ClientEnvironment() const {
        return {{"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", address_}};
    }

    ChildProcess bus_;
    std::string address_;
    ChildProcess watcher_;
};

// Menu 128 as the desktop reads it: the labels, "-" for the separator.
std::vector<std::string> ReadMenu(const std::string& layout) {
    std::vector<std::string> labels;
    std::istringstream lines(layout);
    for (std::string line; std::getline(lines, line);) labels.push_back(line.substr(line.find('\t') + 1));
    return labels;
}

std::vector<std::string> Menu128() {
    std::vector<std::string> labels;
    for (const MenuRow& row : kMenu128.items) labels.push_back(row.command == 0 ? "-" : LoadString(row.textId));
    return labels;
}

enum class WatcherStarts { BeforeTheProgram, AfterTheProgram };

class TrayOnTheBus : public StatusNotifier, public ::testing::WithParamInterface<WatcherStarts> {};

TEST_P(TrayOnTheBus, TheItemRegistersWithMenu128AndItsActivateAndExitReachTheProgram) {
    StartMeter({});
    if (GetParam() == WatcherStarts::BeforeTheProgram) StartWatcher();
    StartProgram({"-hide"});
    ASSERT_TRUE(WaitStarted());
    if (GetParam() == WatcherStarts::AfterTheProgram) StartWatcher();
    ASSERT_TRUE(WaitFor([&] { return RegisteredItem().has_value(); })) << "the program registered no item";
    const std::string item = *RegisteredItem();
    const std::string layout = Ask({"layout", item});
    EXPECT_EQ(ReadMenu(layout), Menu128()) << layout;
    // A hidden start with a tray stays hidden (a watcher that comes later may come after the wait).
    if (GetParam() == WatcherStarts::BeforeTheProgram) {
        EXPECT_TRUE(WindowHidden());
    }

    Ask({"activate", item});
    ShownMainWindow();
    Ask({"click", item, LoadString(kMenu128.items.back().textId)});
    const auto status = program.WaitExit(kPatienceMs);
    ASSERT_TRUE(status.has_value()) << "the program still runs after 終了";
    EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Watcher, TrayOnTheBus,
                         ::testing::Values(WatcherStarts::BeforeTheProgram, WatcherStarts::AfterTheProgram),
                         [](const auto& info) {
                             return info.param == WatcherStarts::BeforeTheProgram ? "Before" : "After";
                         });

TEST_F(StatusNotifier, WithNoTrayAHiddenStartShowsTheWindowAndClosingMinimisesIt) {
    StartMeter({});
    StartProgram({"-hide"});
    const WindowInfo window = FocusedMainWindow();
    desktop->Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return desktop->Iconic(window.id); })) << "Escape did not minimise the window";
    EXPECT_TRUE(program.Running());
}

}  // namespace
}  // namespace tessun::acceptance
