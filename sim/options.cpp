/*
 * Turns the argument list into one SimOptions by looking each argument up in two tables: flags
 * that stand alone, and options that consume the argument after them. What matches neither table
 * and has no leading "--" must be an endpoint. Parsing stops at the first error and returns its
 * text instead of options; checks that need the whole command line run after the loop. MeterFor
 * later derives each meter's configuration from the shared one.
 */
#include "sim/options.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

namespace tessun::sim {

const char* const kUsage =
    "usage: tessun-sim [options] ENDPOINT...\n"
    "  ENDPOINT               tcp:HOST:PORT (port 0 picks a free one) or unix:PATH; one meter each\n"
    "  --history-days N       N days of records measured before now (default 0)\n"
    "  --measuring            the meter measures from the start\n"
    "  --firmware MAJOR.MINOR firmware version, hexadecimal digits (default 01.00)\n"
    "  --update-version MAJOR.MINOR  the version a completed update installs (default 01.01)\n"
    "  --update-mode          start in firmware-update mode with a blank program area\n"
    "  --name TEXT            the name stored on the meter (default: none)\n"
    "  --address ADDRESSTEXT  twelve hexadecimal digits of the first meter (default 025453000001);\n"
    "                         further meters count up from it\n"
    "  --seed N               seed of the power profile and the fault draws (default 1)\n"
    "  --drop-rate P          share of answers lost (0..1)\n"
    "  --bad-crc-rate P       share of answers with a wrong checksum\n"
    "  --split-rate P         share of answers split over several reads\n"
    "  --merge-rate P         share of answers sent together with the next one\n"
    "  --status-rate P        share of requests refused with a non-zero status\n"
    "  --close-rate P         share of requests at which the meter closes the link\n"
    "  --answer-delay MS      every answer is held back MS milliseconds (a slow meter)\n"
    "  --silent-after S       each link goes silent S seconds after it opened: requests are\n"
    "                         taken but never answered, the link stays open (a hung meter)\n"
    "  --help                 this text\n";

namespace {

// The largest number that twelve hexadecimal digits can hold, 48 bits.
constexpr uint64_t kLastAddress = 0xFFFFFFFFFFFFull;

// Succeeds only if the whole text is one number within max. from_chars skips no spaces and accepts
// neither a sign here nor a 0x prefix, and comparing end with the end of the text refuses trailing
// characters such as "12x". out is written only on success, so a default survives a failed parse.
bool ParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& out) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) return false;
    out = value;
    return true;
}

// The range test is written as a negated "inside" test because from_chars also reads "nan": every
// comparison with NaN is false, so it is refused here, while "value < 0 || value > 1" would let it
// through.
bool ParseRate(const std::string& text, double& out) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 1)) {
        return false;
    }
    out = value;
    return true;
}

// "MAJOR.MINOR", each one or two hexadecimal digits.
bool ParseVersion(const std::string& text, uint8_t& major, uint8_t& minor) {
    const size_t dot = text.find('.');
    uint64_t a = 0;
    uint64_t b = 0;
    // The length limits cover the major part fully, but an empty minor part ("1.") passes them and
    // is refused by ParseUnsigned. Digits are read as hexadecimal, so "1.10" gives major 1 and
    // minor 16.
    if (dot == std::string::npos || dot == 0 || dot > 2 || text.size() - dot - 1 > 2 ||
        !ParseUnsigned(text.substr(0, dot), 16, 0xFF, a) || !ParseUnsigned(text.substr(dot + 1), 16, 0xFF, b)) {
        return false;
    }
    major = static_cast<uint8_t>(a);
    minor = static_cast<uint8_t>(b);
    return true;
}

using ValueOption = std::function<bool(SimOptions&, const std::string&)>;

// The table is built at the first call and shared by later ones. Returning a reference matters:
// ParseOptions compares an iterator from one call with end() from another, which is valid only for
// the same map.
const std::map<std::string, ValueOption>& ValueOptions() {
    static const std::map<std::string, ValueOption> table{
        {"--history-days", [](SimOptions& o, const std::string& v) {
             uint64_t days = 0;
             // The upper bound also keeps the cast to int below from overflowing.
             if (!ParseUnsigned(v, 10, 3650, days)) return false;
             o.meter.historyDays = static_cast<int>(days);
             return true;
         }},
        {"--firmware", [](SimOptions& o, const std::string& v) {
             return ParseVersion(v, o.meter.versionMajor, o.meter.versionMinor);
         }},
        {"--update-version", [](SimOptions& o, const std::string& v) {
             return ParseVersion(v, o.meter.updatedMajor, o.meter.updatedMinor);
         }},
        {"--name", [](SimOptions& o, const std::string& v) {
             o.meter.name = v;
             return true;
         }},
        {"--address", [](SimOptions& o, const std::string& v) {
             // The size test demands leading zeros, since ParseUnsigned alone would accept fewer
             // digits. Address zero is refused after it has already been stored; that does no
             // harm, as a false result makes ParseOptions discard the options.
             return v.size() == 12 && ParseUnsigned(v, 16, 0xFFFFFFFFFFFFull, o.meter.address) && o.meter.address != 0;
         }},
        {"--seed", [](SimOptions& o, const std::string& v) { return ParseUnsigned(v, 10, UINT64_MAX, o.meter.seed); }},
        {"--drop-rate", [](SimOptions& o, const std::string& v) { return ParseRate(v, o.faults.drop); }},
        {"--bad-crc-rate", [](SimOptions& o, const std::string& v) { return ParseRate(v, o.faults.badChecksum); }},
        {"--split-rate", [](SimOptions& o, const std::string& v) { return ParseRate(v, o.faults.split); }},
        {"--merge-rate", [](SimOptions& o, const std::string& v) { return ParseRate(v, o.faults.merge); }},
        {"--status-rate", [](SimOptions& o, const std::string& v) { return ParseRate(v, o.faults.status); }},
        {"--close-rate", [](SimOptions& o, const std::string& v) { return ParseRate(v, o.faults.close); }},
        {"--answer-delay", [](SimOptions& o, const std::string& v) {
             uint64_t ms = 0;
             if (!ParseUnsigned(v, 10, 60'000, ms)) return false;
             o.answerDelayMs = static_cast<int64_t>(ms);
             return true;
         }},
        {"--silent-after", [](SimOptions& o, const std::string& v) {
             uint64_t seconds = 0;
             // Zero is accepted and stays distinct from the default of -1.
             if (!ParseUnsigned(v, 10, 86'400, seconds)) return false;
             o.silentAfterSeconds = static_cast<int64_t>(seconds);
             return true;
         }},
    };
    return table;
}

const std::map<std::string, std::function<void(SimOptions&)>>& FlagOptions() {
    static const std::map<std::string, std::function<void(SimOptions&)>> table{
        {"--measuring", [](SimOptions& o) { o.meter.measuring = true; }},
        {"--update-mode", [](SimOptions& o) { o.meter.updateMode = true; }},
        {"--help", [](SimOptions& o) { o.help = true; }},
    };
    return table;
}

}  // namespace

// Options and endpoints may come in any order, and a repeated option overwrites its earlier value.
// --help does not end the parsing, so a bad argument elsewhere still yields an error.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    SimOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto flag = FlagOptions().find(arg); flag != FlagOptions().end()) {
            flag->second(options);
        } else if (const auto value = ValueOptions().find(arg); value != ValueOptions().end()) {
            if (i + 1 >= args.size()) return {std::nullopt, arg + " needs a value"};
            // The increment consumes the value, so the loop never treats it as an argument of its
            // own. It is taken even if it starts with "--": "--name --help" stores the name
            // "--help". arg still refers to the option itself, which the message needs.
            if (!value->second(options, args[++i])) return {std::nullopt, "bad value for " + arg + ": " + args[i]};
        } else if (arg.rfind("--", 0) == 0) {
            // Checked before the endpoint branch, so that a mistyped option is reported as an
            // option and not as a bad endpoint.
            return {std::nullopt, "unknown option " + arg};
        } else if (const auto endpoint = ParseListenEndpoint(arg)) {
            options.endpoints.push_back(*endpoint);
        } else {
            return {std::nullopt, "bad endpoint " + arg + " (tcp:HOST:PORT or unix:PATH)"};
        }
    }
    if (options.endpoints.empty() && !options.help) return {std::nullopt, "no endpoint given"};
    // Meters count up from the first address; none may run past the last one (or wrap to 0).
    if (!options.endpoints.empty() && options.meter.address + (options.endpoints.size() - 1) > kLastAddress) {
        // With address FFFFFFFFFFFF and two endpoints the sum is 1000000000000 hexadecimal, one
        // past the limit. The emptiness test has to come first, because size() - 1 would wrap for
        // an empty list.
        return {std::nullopt, "--address " + AddressText(options.meter.address) + " leaves no address for meter " +
                                  std::to_string(options.endpoints.size())};
    }
    return {options, {}};
}

// Address and seed differ from meter to meter; the other settings, the name included, are the same
// for all. The index must be below the number of endpoints, since ParseOptions checked the address
// range only that far.
MeterConfig MeterFor(const SimOptions& options, size_t index) {
    MeterConfig config = options.meter;
    config.address = options.meter.address + index;
    config.seed = options.meter.seed + index;
    return config;
}

// The mask keeps the number within twelve digits, which with the terminating null fill the 13-byte
// buffer exactly.
std::string AddressText(uint64_t address) {
    char text[13];
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFull));
    return text;
}

}  // namespace tessun::sim
