/*
 * Exercises the record's mirror of the meter's memory: `image` holds the bytes, and `fetched`
 * holds one mark per byte, 0xFF once read and 0 while still to be read. Ring descriptors are
 * written straight into the image. From there a test either asks the planner for reads and
 * inspects the frames sent, or feeds in a block answer and checks the image, marks, request flags
 * and returned events. A header block is compared with the header already in the image, so the old
 * state has to be in place before the new header is delivered.
 */
#include <gtest/gtest.h>

#include "tests/meterlink/fakes.h"
#include "meterlink/settings_keys.h"

namespace tessun::test {
namespace {

// A record in normal mode with a header in its mirror, answering nothing: the tests look at
// what the planner asks for and what block handling does to the mirror.
struct MirrorTest : LinkFixture, ::testing::Test {
    // The two seconds let a new link's quiet time run out. Mode and version are filled in by hand,
    // so polling does not begin by asking for them.
    MirrorTest() {
        Connect();
        clock.Pass(2);
        meter.mode = 0;
        meter.versionMajor = 1;
        meter.versionMinor = 0;
        meter.image[0] = 0x5A;
    }
    // Writes the descriptor into the image only. Block handling does not run, so no marks are
    // cleared and no events are raised; this is how the "before" state of a test is set up.
    void Ring(uint32_t offset, uint32_t base, uint32_t size, uint32_t rs, uint32_t write, uint32_t count) {
        PutDescriptor(meter.image.data(), offset, base, size, rs, write, count);
    }
    // Handles one block response as the meter would send it to a read of that block.
    uint32_t Deliver(uint32_t address, const std::vector<uint8_t>& data, uint8_t status = 0) {
        // An answer is taken only for the block asked for, so the matching request is put in
        // flight first. The answer's fields are address and length, two bytes each with the low
        // byte first, then the data.
        meter.inFlight = {7, address, static_cast<uint32_t>(data.size())};
        Peer().Respond(7, status, Cat({Le(address, 2), Le(data.size(), 2), data}));
        // One poll handles the answer and may also send the next request. The result carries the
        // answered opcode in its low byte, which is why an answer without effects gives 7.
        return meter.Poll();
    }
    // Returns a copy, so a test can alter the new header while the image keeps the old one to be
    // compared with.
    std::vector<uint8_t> HeaderBytes() const { return {meter.image.begin(), meter.image.begin() + 128}; }
    // Addresses and lengths of the reads that FetchRing plans until the ring is complete,
    // each answered with the memory's own (zero) bytes.
    std::vector<std::pair<uint32_t, uint32_t>> PlanReads(uint32_t offset, int32_t& progress) {
        std::vector<std::pair<uint32_t, uint32_t>> reads;
        // The bound ends the loop if the planner kept asking for the same block; a complete ring
        // ends it earlier.
        for (int guard = 0; guard < 100; ++guard) {
            Peer().sent.clear();
            // The call that finds nothing left to read returns 0 but still updates `progress`, so
            // the caller sees the full record count after the loop.
            if (!meter.FetchRing(offset, progress)) break;
            const auto& f = Peer().sent.at(0);
            // Byte 3 of a frame is the opcode; the address follows in bytes 4 and 5 and the length
            // in 6 and 7, low byte first.
            const uint32_t a = f[4] | (f[5] << 8);
            const uint32_t l = f[6] | (f[7] << 8);
            reads.emplace_back(a, l);
            // Marking the stretch stands in for its answer. Without it the next call would plan
            // the same read again.
            std::fill(meter.fetched.begin() + a, meter.fetched.begin() + a + l, 0xFF);
        }
        return reads;
    }
};

// A read holds as many whole records as fit in 128 bytes: 16 of 8 bytes give 128, 18 of 7 give
// 126, and 21 of 6 give 126.
TEST_F(MirrorTest, BlockSizesFollowTheRecordSize) {
    struct Case {
        uint32_t rs;
        uint32_t expectedLength;
    } cases[] = {{8, 128}, {7, 126}, {6, 126}};
    for (const auto& c : cases) {
        // The previous case left its stretch marked as read, and all cases use the same base.
        meter.fetched.fill(0);
        Ring(kMinuteRingDescriptor, 0x1000, 40 * c.rs, c.rs, 0x1000, 40);
        int32_t progress = 0;
        const auto reads = PlanReads(kMinuteRingDescriptor, progress);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].second, c.expectedLength) << c.rs;
        EXPECT_EQ(progress, 40);
    }
}

// With 100 records of 8 bytes the ring is full, so the oldest record lies at the write position,
// 0x1050. From there to the end at 0x1320 are 720 bytes: five reads of 128 and one of 80. The 80
// bytes before the write position come last, as no read crosses the ring's end.
TEST_F(MirrorTest, CountHundredIsFetchedFromTheWritePositionThenFromBase) {
    Ring(kMinuteRingDescriptor, 0x1000, 800, 8, 0x1000 + 80, 100);
    int32_t progress = 0;
    const auto reads = PlanReads(kMinuteRingDescriptor, progress);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{
        {0x1050, 128}, {0x10D0, 128}, {0x1150, 128}, {0x11D0, 128}, {0x1250, 128}, {0x12D0, 80}, {0x1000, 80}};
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(progress, 100);
}

TEST_F(MirrorTest, ProgressCountsRecordsBeforeTheFirstGap) {
    Ring(kMinuteRingDescriptor, 0x1000, 800, 8, 0x1000, 100);
    // The ring is full and its write position is at base, so the first 30 slots are also the 30
    // oldest records.
    std::fill(meter.fetched.begin() + 0x1000, meter.fetched.begin() + 0x1000 + 8 * 30, 0xFF);
    int32_t progress = 0;
    EXPECT_EQ(meter.FetchRing(kMinuteRingDescriptor, progress), 1);
    EXPECT_EQ(progress, 30);
}

TEST_F(MirrorTest, InvalidDescriptorsAreNeitherFetchedNorReread) {
    struct Case {
        uint32_t base, size, rs, write, count;
    } cases[] = {
        {0x1000, 0, 8, 0x1000, 10},       // size 0
        {0x1000, 0x8000, 8, 0x1000, 10},  // size too large
        {0x1000, 80, 8, 0x1000, 0},       // count 0
        {0x1000, 80, 0, 0x1000, 10},      // record size 0
        {0x1000, 80, 8, 0x1000, 11},      // count x record size above size
        {0x1000, 80, 8, 0x0FF8, 10},      // write position before base
        {0x1000, 80, 8, 0x1050, 10},      // write position at the end
        {0x7FC0, 0x40, 8, 0x7FC0, 8},     // reaches 0x8000
        {0x1000, 80, 8, 0x1004, 10},      // write position between two record slots
        {0x1000, 70, 7, 0x1000 + 7 * 5 + 3, 10},
    };
    // Each case breaks one rule of a valid descriptor. The last two place the write position off a
    // slot boundary, for instance 38 bytes into a ring of 7-byte records.
    for (const auto& c : cases) {
        Ring(kMinuteRingDescriptor, c.base, c.size, c.rs, c.write, c.count);
        EXPECT_FALSE(meter.ReadRingDescriptor(kMinuteRingDescriptor).valid);
        // An arbitrary value that must survive: for an invalid descriptor `progress` is left
        // untouched, not set to 0.
        int32_t progress = 7;
        Peer().sent.clear();
        EXPECT_EQ(meter.FetchRing(kMinuteRingDescriptor, progress), 0);
        EXPECT_EQ(progress, 7);
        EXPECT_EQ(meter.ReadTail(kMinuteRingDescriptor), 0);
        EXPECT_TRUE(Peer().sent.empty());
    }
}

// The stretch from the old write position up to, but not including, the new one has been
// overwritten by the meter, so its marks are cleared and it is read again. Going from 800 to 816
// clears two records of 8 bytes; the neighbours on both sides keep their marks.
TEST_F(MirrorTest, HeaderRereadUnmarksWhatTheMeterWroteSince) {
    // Moved forward: base + 800 to base + 816.
    Ring(kMinuteRingDescriptor, 0x1000, 4000, 8, 0x1000 + 800, 500);
    meter.fetched.fill(0xFF);
    auto header = HeaderBytes();
    PutDescriptor(header.data(), kMinuteRingDescriptor, 0x1000, 4000, 8, 0x1000 + 816, 500);
    Deliver(0, header);
    for (uint32_t a = 0x1000 + 790; a < 0x1000 + 830; ++a)
        EXPECT_EQ(meter.fetched[a], (a >= 0x1000 + 800 && a < 0x1000 + 816) ? 0 : 0xFF) << std::hex << a;

    // Wrapped: from the last slot to base + 8.
    meter.fetched.fill(0xFF);
    Ring(kMinuteRingDescriptor, 0x1000, 4000, 8, 0x1000 + 3992, 500);
    header = HeaderBytes();
    PutDescriptor(header.data(), kMinuteRingDescriptor, 0x1000, 4000, 8, 0x1000 + 8, 500);
    Deliver(0, header);
    for (uint32_t a = 0x0FF0; a < 0x1000 + 4010; ++a) {
        // A write position that wrapped clears two stretches: the last slot, 3992 to 4000, and the
        // first slot, 0 to 8.
        const bool unmarked = (a >= 0x1000 && a < 0x1008) || (a >= 0x1000 + 3992 && a < 0x1000 + 4000);
        ASSERT_EQ(meter.fetched[a], unmarked ? 0 : 0xFF) << std::hex << a;
    }
}

// What a header shows changed about a ring empties it (image and map), so it is read anew and
// none of its old records is drawn meanwhile; after a reconnection so does a write position
// that went back. Other rings are left alone.
TEST_F(MirrorTest, AHeaderThatShowsARingReplacedEmptiesIt) {
    struct Case {
        const char* what;
        uint32_t base, size, rs, write, count;
        bool changeStart;
        bool afterReconnect;
        bool emptied;
    } cases[] = {
        {"moved on", 0x1000, 4000, 8, 0x1000 + 816, 500, false, false, false},
        {"another base", 0x1008, 4000, 8, 0x1008 + 800, 500, false, false, true},
        {"another size", 0x1000, 3200, 8, 0x1000 + 800, 400, false, false, true},
        {"another record size", 0x1000, 4000, 10, 0x1000 + 800, 400, false, false, true},
        {"a count that fell", 0x1000, 4000, 8, 0x1000 + 80, 10, false, false, true},
        {"a new start time", 0x1000, 4000, 8, 0x1000 + 816, 500, true, false, true},
        {"back after a reconnection", 0x1000, 4000, 8, 0x1000 + 400, 500, false, true, true},
        {"on after a reconnection", 0x1000, 4000, 8, 0x1000 + 816, 500, false, true, false},
    };
    // The old state is rebuilt for each case, because an emptying case wipes both image and marks.
    // The minute ring is filled with 0x33 and the hour ring with 0x44 to tell kept bytes from
    // cleared ones.
    for (const auto& c : cases) {
        Ring(kMinuteRingDescriptor, 0x1000, 4000, 8, 0x1000 + 800, 500);
        Ring(kHourRingDescriptor, 0x2000, 700, 7, 0x2000, 100);
        meter.image[kStartTime + 3] = 5;
        std::fill(meter.image.begin() + 0x1000, meter.image.begin() + 0x1000 + 4000, 0x33);
        std::fill(meter.image.begin() + 0x2000, meter.image.begin() + 0x2000 + 700, 0x44);
        meter.fetched.fill(0xFF);
        // With this set, a write position that went back from 800 to 400 empties the ring, while
        // one that went on to 816 does not. The header clears it in either case, as checked at the
        // end of the loop.
        meter.reconciling = c.afterReconnect ? 1 : 0;
        meter.headerCalendar = clock.Now();
        meter.headerMonotonic = clock.Milliseconds();
        auto header = HeaderBytes();
        PutDescriptor(header.data(), kMinuteRingDescriptor, c.base, c.size, c.rs, c.write, c.count);
        if (c.changeStart) header[kStartTime + 3] = 6;
        meter.requestFlags = 0;
        const uint32_t events = Deliver(0, header);
        // The second slot lies outside the stretch from 800 to 816 that an ordinary advance
        // unmarks, so a cleared mark here means the whole ring was emptied.
        EXPECT_EQ(meter.image[0x1000 + 8] == 0, c.emptied) << c.what;
        EXPECT_EQ(meter.fetched[0x1000 + 8] == 0, c.emptied) << c.what;
        // The last slot of the old ring. In the case with size 3200 it lies beyond the new ring's
        // end, so the emptying has to cover the old extent.
        EXPECT_EQ(meter.image[0x1000 + 3992], c.emptied ? 0 : 0x33) << c.what;
        if (c.emptied) {
            EXPECT_TRUE(events & EvMinuteRing) << c.what << ": the 1-hour page redraws";
        }
        // The start time belongs to no single ring's descriptor, so nothing is claimed about the
        // hour ring when it changes.
        if (!c.changeStart) {
            EXPECT_EQ(meter.image[0x2000], 0x44) << c.what << ": the hour ring is left alone";
            EXPECT_EQ(meter.fetched[0x2000], 0xFF) << c.what;
        }
        EXPECT_EQ(meter.image[0], 0x5A) << c.what << ": the header stays";
        EXPECT_EQ(meter.reconciling, 0u);
    }
}

// A block at address 0 settles the header request but lies in no ring, so the pending tail request
// must stay set.
TEST_F(MirrorTest, HeaderBlockIsNoRingBlock) {
    Ring(kMinuteRingDescriptor, 0x1000, 800, 8, 0x1000, 100);
    meter.requestFlags = ReqMinuteTail | ReqHeader;
    const uint32_t events = Deliver(0, HeaderBytes());
    EXPECT_FALSE(events & EvMinuteRing);
    EXPECT_TRUE(meter.requestFlags & ReqMinuteTail);
    EXPECT_FALSE(meter.requestFlags & ReqHeader);
}

TEST_F(MirrorTest, RingBlockRaisesItsEventAndClearsItsTail) {
    Ring(kMinuteRingDescriptor, 0x1000, 800, 8, 0x1000, 100);
    Ring(kHourRingDescriptor, 0x2000, 700, 7, 0x2000, 100);
    meter.requestFlags = ReqMinuteTail | ReqHourTail;
    // Fourteen bytes at offset 14 are two whole 7-byte records. The minute block below has 12
    // bytes, one and a half records of 8, and raises no ring event.
    EXPECT_TRUE(Deliver(0x2000 + 14, std::vector<uint8_t>(14, 1)) & EvHourRing);
    EXPECT_EQ(meter.requestFlags, uint32_t{ReqMinuteTail});
    EXPECT_FALSE(Deliver(0x1000, std::vector<uint8_t>(12, 1)) & EvMinuteRing) << "not whole records";
}

TEST_F(MirrorTest, EventBitsOfTheHeader) {
    // Equal to the measuring byte in the first header, so that delivery reports the energy change
    // alone and no status change.
    meter.measureState = 0;
    auto header = HeaderBytes();
    header[kEnergyCounter] = 1;
    EXPECT_EQ(Deliver(0, header) & 0xFF00, uint32_t{EvEnergy});
    // Each delivery becomes the state the next one is compared with, so one more changed byte
    // gives just its own event, and the last, unchanged header gives none. The mask leaves out the
    // opcode in the low byte.
    header[kComparedBytes + 5] = 9;
    EXPECT_EQ(Deliver(0, header) & 0xFF00, uint32_t{EvTimes});
    header[kMeasuringState] = 1;
    EXPECT_EQ(Deliver(0, header) & 0xFF00, uint32_t{EvStatus});
    EXPECT_EQ(meter.measureState, 1);
    EXPECT_EQ(Deliver(0, header) & 0xFF00, 0u);
}

// In mode 1 the bytes and their marks are still written, but no event is raised and the header
// request stays pending.
TEST_F(MirrorTest, BlocksInUpdateModeAreStoredWithoutEffects) {
    meter.mode = 1;
    meter.requestFlags = ReqHeader;
    auto header = HeaderBytes();
    header[kEnergyCounter] = 9;
    EXPECT_EQ(Deliver(0, header), 7u);
    EXPECT_EQ(meter.image[kEnergyCounter], 9);
    EXPECT_EQ(meter.fetched[0], 0xFF);
    EXPECT_EQ(meter.requestFlags, uint32_t{ReqHeader});
}

TEST_F(MirrorTest, OutOfRangeAndFailedBlocksAreIgnored) {
    // 0x7F81 plus 128 is 0x8001, one byte past the end of the mirrored range, so the whole block
    // is dropped rather than cut short. The second block is in range but has a non-zero status.
    EXPECT_EQ(Deliver(0x7F81, std::vector<uint8_t>(128, 1)), 7u);
    EXPECT_EQ(meter.fetched[0x7F81], 0);
    EXPECT_EQ(Deliver(0x100, std::vector<uint8_t>(8, 1), 1), 7u);
    EXPECT_EQ(meter.fetched[0x100], 0);
}

// The name is stored in the meter as two-byte characters, low byte first, ended by a zero
// character. A first byte of 0xFF counts as no name, even when the second byte is 0.
TEST_F(MirrorTest, NameBlockCopiesTheNameToTheStore) {
    struct Case {
        std::vector<uint8_t> area;
        std::string stored;
    } cases[] = {
        {{'A', 0, 'b', 0, 0, 0}, "Ab"},
        {{0xFF, 0xFF, 'A', 0}, ""},
        {{0xFF, 0x00, 'A', 0}, ""},
        {{0, 0}, ""},
    };
    for (const auto& c : cases) {
        // The earlier value shows that an empty name overwrites the stored one instead of leaving
        // it in place.
        store.WriteProfileString("0011223344AA", kKeyDeviceName, "old");
        auto area = c.area;
        area.resize(128, 0);
        meter.requestFlags = ReqReadName;
        EXPECT_TRUE(Deliver(kNameAddress, area) & EvStatus);
        EXPECT_EQ(store.GetProfileString("0011223344AA", kKeyDeviceName, "?"), c.stored);
        EXPECT_EQ(meter.requestFlags & ReqReadName, 0u);
    }
}

TEST_F(MirrorTest, PowerWarningForTheNewestMinuteRecord) {
    const uint32_t base = 0x1000;
    Ring(kMinuteRingDescriptor, base, 800, 8, base + 16, 100);  // newest record at base + 8
    // Five stamp bytes and a three-byte reading make one 8-byte record. 300000 stands for 1500 W,
    // so one watt is 200 units.
    const auto record = [](uint32_t raw) { return Cat({{0, 12, 1, 2, 26}, Le(raw, 3)}); };
    struct Case {
        int32_t measuring;
        uint32_t address;
        uint32_t raw;
        bool warned;
    } cases[] = {
        {1, base + 8, 300000, true},   // exactly 1500 W
        {1, base + 8, 299999, false},
        {0, base + 8, 400000, false},  // not measuring
        {1, base, 400000, false},      // not the newest record
    };
    for (const auto& c : cases) {
        notices.posted.clear();
        meter.measureState = c.measuring;
        // The header byte and the state taken from it are kept in step.
        meter.image[kMeasuringState] = static_cast<uint8_t>(c.measuring);
        Deliver(c.address, record(c.raw));
        EXPECT_EQ(!notices.posted.empty(), c.warned) << c.raw;
        if (c.warned) {
            EXPECT_EQ(notices.posted[0], (std::pair<int, unsigned>{kStringPowerWarning, 0x10}));
        }
    }
}

// The tail is the two newest records in a single block that does not wrap. With the write position
// at 0x1040 it starts 16 bytes earlier, at 0x1030; at 0x1008 only the record at base lies before
// it, so 8 bytes are read.
TEST_F(MirrorTest, TailRereadReadsTheNewestRecords) {
    struct Case {
        uint32_t write;
        uint32_t count;
        uint32_t address;
        uint32_t length;
    } cases[] = {
        {0x1000, 100, 0x1000 + 784, 16},  // at base: the last two slots
        {0x1000, 1, 0x1000, 8},
        {0x1008, 100, 0x1000, 8},         // one record written since base
        {0x1040, 100, 0x1030, 16},
    };
    for (const auto& c : cases) {
        Ring(kMinuteRingDescriptor, 0x1000, 800, 8, c.write, c.count);
        Peer().sent.clear();
        meter.ReadTail(kMinuteRingDescriptor);
        ASSERT_EQ(Peer().sent.size(), 1u);
        EXPECT_EQ(Peer().sent[0], BuildFrame(EncodeReadBlock(c.address, c.length).data(), 5)) << c.write;
    }
}

TEST_F(MirrorTest, TailFlagsOfRingsWithoutADescriptorDoNotHoldBackTheKeepAlive) {
    Ring(kMinuteRingDescriptor, 0x1000, 800, 8, 0x1010, 2);  // hour and day rings erased: no descriptor
    meter.measureState = 0;
    // With everything marked as read, ring fetching has nothing to ask for and cannot take the
    // keep-alive's turn.
    meter.fetched.fill(0xFF);
    meter.requestFlags = ReqDayTail | ReqHourTail | ReqMinuteTail | ReqKeepAlive;
    clock.Pass(1);
    meter.Poll();
    EXPECT_EQ(Peer().sent.back(), BuildFrame(EncodeReadBlock(0x1000, 16).data(), 5));
    // The day and hour flags are dropped because there is nothing to read for them. The minute
    // flag stays until its answer arrives, and only then does the keep-alive, opcode 21, go out.
    EXPECT_EQ(meter.requestFlags, uint32_t{ReqMinuteTail | ReqKeepAlive});
    Deliver(0x1000, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(Peer().sent.back()[3], 21);
}

// Two records of 80 bytes exceed the 128 bytes of one block, so the tail flag is dropped without a
// read and the keep-alive goes out in the same poll.
TEST_F(MirrorTest, ATailTooLargeForOneBlockDoesNotHoldBackTheKeepAlive) {
    Ring(kMinuteRingDescriptor, 0x1000, 800, 80, 0x1000 + 320, 10);  // two records would be 160 bytes
    meter.measureState = 0;
    meter.fetched.fill(0xFF);
    meter.requestFlags = ReqMinuteTail | ReqKeepAlive;
    clock.Pass(1);
    meter.Poll();
    EXPECT_EQ(Peer().sent.back()[3], 21);
    EXPECT_EQ(meter.requestFlags, uint32_t{ReqKeepAlive});
}

TEST_F(MirrorTest, HeaderValues) {
    struct Case {
        uint64_t counter;
        uint64_t mWh;
    } cases[] = {{119, 5}, {120, 10}, {0xFFFFFFFFFFull, 0xFFFFFFFFFFull / 60 * 5}};
    // Every full 60 counts give 5 mWh, and the division comes first: 119 / 60 is 1, giving 5,
    // while 120 gives 10. The last case fills all five counter bytes, which needs 64-bit
    // arithmetic.
    for (const auto& c : cases) {
        for (int b = 0; b < 5; ++b) meter.image[kEnergyCounter + b] = static_cast<uint8_t>(c.counter >> (8 * b));
        EXPECT_EQ(meter.EnergyMilliwattHours(), c.mWh);
    }
    // The start time is a calendar time without a zone, so the zone is fixed to make it match the
    // epoch seconds set below.
    setenv("TZ", "UTC", 1);
    tzset();
    const uint8_t start[6] = {0, 0, 0, 1, 1, 26};  // 2026-01-01 00:00:00
    std::copy(start, start + 6, meter.image.begin() + kStartTime);
    clock.Set(1767225600 + 90);
    EXPECT_EQ(meter.ElapsedSinceStart(), 90);
    // Month 13 is no date; the elapsed time is then 0.
    meter.image[kStartTime + 4] = 13;
    EXPECT_EQ(meter.ElapsedSinceStart(), 0);
    Ring(kMinuteRingDescriptor, 0x1000, 800, 8, 0x1000, 77);
    // The count comes from the descriptor, though no record has been read. The day ring has no
    // descriptor and counts 0.
    EXPECT_EQ(meter.MinuteRingCount(), 77);
    EXPECT_EQ(meter.DayRingCount(), 0);
}

}  // namespace
}  // namespace tessun::test
