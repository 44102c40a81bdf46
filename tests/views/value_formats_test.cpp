// The real-time panel's number formats at every threshold and its unit texts.
#include <gtest/gtest.h>

#include "views/page_state.h"
#include "tests/views/records.h"
#include "views/value_formats.h"

namespace tessun {
namespace {

// Pins the texts of the real-time panel, first one formatter at a time through tables of input and
// expected text, then all seven together through PanelTexts. The tables sit on both sides of each
// threshold, where the number of decimals or the unit changes. PanelTest builds a measuring meter
// by filling both its mirrored image and its live fields, and the last test switches single
// conditions off to get bare units.
struct PowerCase {
    int32_t milliwatts;
    const char* text;
};

// The format is picked from the unrounded milliwatts: 9999 is below 10000, so it keeps two
// decimals and prints 10.00W, while 10000 prints 10.0W. From 100000 on the fraction is cut, not
// rounded, so 100999 gives 100W.
TEST(PanelFormats, PowerThresholdsTestTheIntegerAndRoundInTheFormat) {
    const PowerCase cases[] = {
        {0, "0.00W"},        {9994, "9.99W"},   {9999, "10.00W"},  {10000, "10.0W"},    {99999, "100.0W"},
        {100000, "100W"},    {100999, "100W"},  {1500000, "1500W"}, {-250, "-0.25W"},
    };
    for (const auto& c : cases) EXPECT_EQ(PowerText(c.milliwatts), c.text) << c.milliwatts;
}

TEST(PanelFormats, Voltage) { EXPECT_EQ(VoltageText(100.26), "100.3V"); }

struct EnergyCase {
    uint64_t milliwattHours;
    const char* text;
};

// Same steps as for power, repeated after the change to kWh at 1000000. The last input exceeds 32
// bits and its fraction is cut.
TEST(PanelFormats, EnergyFromWattHoursToKilowattHours) {
    const EnergyCase cases[] = {
        {0, "0.00Wh"},          {9999, "10.00Wh"},       {10000, "10.0Wh"},          {99999, "100.0Wh"},
        {100000, "100Wh"},      {999999, "999Wh"},       {1000000, "1.00kWh"},       {9999999, "10.00kWh"},
        {10000000, "10.0kWh"},  {99999999, "100.0kWh"},  {100000000, "100kWh"},      {91625968981ULL, "91625kWh"},
    };
    for (const auto& c : cases) EXPECT_EQ(EnergyText(c.milliwattHours), c.text) << c.milliwattHours;
}

struct ChargeCase {
    // Yen per kilowatt-hour: 25 times 40000 mWh is exactly 1 yen.
    uint32_t price;
    uint64_t milliwattHours;
    const char* text;
};

// The unit is also chosen before rounding: 39996 mWh costs 0.9999 yen, which stays in sen and
// prints as 100.0銭. A price of 0 stays at 0.00銭 whatever the energy.
TEST(PanelFormats, ChargeInSenBelowOneYen) {
    const ChargeCase cases[] = {
        {25, 0, "0.00銭"},          {25, 3996, "9.99銭"},      {25, 4000, "10.0銭"},    {25, 39960, "99.9銭"},     {25, 39996, "100.0銭"},
        {25, 40000, "1.00円"},      {25, 399996, "10.00円"},  {25, 400000, "10.0円"},  {25, 3999996, "100.0円"},
        {25, 4000000, "100円"},     {25, 400000000, "10000円"}, {0, 123456789, "0.00銭"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChargeText(c.price, c.milliwattHours), c.text) << c.milliwattHours;
}

struct PrefixedCase {
    double thousandths;
    const char* text;
};

// Inputs are doubles, yet whole numbers are still cut: 999.9 gives 999mA. Kilo is the largest
// prefix, so 5e10 prints as 50000kA.
TEST(PanelFormats, PrefixedValuesFromMilliToKilo) {
    const PrefixedCase cases[] = {
        {0, "0.00mA"},          {9.996, "10.00mA"},     {10, "10.0mA"},         {99.99, "100.0mA"},
        {100, "100mA"},         {523.4, "523mA"},       {999.9, "999mA"},       {1000, "1.00A"},
        {1234.5, "1.23A"},      {9999.9, "10.00A"},     {10000, "10.0A"},       {99999, "100.0A"},
        {100000, "100A"},       {999999, "999A"},       {1000000, "1.00kA"},    {9999999, "10.00kA"},
        {10000000, "10.0kA"},   {99999999, "100.0kA"},  {100000000, "100kA"},   {5e10, "50000kA"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrefixedText(c.thousandths, "A"), c.text) << c.thousandths;
}

TEST(PanelFormats, Co2FromTheFactorInGramsPerKilowattHour) {
    EXPECT_EQ(Co2Text(550, 0), "0.00mg");
    EXPECT_EQ(Co2Text(0, 1000000), "0.00mg");
    EXPECT_EQ(Co2Text(550, 22727), "12.5g");     // 12.499 g
    EXPECT_EQ(Co2Text(500, 4000000), "2.00kg");
}

struct ElapsedCase {
    int64_t seconds;
    const char* text;
};

// Seconds are dropped, and hours keep two digits once days are shown, even at zero. Negative spans
// print the minute part alone: -90060 is minus one day, one hour and one minute, and gives -1分.
TEST(PanelFormats, ElapsedTimeShowsDaysHoursAndMinutesOnly) {
    const ElapsedCase cases[] = {
        {0, "00分"},          {59, "00分"},              {60, "01分"},              {3599, "59分"},
        {3600, "01時間00分"}, {86399, "23時間59分"},     {86400, "1日00時間00分"},  {90061, "1日01時間01分"},
        {40 * 86400, "40日00時間00分"},                  {-300, "-5分"},            {-90060, "-1分"},
    };
    for (const auto& c : cases) EXPECT_EQ(ElapsedText(c.seconds), c.text) << c.seconds;
}

// A connected meter whose mirrored header says it measures, started an hour before the clock.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports.clock = &clock;
        meter.ports = &ports;
        meter.connected = 1;
        meter.image[kHeaderWord] = 1;
        meter.image[kMeasuringState] = 1;
        meter.measureState = 1;
        const std::tm start = LocalTime(clock.Now() - 3600);
        // Seconds come first, the month counts from 1 and the year from 2000, so 2015 is stored as
        // 15.
        const uint8_t stamp[6] = {static_cast<uint8_t>(start.tm_sec),  static_cast<uint8_t>(start.tm_min),
                                  static_cast<uint8_t>(start.tm_hour), static_cast<uint8_t>(start.tm_mday),
                                  static_cast<uint8_t>(start.tm_mon + 1), static_cast<uint8_t>(start.tm_year - 100)};
        std::copy(std::begin(stamp), std::end(stamp), meter.image.begin() + kStartTime);
        // Twelve counts make one mWh; the counter is stored as five bytes, lowest first.
        const uint64_t counter = 14814780;  // 1234565 mWh
        for (int i = 0; i < 5; ++i) meter.image[kEnergyCounter + i] = static_cast<uint8_t>(counter >> (8 * i));
        meter.mode = 0;
        meter.versionMajor = 1;
        meter.versionMinor = 0;
        meter.requestFlags = 0;
        meter.power = 123456;
        meter.voltage = 101.04;
        meter.current = 1234.5;
    }
    // The meter points to ports and ports to the clock, so this order destroys each user before
    // what it points to.
    test::TestClock clock{testing::Local(2015, 3, 1, 12, 0, 0)};
    LinkPorts ports;
    CTessun meter;
};

TEST_F(PanelTest, ReadingsWhileMeasuring) {
    const auto texts = PanelTexts(&meter, 25, 550);
    // Charge and CO2 derive from the counter's 1234565 mWh: times 25 is 30.86 yen, times 550 is
    // 679.01 g.
    const std::array<std::string, 7> expected = {"123W", "101.0V", "1.23A", "1.23kWh", "30.9円", "679g", "01時間00分"};
    EXPECT_EQ(texts, expected);
}

TEST_F(PanelTest, UnitTextsWhenNotMeasuringNotConnectedOrNoMeter) {
    const std::array<std::string, 7> units = {"W", "V", "A", "Wh", "円", "g", ""};
    EXPECT_EQ(PanelTexts(nullptr, 25, 550), units);
    meter.image[kMeasuringState] = 0;
    meter.measureState = 0;
    EXPECT_EQ(PanelTexts(&meter, 25, 550), units);
    // Measuring is restored first, so that the lost connection alone accounts for the bare units.
    meter.image[kMeasuringState] = 1;
    meter.measureState = 1;
    meter.connected = 0;
    EXPECT_EQ(PanelTexts(&meter, 25, 550), units);
}

}  // namespace
}  // namespace tessun
