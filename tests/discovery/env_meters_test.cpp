/*
 * Checks how the text of TESSUN_METERS becomes paired devices with endpoints, and which device
 * source is chosen from it. ParseMeterList returns the good entries and writes the bad ones to a
 * stream. Building an EnvMeterSource makes its entries known to the EndpointSocketFactory, so the
 * source has to exist before Create or IsSimulated is asked about them. The last test covers the
 * colon-separated address form that BlueZ uses.
 */
#include "platform/env_meters.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/bluez_devices.h"
#include "tests/platform/loopback.h"

namespace tessun {
namespace {

using test::Eventually;
using test::Listener;

TEST(ParseMeterList, KeepsWellFormedEntriesInOrder) {
    std::ostringstream errors;
    // Covers both endpoint kinds, hex digits in either case, and a closing semicolon, which must
    // yield neither an entry nor an error.
    const auto meters = ParseMeterList("AABBCCDDEEFF=tcp:127.0.0.1:5000;0011223344aa=unix:/tmp/m.sock;", errors);
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0].address, 0xAABBCCDDEEFFull);
    EXPECT_EQ(meters[0].endpoint.kind, Endpoint::Kind::Tcp);
    EXPECT_EQ(meters[0].endpoint.port, 5000);
    EXPECT_EQ(meters[1].address, 0x0011223344AAull);
    EXPECT_EQ(meters[1].endpoint.path, "/tmp/m.sock");
    EXPECT_EQ(errors.str(), "");
}

class MalformedEntryTest : public ::testing::TestWithParam<const char*> {};

// The bad entry stands before a good one, so parsing has to go on after the failure. The error
// text must quote the entry as it was written.
TEST_P(MalformedEntryTest, IsReportedAndSkipped) {
    std::ostringstream errors;
    const std::string text = std::string(GetParam()) + ";0011223344AA=tcp:127.0.0.1:5000";
    const auto meters = ParseMeterList(text, errors);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].address, 0x0011223344AAull);
    EXPECT_NE(errors.str().find(GetParam()), std::string::npos) << errors.str();
}

// In order: 11 digits, 13 digits, a letter that is not hex, a space that still makes 12
// characters, an unknown scheme, no port, no endpoint, no address, address zero, a host name in
// place of a numeric address, and a space before the host.
INSTANTIATE_TEST_SUITE_P(Entries, MalformedEntryTest,
                         ::testing::Values("0011223344A=tcp:127.0.0.1:5000", "0011223344AAB=tcp:127.0.0.1:5000",
                                           "0011223344AG=tcp:127.0.0.1:5000", "00112233 4AA=tcp:127.0.0.1:5000",
                                           "AABBCCDDEEFF=udp:127.0.0.1:5000", "AABBCCDDEEFF=tcp:127.0.0.1",
                                           "AABBCCDDEEFF", "=tcp:127.0.0.1:5000", "000000000000=tcp:127.0.0.1:1",
                                           "AABBCCDDEEFF=tcp:example.com:5000", "AABBCCDDEEFF=tcp: 127.0.0.1:5000"));

// Duplicates are matched by value and not by text: AA and aa are the same address, so port 1 stays
// and the second entry is reported.
TEST(ParseMeterList, AnAddressListedTwiceKeepsItsFirstEntry) {
    std::ostringstream errors;
    const auto meters = ParseMeterList("0011223344AA=tcp:127.0.0.1:1;0011223344aa=tcp:127.0.0.1:2", errors);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].endpoint.port, 1);
    EXPECT_FALSE(errors.str().empty());
}

// Goes the whole way from the text to a live TCP connection. StartConnect need not have finished
// on return, so the test polls Writable before it accepts.
TEST(EnvMeterSource, ListsPairedTessunMetersReachedThroughTheirEndpoints) {
    Listener listener = Listener::Tcp();
    EndpointSocketFactory sockets;
    EnvMeterSource source("AABBCCDDEEFF=tcp:127.0.0.1:" + std::to_string(listener.Port()), sockets);
    EXPECT_EQ(source.RadioCount(), 1);
    const auto devices = source.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].address, 0xAABBCCDDEEFFull);
    EXPECT_EQ(devices[0].name, "TESSUN");
    EXPECT_TRUE(devices[0].paired);
    auto socket = sockets.Create(0xAABBCCDDEEFFull);
    ASSERT_TRUE(socket);
    socket->StartConnect();
    EXPECT_TRUE(Eventually([&] { return socket->Writable(); }));
    EXPECT_GE(listener.Accept(), 0);
}

// Only a meter of TESSUN_METERS is a simulated one, which the simulator's test image may go to;
// every other meter is reached over RFCOMM and never is.
TEST(EnvMeterSource, OnlyItsMetersCountAsSimulated) {
    EndpointSocketFactory sockets;
    EnvMeterSource source("AABBCCDDEEFF=tcp:127.0.0.1:5000;0011223344AA=unix:/tmp/m.sock", sockets);
    EXPECT_TRUE(sockets.IsSimulated(0xAABBCCDDEEFFull));
    EXPECT_TRUE(sockets.IsSimulated(0x0011223344AAull));
    EXPECT_FALSE(sockets.IsSimulated(0x0011223344ABull)) << "a paired meter over RFCOMM";
    Endpoint rfcomm;
    rfcomm.kind = Endpoint::Kind::Rfcomm;
    rfcomm.address = 0x0011223344ACull;
    sockets.Register(rfcomm.address, rfcomm);
    EXPECT_FALSE(sockets.IsSimulated(rfcomm.address)) << "registered, but over RFCOMM";
}

// An empty variable must act like a missing one. The variable belongs to the whole process, so the
// closing unsetenv also keeps it from later tests.
TEST(CreatePairedDeviceSource, UsesTheVariableOnlyWhenItIsNotEmpty) {
    EndpointSocketFactory sockets;
    ::setenv("TESSUN_METERS", "AABBCCDDEEFF=tcp:127.0.0.1:5000", 1);
    // The temporary owner lives until the end of this statement, so the cast pointer is compared
    // with null before the source is destroyed.
    EXPECT_NE(dynamic_cast<EnvMeterSource*>(CreatePairedDeviceSource(sockets).get()), nullptr);
    ::setenv("TESSUN_METERS", "", 1);
    EXPECT_NE(dynamic_cast<BluezDeviceSource*>(CreatePairedDeviceSource(sockets).get()), nullptr);
    ::unsetenv("TESSUN_METERS");
    EXPECT_NE(dynamic_cast<BluezDeviceSource*>(CreatePairedDeviceSource(sockets).get()), nullptr);
}

TEST(ParseBluetoothAddress, ReadsBlueZAddressTexts) {
    EXPECT_EQ(ParseBluetoothAddress(QStringLiteral("00:11:22:33:44:AA")), 0x0011223344AAull);
    EXPECT_EQ(ParseBluetoothAddress(QStringLiteral("a0:b1:c2:d3:e4:f5")), 0xA0B1C2D3E4F5ull);
    // Besides wrong group counts and separators, these catch lenient number parsing: "+A" has two
    // characters and would read as 10. Ł is U+0141, whose low byte 0x41 is the letter A, so
    // cutting characters to eight bits would accept it.
    for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:AA:BB", "00:11:22:33:44:A", "00:11:22:33:44:+A",
                            "00-11-22-33-44-AA", "00:11:22:33:44:GG", "00:11:22:33:44:ＡＡ", "00:11:22:33:44:ŁŁ",
                            "00:11:22:33:44:Ł", "00:11:22:33:44:ÀÁ"})
        EXPECT_FALSE(ParseBluetoothAddress(QString::fromUtf8(bad)).has_value()) << bad;
}

}  // namespace
}  // namespace tessun
