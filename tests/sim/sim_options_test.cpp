// The command line of tessun-sim.
#include <gtest/gtest.h>

#include "sim/options.h"

namespace tessun::simtest {
namespace {

using sim::ParseOptions;

// Covers each option at least once in a single command line, with a different value for each rate
// so that two swapped fields would show.
TEST(SimOptions, ReadsEveryOption) {
    const auto parsed = ParseOptions({"tcp:127.0.0.1:0", "unix:/tmp/m2", "--history-days", "40", "--measuring",
                                      "--firmware", "1.0A", "--update-version", "02.00", "--name", "居間",
                                      "--seed", "99", "--address", "0011223344AA", "--drop-rate", "0.1",
                                      "--bad-crc-rate", "0.2", "--split-rate", "0.3", "--merge-rate", "0.04",
                                      "--status-rate", "0.05", "--close-rate", "0.006", "--update-mode",
                                      "--answer-delay", "1500", "--silent-after", "30"});
    // Stops here on a refused command line, since the next line dereferences the options, and
    // prints the parser's own message.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const sim::SimOptions& o = *parsed.options;
    ASSERT_EQ(o.endpoints.size(), 2u);
    EXPECT_EQ(o.endpoints[0].Text(), "tcp:127.0.0.1:0");
    EXPECT_EQ(o.endpoints[1].Text(), "unix:/tmp/m2");
    EXPECT_EQ(o.meter.historyDays, 40);
    EXPECT_TRUE(o.meter.measuring);
    EXPECT_TRUE(o.meter.updateMode);
    // Both halves of a version are read as hexadecimal, with or without a leading zero: "1.0A"
    // gives major 1 and minor 10, and "02.00" gives major 2.
    EXPECT_EQ(o.meter.versionMajor, 0x01);
    EXPECT_EQ(o.meter.versionMinor, 0x0A);
    EXPECT_EQ(o.meter.updatedMajor, 0x02);
    EXPECT_EQ(o.meter.name, "居間");
    EXPECT_DOUBLE_EQ(o.faults.drop, 0.1);
    EXPECT_DOUBLE_EQ(o.faults.badChecksum, 0.2);
    EXPECT_DOUBLE_EQ(o.faults.split, 0.3);
    EXPECT_DOUBLE_EQ(o.faults.merge, 0.04);
    EXPECT_DOUBLE_EQ(o.faults.status, 0.05);
    EXPECT_DOUBLE_EQ(o.faults.close, 0.006);
    EXPECT_EQ(o.answerDelayMs, 1500);
    EXPECT_EQ(o.silentAfterSeconds, 30);
    // MeterFor derives the meter of one endpoint from the shared options by adding the endpoint's
    // index. Index 1 turns address 0011223344AA into 0011223344AB and seed 99 into 100, so two
    // meters differ in both.
    const sim::MeterConfig second = sim::MeterFor(o, 1);
    EXPECT_EQ(sim::AddressText(sim::MeterFor(o, 0).address), "0011223344AA");
    EXPECT_EQ(sim::AddressText(second.address), "0011223344AB");
    EXPECT_EQ(second.seed, 100u);
}

// One endpoint is the least a command line can hold; everything else must then fall back to the
// values below.
TEST(SimOptions, Defaults) {
    const auto parsed = ParseOptions({"tcp:localhost:5000"});
    ASSERT_TRUE(parsed.options);
    const sim::MeterConfig m = sim::MeterFor(*parsed.options, 0);
    EXPECT_EQ(m.versionMajor, 1);
    EXPECT_EQ(m.versionMinor, 0);
    EXPECT_EQ(m.historyDays, 0);
    EXPECT_FALSE(m.measuring);
    EXPECT_TRUE(m.name.empty());
    EXPECT_EQ(sim::AddressText(m.address), "025453000001");
    EXPECT_EQ(parsed.options->endpoints[0].port, 5000);
    EXPECT_EQ(parsed.options->answerDelayMs, 0);
    // Unset is -1 and not 0, so it stays distinct from a silence asked for after 0 seconds.
    EXPECT_EQ(parsed.options->silentAfterSeconds, -1);
}

// Meters count up from the first address: the last one of the range is the last address there
// is, and a range that would run past it (and wrap to the empty address 0) is refused.
TEST(SimOptions, AddressesCountUpWithoutWrapping) {
    // Two endpoints need two addresses: FFFFFFFFFFFE for index 0 and FFFFFFFFFFFF for index 1,
    // which just fits.
    const auto last = ParseOptions({"tcp:127.0.0.1:0", "tcp:127.0.0.1:0", "--address", "FFFFFFFFFFFE"});
    ASSERT_TRUE(last.options) << last.error;
    EXPECT_EQ(sim::AddressText(sim::MeterFor(*last.options, 1).address), "FFFFFFFFFFFF");
    const auto single = ParseOptions({"tcp:127.0.0.1:0", "--address", "FFFFFFFFFFFF"});
    EXPECT_TRUE(single.options) << single.error;
    // The same start address that is fine for one meter is refused for two, so the check has to
    // count endpoints and not look at the address alone.
    const auto past = ParseOptions({"tcp:127.0.0.1:0", "tcp:127.0.0.1:0", "--address", "FFFFFFFFFFFF"});
    EXPECT_FALSE(past.options);
    EXPECT_NE(past.error.find("FFFFFFFFFFFF"), std::string::npos) << past.error;
}

TEST(SimOptions, RefusesMalformedCommandLines) {
    // Each row breaks one rule: no endpoint, a port missing or above 65535, an empty host or path,
    // an unknown scheme or option, a missing value, a negative number, a version part that is
    // absent, not hexadecimal or longer than two digits, a rate above 1, an address that is not
    // twelve digits or is zero.
    const std::vector<std::vector<std::string>> bad{
        {},
        {"--measuring"},
        {"tcp:127.0.0.1"},
        {"tcp:127.0.0.1:70000"},
        {"tcp::5"},
        {"unix:"},
        {"udp:1.2.3.4:5"},
        {"tcp:127.0.0.1:0", "--history-days"},
        {"tcp:127.0.0.1:0", "--history-days", "-1"},
        {"tcp:127.0.0.1:0", "--firmware", "1"},
        {"tcp:127.0.0.1:0", "--firmware", "1.GG"},
        {"tcp:127.0.0.1:0", "--firmware", "100.0"},
        {"tcp:127.0.0.1:0", "--drop-rate", "1.5"},
        {"tcp:127.0.0.1:0", "--drop-rate", "x"},
        {"tcp:127.0.0.1:0", "--address", "123"},
        {"tcp:127.0.0.1:0", "--address", "000000000000"},
        {"tcp:127.0.0.1:0", "--answer-delay", "-5"},
        {"tcp:127.0.0.1:0", "--silent-after", "soon"},
        {"tcp:127.0.0.1:0", "--frobnicate"},
    };
    for (const auto& args : bad) {
        const auto parsed = ParseOptions(args);
        // The last argument names the failing row; the empty row needs its own text because back()
        // on an empty vector is undefined.
        EXPECT_FALSE(parsed.options) << (args.empty() ? "(none)" : args.back());
        EXPECT_FALSE(parsed.error.empty());
    }
}

}  // namespace
}  // namespace tessun::simtest
