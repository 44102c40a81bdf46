/*
 * Runs DiscoverMeters on a MeterSet filled by hand and checks which records, sockets and notices
 * come out. A test fills slots and the fake device list, makes one call, then compares the slots,
 * the socket counters and the notice log. The socket is shared between the test and the slot, so
 * its use count and closed flag show whether a connection was moved, dropped or left behind in a
 * second slot. In the expected logs {0, 0} comes last, after any text notice.
 */
#include "meterlink/discovery.h"

#include <gtest/gtest.h>

#include "tests/discovery/fakes.h"

namespace tessun {
namespace {

using test::CountingSocket;
using test::FakeDevices;
using test::NoticeLog;

constexpr uint64_t kMeterA = 0x0011223344AAull;
constexpr uint64_t kMeterB = 0x0011223344BBull;
constexpr uint64_t kMeterC = 0x0011223344CCull;

using Notices = std::vector<std::pair<int, unsigned>>;

class DiscoverMetersTest : public ::testing::Test {
protected:
    // A connected meter in the next slot, with a mark in its mirror.
    std::shared_ptr<CountingSocket> Connected(uint64_t address) {
        // Takes the slot at the current count and grows the list, so calls in a row fill slots 0,
        // 1 and so on. A test that fills a slot by hand has to set meterCount itself.
        CTessun& slot = meters.meters[meters.meterCount++];
        auto socket = std::make_shared<CountingSocket>();
        slot.address = address;
        slot.socket = socket;
        slot.connected = 1;
        // These two marks tell a moved record from a fresh one: 0x5A must travel with the meter,
        // and a cleared slot must read 0 here.
        slot.image[0x100] = 0x5A;
        slot.fetched[0x100] = 0xFF;
        slot.requestFlags = 0;
        return socket;
    }

    // Declared before meters, which keeps its address, so the ports are built first and destroyed
    // last.
    LinkPorts ports;
    MeterSet meters{&ports};
    FakeDevices devices;
    NoticeLog log;
};

// A holds slot 0 and B slot 1, but the devices are listed B first, so the two records have to
// swap. Writing B into slot 0 before A is copied out would lose A's connection.
TEST_F(DiscoverMetersTest, FoundMeterKeepsItsRecordAndConnectionInItsNewSlot) {
    auto socketA = Connected(kMeterA);
    // B gets an address but no socket, so slot 0 must end up unconnected and not show what A left
    // there.
    meters.meters[1].address = kMeterB;
    meters.meterCount = 2;
    devices.AddMeter(kMeterB);
    devices.AddMeter(kMeterA);

    DiscoverMeters(meters, devices, &log);

    ASSERT_EQ(meters.meterCount, 2);
    EXPECT_EQ(meters.meters[0].address, kMeterB);
    EXPECT_EQ(meters.meters[0].connected, 0u);
    const CTessun& a = meters.meters[1];
    EXPECT_EQ(a.address, kMeterA);
    EXPECT_EQ(a.connected, 1u);
    EXPECT_EQ(a.socket, socketA);
    EXPECT_EQ(a.image[0x100], 0x5A);
    EXPECT_EQ(a.fetched[0x100], 0xFF);
    EXPECT_FALSE(socketA->closed) << "a dropped copy never closes a connection that moved on";
    EXPECT_EQ(socketA->shutdowns, 0);
    EXPECT_EQ(socketA.use_count(), 2) << "only the test and the meter's slot hold the socket";
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));
}

// Only B is found, so it moves from slot 1 down to slot 0. Slot 0 loses A, whose socket has to be
// closed, and slot 1 has to be wiped although its meter lives on.
TEST_F(DiscoverMetersTest, MeterNotFoundAgainIsClosedAndItsSlotCleared) {
    auto socketA = Connected(kMeterA);
    auto socketB = Connected(kMeterB);
    // The reference names slot 1, not the meter: after the call it reads the emptied slot, and B's
    // own flags are read through meters[0].
    CTessun& b = meters.meters[1];
    b.reconnect = b.autoRetry = 1;
    b.imageMissingNoticed = true;
    b.updateFlags = UpdCheckFlash;
    devices.AddMeter(kMeterB);

    DiscoverMeters(meters, devices, &log);

    ASSERT_EQ(meters.meterCount, 1);
    EXPECT_EQ(meters.meters[0].socket, socketB);
    EXPECT_FALSE(socketB->closed);
    EXPECT_TRUE(meters.meters[0].autoRetry && meters.meters[0].imageMissingNoticed) << "B keeps its own state";
    EXPECT_EQ(meters.meters[0].updateFlags, UpdCheckFlash);
    EXPECT_FALSE(b.reconnect || b.autoRetry || b.imageMissingNoticed || b.updateFlags) << "the emptied slot keeps none";
    EXPECT_TRUE(socketA->closed);
    EXPECT_EQ(socketA->shutdowns, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(meters.meters[i].address, 0u) << i;
        EXPECT_FALSE(meters.meters[i].socket) << i;
        EXPECT_EQ(meters.meters[i].connected, 0u) << i;
        EXPECT_EQ(meters.meters[i].image[0x100], 0) << i;
    }
}

// Slot 0 carries C's state while meterCount is still 0, so it is a leftover outside the list. A
// takes the same slot and must inherit none of it.
TEST_F(DiscoverMetersTest, NewMeterGetsAFreshRecord) {
    CTessun& slot = meters.meters[0];
    slot.address = kMeterC;
    slot.reconnect = 1;
    slot.autoRetry = 1;  // meter C was being reconnected after a loss
    slot.attemptOpen = 1;
    slot.imageMissingNoticed = true;
    slot.updateFlags = 0x10;
    slot.image[0x100] = 0x5A;
    devices.AddMeter(kMeterA);

    DiscoverMeters(meters, devices, &log);

    ASSERT_EQ(meters.meterCount, 1);
    EXPECT_EQ(slot.address, kMeterA);
    EXPECT_EQ(slot.reconnect, 0u);
    EXPECT_EQ(slot.autoRetry, 0u) << "A's first Connect would be retried for minutes";
    EXPECT_EQ(slot.attemptOpen, 0u);
    EXPECT_FALSE(slot.imageMissingNoticed) << "A would never be told of the missing image";
    EXPECT_EQ(slot.updateFlags, 0u);
    EXPECT_EQ(slot.connected, 0u);
    EXPECT_FALSE(slot.socket);
    EXPECT_EQ(slot.image[0x100], 0);
    EXPECT_EQ(slot.requestFlags, ReqAfterConnect);
    // A fresh record is not all zeros, so clearing the slot with a plain zero fill would fail
    // here.
    EXPECT_EQ(slot.mode, -1);
}

TEST_F(DiscoverMetersTest, OnlyPairedDevicesNamedExactlyTessunAreMeters) {
    // One reason rules out each of the first five: not paired, lower case, a trailing space, a
    // longer name, an empty name. The good one stands last, so it must land in slot 0 and not at
    // its index in the device list.
    devices.devices = {{0x01, "TESSUN", false, true}, {0x02, "tessun", true, false}, {0x03, "TESSUN ", true, false},
                       {0x04, "TESSUN2", true, false}, {0x05, "", true, false},       {0x06, "TESSUN", true, false}};
    DiscoverMeters(meters, devices, &log);
    ASSERT_EQ(meters.meterCount, 1);
    EXPECT_EQ(meters.meters[0].address, 0x06u);
}

TEST_F(DiscoverMetersTest, ListIsNotReadyWhileTheDevicesAreEnumerated) {
    meters.listReady = 1;
    // Starts at 1, so the test also fails if the hook never runs.
    uint32_t readyDuringEnumeration = 1;
    devices.onEnumerate = [&] { readyDuringEnumeration = meters.listReady; };
    devices.AddMeter(kMeterA);
    DiscoverMeters(meters, devices, &log);
    EXPECT_EQ(readyDuringEnumeration, 0u);
    EXPECT_EQ(meters.listReady, 1u);
}

// The device list still holds A, so the radio count alone must empty the meter list.
TEST_F(DiscoverMetersTest, WithoutARadioEveryMeterIsClosedAndNoticeFollows) {
    auto socketA = Connected(kMeterA);
    devices.radios = 0;
    devices.AddMeter(kMeterA);

    DiscoverMeters(meters, devices, &log);

    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_TRUE(socketA->closed);
    EXPECT_EQ(log.posted, (Notices{{kStringBluetoothOff, 0x30}, {0, 0}}));
    EXPECT_EQ(meters.listReady, 1u);
}

// Both conditions hold here, no stack and no radio, so testing the radio count first would post
// the wrong text.
TEST_F(DiscoverMetersTest, WithoutABluetoothStackTheNoticeSaysSoInPlaceOfNoRadio) {
    auto socketA = Connected(kMeterA);
    devices.stackFound = false;
    devices.radios = 0;

    DiscoverMeters(meters, devices, &log);

    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_TRUE(socketA->closed);
    EXPECT_EQ(log.posted, (Notices{{kStringNoBluetoothStack, 0x30}, {0, 0}}));
}

TEST_F(DiscoverMetersTest, RadioWithoutMeterPostsNoMeter) {
    devices.devices = {{0x01, "Phone", true, true}};
    DiscoverMeters(meters, devices, &log);
    EXPECT_EQ(meters.meterCount, 0);
    EXPECT_EQ(log.posted, (Notices{{kStringNoMeterFound, 0x30}, {0, 0}}));
}

// Addresses 1 to 9 are offered, so slot i must hold i + 1 and address 9 is left out without a text
// notice.
TEST_F(DiscoverMetersTest, AtMostEightMetersTakeTheSlots) {
    for (uint64_t a = 1; a <= 9; ++a) devices.AddMeter(a);
    DiscoverMeters(meters, devices, &log);
    ASSERT_EQ(meters.meterCount, kMeterSlots);
    for (int i = 0; i < kMeterSlots; ++i) EXPECT_EQ(meters.meters[i].address, static_cast<uint64_t>(i + 1));
    EXPECT_EQ(log.posted, (Notices{{0, 0}}));
}

TEST_F(DiscoverMetersTest, WorksWithoutANoticeSink) {
    // Without a radio there is a text notice to post as well as the closing {0, 0}, so both meet
    // the null log.
    devices.radios = 0;
    DiscoverMeters(meters, devices, nullptr);
    EXPECT_EQ(meters.listReady, 1u);
}

// Five meters that are not found fill slots 0 to 4, and C moves from slot 5 to slot 0. If slot 5
// kept its copy of the pointer, the use count would be 3 and not 2.
TEST_F(DiscoverMetersTest, NoSlotOutsideTheListKeepsAShareOfAMovedConnection) {
    for (uint64_t a = 1; a <= 5; ++a) meters.meters[meters.meterCount++].address = a;
    auto socketC = Connected(kMeterC);  // slot 5
    devices.AddMeter(kMeterC);

    DiscoverMeters(meters, devices, &log);

    ASSERT_EQ(meters.meterCount, 1);
    EXPECT_EQ(meters.meters[0].socket, socketC);
    for (int i = 1; i < kMeterSlots; ++i) {
        EXPECT_EQ(meters.meters[i].address, 0u) << i;
        EXPECT_FALSE(meters.meters[i].socket) << i;
        EXPECT_EQ(meters.meters[i].connected, 0u) << i;
    }
    EXPECT_EQ(socketC.use_count(), 2);
}

}  // namespace
}  // namespace tessun
