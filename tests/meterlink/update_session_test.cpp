// The meters closed for a firmware update, and their return once it has ended.
#include <gtest/gtest.h>

#include "tests/meterlink/fakes.h"
#include "meterlink/update_session.h"

namespace tessun::test {
namespace {

struct UpdateSession : ::testing::Test {
    TestClock clock;
    FakeSocketFactory sockets;
    LinkPorts ports{&clock, &sockets, nullptr, nullptr, nullptr, nullptr, &clock};
    MeterSet set{&ports};

    UpdateSession() {
        set.meterCount = 5;
        for (int i = 0; i < set.meterCount; ++i) set.meters[i].address = 0x025453000001ull + i;
        Connect(0);  // the one to update
        Connect(1);  // measuring, say
        // Only the wish for a link is set; without a PollConnect call this meter has none yet.
        set.meters[2].reconnect = 1;  // a link being made
        // 3 is listed but was never connected; 4 likewise
    }
    // Connecting takes two polls with time passing between them. A failed ASSERT leaves only this
    // method, so the calling test would run on.
    void Connect(int i) {
        CTessun& m = set.meters[i];
        if (m.IsConnected()) return;
        m.reconnect = 1;
        m.PollConnect();
        clock.Pass(2);
        m.PollConnect();
        ASSERT_TRUE(m.IsConnected());
    }
    CTessun& Updating() { return set.meters[0]; }
    // The update as StartFirmwareUpdate leaves it.
    void Start() {
        // Links are closed before the flags are set, and meter 0 keeps its own link.
        CloseOthersForUpdate(set, Updating());
        Updating().updateFlags = UpdEnter | UpdErase;
    }
};

// Meters 3 and 4 end up closed as well but are not remembered, since they neither had nor wanted a
// link. The remembered addresses follow list order.
TEST_F(UpdateSession, ClosesEveryOtherMeterAndRemembersThoseThatHeldOrWantedALink) {
    Start();
    for (int i = 1; i < set.meterCount; ++i) {
        EXPECT_FALSE(set.meters[i].IsConnected()) << i;
        EXPECT_FALSE(set.meters[i].reconnect) << i;
        EXPECT_FALSE(set.meters[i].socket) << i;
    }
    EXPECT_TRUE(Updating().IsConnected());
    EXPECT_EQ(set.updatingAddress, Updating().address);
    EXPECT_EQ(set.closedForUpdate, (std::vector<uint64_t>{set.meters[1].address, set.meters[2].address}));
}

TEST_F(UpdateSession, NothingComesBackWhileTheUpdateRuns) {
    Start();
    // While the flags are nonzero and the link is up, the mode makes no difference: the others
    // stay closed.
    for (uint32_t flags : {0x09u, 0x3Cu, 0x24u, 0x20u, 0x10u, 0x100u}) {
        Updating().updateFlags = flags;
        for (int mode : {-1, 0, 1}) {
            Updating().mode = mode;
            EXPECT_FALSE(ReconnectAfterUpdate(set)) << flags << " " << mode;
        }
    }
    // The meter restarts: the link is being made again, with the flags kept.
    Updating().Close();
    // A lost link that is to be made again does not end the update. With reconnect at 0 it would
    // count as given up, as in the abandoned cases below.
    Updating().ReconnectAutomatically();
    EXPECT_FALSE(ReconnectAfterUpdate(set));
    // Left update mode, the mode not asked yet.
    Updating().updateFlags = 0;
    // Cleared flags alone are not enough; with the mode still at -1 the outcome is open, so the
    // call has to be repeated later.
    Updating().mode = -1;
    EXPECT_FALSE(ReconnectAfterUpdate(set));
    EXPECT_FALSE(set.meters[1].reconnect);
}

TEST_F(UpdateSession, ACompletedUpdateConnectsTheClosedMetersAgain) {
    Start();
    Updating().updateFlags = 0;
    Updating().mode = 0;
    // The call only marks the meters for reconnection and forgets the update, so a second call
    // returns false. The link itself comes from the later PollConnect calls.
    EXPECT_TRUE(ReconnectAfterUpdate(set));
    EXPECT_TRUE(set.meters[1].reconnect);
    EXPECT_TRUE(set.meters[2].reconnect);
    EXPECT_FALSE(set.meters[3].reconnect) << "not connected before, not connected after";
    EXPECT_FALSE(set.meters[4].reconnect);
    EXPECT_EQ(set.updatingAddress, 0u);
    EXPECT_TRUE(set.closedForUpdate.empty());
    EXPECT_FALSE(ReconnectAfterUpdate(set)) << "once";
    set.meters[1].PollConnect();
    clock.Pass(2);
    set.meters[1].PollConnect();
    EXPECT_TRUE(set.meters[1].IsConnected());
}

TEST_F(UpdateSession, AnAbandonedUpdateConnectsThemAgainToo) {
    struct Case {
        const char* what;
        void (*abandon)(MeterSet&);
    } cases[] = {
        {"the link given up", [](MeterSet& s) { s.meters[0].Close(); s.meters[0].reconnect = 0; }},
        {"the meter no longer listed", [](MeterSet& s) { s.meters[0].address = 0x0254530000FFull; }},
        {"update mode with nothing to go on with", [](MeterSet& s) { s.meters[0].updateFlags = 0; s.meters[0].mode = 1; }},
        {"the update never started (no image)", [](MeterSet& s) { s.meters[0].updateFlags = 0; s.meters[0].mode = 0; }},
    };
    // The first two cases end the update even though its flags are still set. The end of each
    // round restores the address, closes the other meters and makes meter 2 want a link again, so
    // the next case starts from the fixture's state.
    for (const Case& c : cases) {
        Connect(0);
        Connect(1);
        Start();
        c.abandon(set);
        EXPECT_TRUE(ReconnectAfterUpdate(set)) << c.what;
        EXPECT_TRUE(set.meters[1].reconnect) << c.what;
        EXPECT_TRUE(set.meters[2].reconnect) << c.what;
        set.meters[0].address = 0x025453000001ull;
        for (int i = 1; i < set.meterCount; ++i) set.meters[i].Close();
        set.meters[2].reconnect = 1;
    }
}

TEST_F(UpdateSession, AMeterConnectedMeanwhileOrBeyondTheLimitIsLeftAsItIs) {
    set.meterCount = 8;
    for (int i = 5; i < 8; ++i) set.meters[i].address = 0x025453000001ull + i;
    Connect(3);  // four links: 0, 1, 2 (being made), 3
    Start();
    // Meters 1, 2 and 3 are remembered: two were connected and one was wanting a link.
    EXPECT_EQ(set.closedForUpdate.size(), 3u);
    // While the others were closed the user connected two more.
    Connect(5);
    Connect(6);
    Updating().updateFlags = 0;
    Updating().mode = 0;
    // Meters 0, 5 and 6 already use three of the four links, so one is free. It goes to meter 1,
    // the first in the remembered order, and 2 and 3 stay closed.
    EXPECT_TRUE(ReconnectAfterUpdate(set));
    EXPECT_TRUE(set.meters[1].reconnect) << "the fourth link";
    EXPECT_FALSE(set.meters[2].reconnect) << "a fifth is not made";
    EXPECT_FALSE(set.meters[3].reconnect);
    EXPECT_EQ(LinksInUse(set), kMaxConnected);
}

}  // namespace
}  // namespace tessun::test
