/*
 * Runs whole SDP replies, good and broken, through RfcommChannelFromAttributeLists and compares
 * the channel that comes back. Most cases are rows of Reply, which ChannelOf evaluates. Together
 * they fix the rule: the first intact record with the Serial Port class and an RFCOMM entry whose
 * uint8 channel lies in 1 to 30 decides, and without one the result is kFallbackRfcommChannel. Two
 * tests also limit the time, since a right answer could still come far too late.
 */
#include "platform/sdp_serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/platform/sdp_builders.h"

namespace tessun {
namespace {

using namespace tessun::test;

struct Reply {
    const char* what;
    Bytes bytes;
    uint8_t channel;
};

// An empty vector may hand over a null pointer with size 0, which the function has to accept.
uint8_t ChannelOf(const Bytes& b) { return RfcommChannelFromAttributeLists(b.data(), b.size()); }

// Bytes nested in `levels` sequences with 32-bit lengths.
Bytes Nested(const Bytes& inner, int levels) {
    Bytes b;
    for (int i = levels; i > 0; --i) {
        // Headers are written from the outermost inwards. Each length covers the inner bytes and
        // the i - 1 headers still to come, five bytes each: 10 inner bytes in 3 levels give the
        // lengths 20, 15 and 10. Appending in this order copies the inner bytes once instead of
        // once for each level.
        const Bytes header = Join({{0x37}, BigEndian(inner.size() + 5 * (i - 1), 4)});
        b.insert(b.end(), header.begin(), header.end());
    }
    b.insert(b.end(), inner.begin(), inner.end());
    return b;
}

TEST(RfcommChannelFromAttributeLists, TheIssuesReplyGivesTheFallbackAtOnce) {
    // The outer header declares 0x23, or 35, bytes while eight follow, and the next one claims 53
    // inside it.
    const Bytes reply = {0x35, 0x23, 0x35, 0x35, 0x3a, 0x35, 0x21, 0x35, 0x23, 0x35};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ChannelOf(reply), kFallbackRfcommChannel);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(RfcommChannelFromAttributeLists, WellFormedReplies) {
    // The channels are chosen to show which record was read. With records of 9, 3 and 7, a result
    // of 9 would mean that the class was ignored, and 7 that the last match won. Several rows that
    // expect the fallback still carry a plausible channel such as 4, 8 or 9, which would come back
    // if the check in question were missing. The row with the protocol list first shows that a
    // record cannot be judged before its class list has been seen.
    const Reply replies[] = {
        {"one Serial Port record", Sequence(SerialPortRecord(5)), 5},
        {"channel 30, the last", Sequence(SerialPortRecord(30)), 30},
        {"a record without RFCOMM first",
         Sequence(
             Join({Sequence(Join({Handle(2), ClassList(Uuid16(0x1101)), Protocols(L2cap())})), SerialPortRecord(3)})),
         3},
        {"several records: the first Serial Port one counts",
         Sequence(Join({ObexPushRecord(9), SerialPortRecord(3), SerialPortRecord(7)})), 3},
        {"Serial Port class absent", Sequence(ObexPushRecord(9)), kFallbackRfcommChannel},
        {"no class list", Sequence(Sequence(Join({Handle(1), Protocols(Join({L2cap(), Rfcomm(Uint8(4))}))}))),
         kFallbackRfcommChannel},
        {"Serial Port among other classes",
         Sequence(Sequence(
             Join({ClassList(Join({Uuid16(0x1203), Uuid16(0x1101)})), Protocols(Join({L2cap(), Rfcomm(Uint8(6))}))}))),
         6},
        {"Serial Port as a 32-bit UUID",
         Sequence(Sequence(Join({ClassList(Uuid32(0x1101)), Protocols(Join({L2cap(), Rfcomm(Uint8(8))}))}))), 8},
        {"Serial Port and RFCOMM as 128-bit UUIDs",
         Sequence(Sequence(
             Join({ClassList(Uuid128(0x1101)),
                   Protocols(Join({Sequence(Uuid128(0x0100)), Sequence(Join({Uuid128(0x0003), Uint8(11)}))}))}))),
         11},
        {"a 128-bit UUID off the base UUID is not Serial Port",
         Sequence(Sequence(Join({Attribute(0x0001, Sequence(Join({{0x1C, 0, 0, 0x11, 0x01}, Bytes(12, 0x77)}))),
                                 Protocols(Join({L2cap(), Rfcomm(Uint8(8))}))}))),
         kFallbackRfcommChannel},
        {"protocol list before class list",
         Sequence(Sequence(Join({Protocols(Join({L2cap(), Rfcomm(Uint8(12))})), ClassList(Uuid16(0x1101))}))), 12},
        {"protocol stacks as an alternative",
         Sequence(Sequence(
             Join({ClassList(Uuid16(0x1101)),
                   Attribute(0x0004,
                             Alternative(Join({Sequence(L2cap()), Sequence(Join({L2cap(), Rfcomm(Uint8(13))}))})))}))),
         13},
        {"other attributes of every kind around",
         Sequence(Sequence(Join({Handle(1), ClassList(Uuid16(0x1101)), Attribute(0x0002, {0x00}),
                                 Attribute(0x0003, {0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
                                 Protocols(Join({L2cap(), Rfcomm(Uint8(14))})), Attribute(0x0008, {0x28, 0x01}),
                                 Attribute(0x000A, {0x45, 3, 'a', '/', 'b'}), Attribute(0x0100, Text("COM1")),
                                 Attribute(0x0101, {0x10, 0xFF})}))),
         14},
        {"16- and 32-bit length forms",
         Sequence16(Sequence32(Join({ClassList(Uuid16(0x1101)), Protocols(Join({L2cap(), Rfcomm(Uint8(15))}))}))), 15},
        {"a long record with a 16-bit length",
         Sequence(Sequence16(Join({Attribute(0x0100, Container(4, 2, Bytes(300, 'x'))), ClassList(Uuid16(0x1101)),
                                   Protocols(Join({L2cap(), Rfcomm(Uint8(16))}))}))),
         16},
        {"an empty reply", Sequence({}), kFallbackRfcommChannel},
        {"channel 0 is not a channel", Sequence(SerialPortRecord(0)), kFallbackRfcommChannel},
        {"channel 31 is not a channel", Sequence(SerialPortRecord(31)), kFallbackRfcommChannel},
        {"a channel that is no uint8",
         Sequence(Sequence(Join({ClassList(Uuid16(0x1101)), Protocols(Join({L2cap(), Rfcomm(Uint16(4))}))}))),
         kFallbackRfcommChannel},
        {"bytes after the lists are left alone", Join({Sequence(SerialPortRecord(17)), {0xFF, 0xFF}}), 17},
    };
    // EXPECT lets the other rows run after a mismatch, and the row's text tells which one it was.
    for (const Reply& r : replies) EXPECT_EQ(ChannelOf(r.bytes), r.channel) << r.what;
}

TEST(RfcommChannelFromAttributeLists, MalformedRepliesGiveTheFallbackQuickly) {
    // The last row needs the size of this record. Its outer length is record.size() + 2, where the
    // 2 stands for {0x35, 0x10}, the header of a second record that declares 16 bytes and has
    // none.
    const Bytes record = SerialPortRecord(5);
    // The headers alone take 20000 * 5 = 100000 bytes. Each length matches its content, so no
    // length check ends the parse early, and a reader that recursed without a limit would use
    // stack for each level.
    const Bytes deep = Nested(SerialPortRecord(5), 20000);
    // A fault spoils the whole record it is in: the row with an attribute that lacks a value has
    // the class and channel 5 before the fault and still gives the fallback. Other records are
    // unaffected if the bounds of the broken one are known, as the row that ends in 9 shows, and a
    // record read whole before the fault keeps its result, as in the last row.
    const Reply replies[] = {
        {"no bytes", {}, kFallbackRfcommChannel},
        {"not a sequence", Uint8(5), kFallbackRfcommChannel},
        {"a reserved type", {0x48, 0x00}, kFallbackRfcommChannel},
        {"the lists' length beyond the bytes", {0x35, 0x40, 0x01}, kFallbackRfcommChannel},
        {"an 8-bit length that is missing", {0x35}, kFallbackRfcommChannel},
        {"a 16-bit length cut short", {0x36, 0x00}, kFallbackRfcommChannel},
        {"a 32-bit length cut short", {0x37, 0x00, 0x00, 0x00}, kFallbackRfcommChannel},
        {"a 16-bit length of 0xFFFF", Join({{0x36, 0xFF, 0xFF}, SerialPortRecord(5)}), kFallbackRfcommChannel},
        {"a 32-bit length of 0xFFFFFFFF", Join({{0x37, 0xFF, 0xFF, 0xFF, 0xFF}, SerialPortRecord(5)}),
         kFallbackRfcommChannel},
        {"a record's length beyond the lists'", Sequence(Join({{0x35, 0x7F}, SerialPortRecord(5)})),
         kFallbackRfcommChannel},
        {"an attribute without a value",
         Sequence(
             Sequence(Join({ClassList(Uuid16(0x1101)), Protocols(Join({L2cap(), Rfcomm(Uint8(5))})), Uint16(0x0005)}))),
         kFallbackRfcommChannel},
        {"an attribute id that is no uint16",
         Sequence(
             Sequence(Join({ClassList(Uuid16(0x1101)), Uint32(0x0004), Sequence(Join({L2cap(), Rfcomm(Uint8(5))}))}))),
         kFallbackRfcommChannel},
        {"a UUID of a size no UUID has",
         Sequence(
             Sequence(Join({Attribute(0x0001, Sequence({0x18, 0x11})), Protocols(Join({L2cap(), Rfcomm(Uint8(5))}))}))),
         kFallbackRfcommChannel},
        {"a nil with a size",
         Sequence(Sequence(Join({ClassList(Uuid16(0x1101)), Attribute(0x0002, {0x01, 0, 0}),
                                 Protocols(Join({L2cap(), Rfcomm(Uint8(5))}))}))),
         kFallbackRfcommChannel},
        {"a protocol list whose length passes its record's",
         Sequence(Sequence(Join({ClassList(Uuid16(0x1101)), Uint16(0x0004), {0x35, 0x40}, L2cap()}))),
         kFallbackRfcommChannel},
        {"the RFCOMM entry's channel cut off",
         Sequence(Sequence(
             Join({ClassList(Uuid16(0x1101)), Protocols(Join({L2cap(), Sequence(Join({Uuid16(0x0003), {0x08}}))}))}))),
         kFallbackRfcommChannel},
        {"deep nesting of the lists", deep, kFallbackRfcommChannel},
        {"deep nesting in the protocol list",
         Sequence(Sequence(Join({ClassList(Uuid16(0x1101)), Attribute(0x0004, Nested(Rfcomm(Uint8(5)), 5000))}))),
         kFallbackRfcommChannel},
        {"a malformed record, then a good one",
         Sequence(Join({Sequence({0x09, 0x00, 0x01, 0x48}), Sequence(Nested({0x35}, 3)), SerialPortRecord(9)})), 9},
        {"a good record, then one cut short: the good one was read whole",
         Join({{0x35, static_cast<uint8_t>(record.size() + 2)}, record, {0x35, 0x10}}), 5},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Reply& r : replies) EXPECT_EQ(ChannelOf(r.bytes), r.channel) << r.what;
    // One pass over the deep reply touches about 100000 bytes. Scanning the rest again at each of
    // its 20000 levels would touch about 20000 * 50000, a thousand million.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(RfcommChannelFromAttributeLists, EveryTruncationOfAGoodReplyGivesTheFallback) {
    const Bytes reply = Sequence(Join({ObexPushRecord(9), SerialPortRecord(5)}));
    // Without this the loop below would also pass for a reply that never yields a channel.
    ASSERT_EQ(ChannelOf(reply), 5);
    // The outer sequence declares the full size, so each shorter piece contradicts it, even the
    // one that lacks just the last byte. The full size is left out because it gives 5.
    for (size_t n = 0; n < reply.size(); ++n) {
        // A vector of exactly n bytes is made, rather than passing reply.data() with a smaller
        // size, so that a read past n does not find the valid bytes still lying there.
        const Bytes cut(reply.begin(), reply.begin() + static_cast<long>(n));
        EXPECT_EQ(ChannelOf(cut), kFallbackRfcommChannel) << n << " bytes";
    }
}

TEST(RfcommChannelFromAttributeLists, NoBytesAtAll) {
    EXPECT_EQ(RfcommChannelFromAttributeLists(nullptr, 0), kFallbackRfcommChannel);
    // The size claims twelve bytes, so the null pointer itself has to be checked.
    EXPECT_EQ(RfcommChannelFromAttributeLists(nullptr, 12), kFallbackRfcommChannel);
}

}  // namespace
}  // namespace tessun
