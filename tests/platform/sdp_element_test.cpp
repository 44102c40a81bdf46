/*
 * Checks how SDP data elements are read: header decoding, length checks, nesting, and the
 * conversion of integers and UUIDs. Each test gives bytes to an SdpElementReader, takes elements
 * with Next and opens containers with Members. Failed tells a fault from a normal end, which Done
 * reports. A fault is lasting: later calls of Next return nothing either.
 */
#include "platform/sdp_element.h"

#include <gtest/gtest.h>

#include "tests/platform/sdp_builders.h"

namespace tessun {
namespace {

using tessun::test::Bytes;

// type and dataSize are compared only if wellFormed is true, so the malformed rows leave them at
// {} and 0.
struct Header {
    Bytes bytes;
    bool wellFormed;
    SdpType type;
    size_t dataSize;
};

// Every type descriptor with the size indices it may and may not take.
TEST(SdpElementReader, ReadsTheHeaderByTypeAndSizeIndex) {
    const Bytes sixteen(16, 0xAB);
    // Appends n filler bytes, so that a fixed-size element has all the data its header asks for
    // and only the header decides the outcome.
    auto with = [](Bytes head, size_t n) {
        head.resize(head.size() + n, 0x11);
        return head;
    };
    // The upper five bits of a header are the type, the lower three the size index: 0x19 is 3 * 8
    // + 1, a UUID of two bytes. Indices 0 to 4 mean 1, 2, 4, 8 and 16 bytes, except that nil has
    // no data; 5 to 7 announce a length field of 1, 2 or 4 bytes. The 0x1B row has all its eight
    // bytes and still fails, as no UUID has that size.
    const Header headers[] = {
        {{0x00}, true, SdpType::Nil, 0},
        {{0x01, 0, 0}, false, {}, 0},
        {{0x05, 0}, false, {}, 0},
        {with({0x08}, 1), true, SdpType::Uint, 1},
        {with({0x09}, 2), true, SdpType::Uint, 2},
        {with({0x0A}, 4), true, SdpType::Uint, 4},
        {with({0x0B}, 8), true, SdpType::Uint, 8},
        {with({0x0C}, 16), true, SdpType::Uint, 16},
        {{0x0D, 1, 0}, false, {}, 0},
        {with({0x10}, 1), true, SdpType::Int, 1},
        {with({0x14}, 16), true, SdpType::Int, 16},
        {{0x17, 0, 0, 0, 1, 0}, false, {}, 0},
        {{0x18, 0}, false, {}, 0},
        {with({0x19}, 2), true, SdpType::Uuid, 2},
        {with({0x1A}, 4), true, SdpType::Uuid, 4},
        {with({0x1B}, 8), false, {}, 0},
        {with({0x1C}, 16), true, SdpType::Uuid, 16},
        {{0x1D, 0}, false, {}, 0},
        {{0x20, 'a'}, false, {}, 0},
        {{0x25, 2, 'a', 'b'}, true, SdpType::Text, 2},
        {{0x26, 0, 1, 'a'}, true, SdpType::Text, 1},
        {{0x27, 0, 0, 0, 0}, true, SdpType::Text, 0},
        {{0x28, 1}, true, SdpType::Bool, 1},
        {{0x29, 0, 1}, false, {}, 0},
        {{0x30, 0}, false, {}, 0},
        {{0x35, 0}, true, SdpType::Sequence, 0},
        {{0x36, 0, 2, 0x08, 5}, true, SdpType::Sequence, 2},
        {{0x37, 0, 0, 0, 2, 0x08, 5}, true, SdpType::Sequence, 2},
        {{0x3C, 0}, false, {}, 0},
        {{0x3D, 0}, true, SdpType::Alternative, 0},
        {{0x3F, 0, 0, 0, 0}, true, SdpType::Alternative, 0},
        {{0x45, 1, '/'}, true, SdpType::Url, 1},
        {{0x40, 0}, false, {}, 0},
        {{0x48, 0}, false, {}, 0},  // type 9: reserved
        {{0x4D, 0}, false, {}, 0},
        {{0xFF, 0, 0, 0, 0}, false, {}, 0},  // type 31
    };
    for (const Header& h : headers) {
        SdpElementReader reader(h.bytes);
        const auto element = reader.Next();
        const std::string what = "header 0x" + std::to_string(h.bytes[0]);
        ASSERT_EQ(element.has_value(), h.wellFormed) << what;
        // A missing element alone could also mean the end of the input, so a rejected header must
        // show as a fault too.
        EXPECT_EQ(reader.Failed(), !h.wellFormed) << what;
        if (!element) continue;
        EXPECT_EQ(element->type, h.type) << what;
        EXPECT_EQ(element->data.size(), h.dataSize) << what;
        // Each good row holds exactly one element, so header and data together must use up the
        // bytes: {0x36, 0, 2, 0x08, 5} is three bytes of header and two of data.
        EXPECT_TRUE(reader.Done()) << what;
    }
}

TEST(SdpElementReader, ChecksEveryLengthAgainstTheBytesLeft) {
    // Lengths such as 0xFFFFFFFF and 0x80000000 would expose a check that adds the length to a
    // position in 32 bits, where it wraps, or that takes it as signed.
    const Bytes cases[] = {
        {0x08},                             // uint8 without its byte
        {0x1C, 1, 2, 3},                    // 128-bit UUID cut short
        {0x25},                             // no 8-bit length
        {0x25, 3, 'a', 'b'},                // one byte short
        {0x36, 0x01},                       // half a 16-bit length
        {0x36, 0xFF, 0xFF, 0x00},           // 65535 bytes declared
        {0x37, 0x00, 0x00, 0x01},           // three quarters of a 32-bit length
        {0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0},  // 4 GiB declared
        {0x3F, 0x80, 0x00, 0x00, 0x00},
    };
    for (const Bytes& b : cases) {
        SdpElementReader reader(b);
        EXPECT_FALSE(reader.Next().has_value());
        EXPECT_TRUE(reader.Failed());
        EXPECT_FALSE(reader.Next().has_value());  // stays failed
    }
}

TEST(SdpElementReader, ReadsElementsOneAfterAnotherAndStopsAtTheFirstFault) {
    const Bytes bytes = {0x08, 7, 0x19, 0x11, 0x01, 0x48, 0x08, 9};
    SdpElementReader reader(bytes);
    EXPECT_EQ(SdpUint(*reader.Next()), 7u);
    EXPECT_EQ(SdpShortUuid(*reader.Next()), 0x1101u);
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.Next().has_value());  // the uint8 after the fault is never read
    // Done stays false after a fault, so a loop that waits for Done alone would not end on
    // malformed bytes.
    EXPECT_FALSE(reader.Done());
}

TEST(SdpElementReader, MembersOfContainersOnly) {
    // A sequence of two bytes holding the uint8 5, followed by a uint8 6 beside it. The members'
    // reader must end after the 5 and not run on into the 6.
    const Bytes bytes = {0x35, 0x02, 0x08, 0x05, 0x08, 0x06};
    SdpElementReader reader(bytes);
    const auto sequence = reader.Next();
    const auto number = reader.Next();
    SdpElementReader members = reader.Members(*sequence);
    EXPECT_EQ(SdpUint(*members.Next()), 5u);
    EXPECT_TRUE(members.Done());
    // A number has no members. The reader returned for it has already failed, which keeps this
    // case apart from an empty sequence.
    SdpElementReader none = reader.Members(*number);
    EXPECT_TRUE(none.Failed());
    EXPECT_FALSE(none.Next().has_value());
}

TEST(SdpElementReader, NestingIsLimited) {
    // kMaxSdpDepth + 2 sequences inside one another, the innermost holding a uint8.
    Bytes bytes = {0x08, 0x2A};
    // Each pass wraps the result of the one before, so the bytes are built from the inside out.
    for (int i = 0; i < kMaxSdpDepth + 2; ++i) bytes = tessun::test::Sequence(bytes);
    SdpElementReader reader(bytes);
    std::optional<SdpElement> element = reader.Next();
    int opened = 0;
    while (element && element->type == SdpType::Sequence) {
        SdpElementReader members = reader.Members(*element);
        if (members.Failed()) break;
        // Going on with the members' reader moves one level down. Once Members refuses, the break
        // leaves element holding the sequence that could not be opened, which the checks below
        // look at.
        reader = members;
        element = reader.Next();
        ++opened;
    }
    // Elements down to depth kMaxSdpDepth are read; the members of a sequence there are not.
    EXPECT_EQ(opened, kMaxSdpDepth);
    ASSERT_TRUE(element.has_value());
    EXPECT_EQ(element->type, SdpType::Sequence);
}

TEST(SdpElementReader, UnsignedIntegers) {
    // The result of Next is dereferenced unchecked, so this takes well-formed elements only.
    auto first = [](const Bytes& b) { return *SdpElementReader(b).Next(); };
    EXPECT_EQ(SdpUint(first({0x08, 0xFE})), 0xFEu);
    EXPECT_EQ(SdpUint(first({0x09, 0x12, 0x34})), 0x1234u);
    EXPECT_EQ(SdpUint(first({0x0A, 0x12, 0x34, 0x56, 0x78})), 0x12345678u);
    EXPECT_EQ(SdpUint(first({0x0B, 1, 2, 3, 4, 5, 6, 7, 8})), 0x0102030405060708u);
    // One header byte and 16 of data: a valid element, but SdpUint gives no value for that width,
    // even if the number is zero.
    Bytes wide = {0x0C};
    wide.resize(17, 0);
    EXPECT_FALSE(SdpUint(first(wide)).has_value());
    EXPECT_FALSE(SdpUint(first({0x10, 0x05})).has_value());  // signed
}

TEST(SdpElementReader, ShortFormsOfUuids) {
    using namespace tessun::test;
    auto first = [](const Bytes& b) { return *SdpElementReader(b).Next(); };
    EXPECT_EQ(SdpShortUuid(first(Uuid16(0x1101))), 0x1101u);
    // The value needs more than 16 bits; cut down to 16 it would pass for 0x1101.
    EXPECT_EQ(SdpShortUuid(first(Uuid32(0x00011101))), 0x00011101u);
    EXPECT_EQ(SdpShortUuid(first(Uuid128(0x1101))), 0x1101u);
    Bytes offBase = Uuid128(0x1101);
    // The last byte belongs to the fixed tail of the Bluetooth base UUID. With one bit of it
    // flipped there is no short form, although the leading 0x1101 is unchanged.
    offBase.back() ^= 1;
    EXPECT_FALSE(SdpShortUuid(first(offBase)).has_value());
    EXPECT_FALSE(SdpShortUuid(first(Uint16(0x1101))).has_value());
}

}  // namespace
}  // namespace tessun
