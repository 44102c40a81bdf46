// The meters connected in one run connect again at the next start without a click: the list of
// addresses in the settings follows the links made and the ones the user ended.
#include "meterlink/settings_keys.h"
#include "tests/shell/shell_fixture.h"

namespace tessun::test {
namespace {

constexpr const char* kConnectedKey = "SETTING/CONNECTED";
constexpr const char* kReconnectKey = "SETTING/RECONNECT";

class ReconnectAtStartTest : public ShellTest {
protected:
    std::string Kept() { return store.GetProfileString(kSectionSetting, kKeyConnectedMeters, ""); }
    void Connect(int i) {
        Select(i);
        dlg->OnCommand(kCmdConnect);
        ASSERT_TRUE(TickUntil([&] { return Meter(i).IsConnected() != 0; })) << "meter " << i;
    }
};

TEST_F(ReconnectAtStartTest, ALinkMadeIsKeptAtOnceAndTheUsersDisconnectRemovesIt) {
    Simulate(0, {});
    Simulate(2, {});
    Open(3);
    Connect(2);
    EXPECT_EQ(Kept(), "025453000003");  // written as the link is made, before any end
    Connect(0);
    EXPECT_EQ(Kept(), "025453000003,025453000001");

    // A lost link is no choice of the user's: the meter stays kept.
    sims.erase(2);
    ASSERT_TRUE(TickUntil([&] { return !Meter(2).IsConnected(); }));
    EXPECT_EQ(Kept(), "025453000003,025453000001");

    Select(0);
    dlg->OnCommand(kCmdConnect);  // the user disconnects
    EXPECT_EQ(Kept(), "025453000003");
    Ticks(3);
    Connect(0);  // and connects it again: it is kept again, the newest
    EXPECT_EQ(Kept(), "025453000003,025453000001");
}

struct StartCase {
    const char* label;
    std::map<std::string, std::string> settings;
    std::vector<int> connected;  // the meters connected once the start has ticked a while
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.label; }

class StartWithKeptMeters : public ReconnectAtStartTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartWithKeptMeters, ConnectsTheKeptOnesWithoutAClick) {
    for (const auto& [key, value] : GetParam().settings) {
        const size_t slash = key.find('/');  // "SECTION/KEY"
        store.values[{key.substr(0, slash), key.substr(slash + 1)}] = value;
    }
    for (int i = 0; i < 6; ++i) Simulate(i, {});
    Open(6, kShowHidden);
    Ticks(300);
    std::vector<int> connected;
    for (int i = 0; i < 6; ++i)
        if (Meter(i).IsConnected()) connected.push_back(i);
    EXPECT_EQ(connected, GetParam().connected);
    EXPECT_EQ(dlg->startNotices, 0);
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartWithKeptMeters,
    ::testing::Values(
        StartCase{"two_kept", {{kConnectedKey, "025453000002,025453000005"}}, {1, 4}},
        StartCase{"reconnect_off", {{kConnectedKey, "025453000002,025453000005"}, {kReconnectKey, "0"}}, {}},
        StartCase{"one_not_listed", {{kConnectedKey, "0254530000AA,025453000001"}}, {0}},
        StartCase{"at_most_four", {{kConnectedKey, "025453000001,025453000002,025453000003,025453000004,025453000005"}},
                  {0, 1, 2, 3}},
        StartCase{"none_kept", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tessun::test
