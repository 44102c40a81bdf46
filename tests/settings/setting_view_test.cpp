// What the settings page shows for a meter: the update button, the progress bar, the version
// text, and the numbers and names it accepts.
#include <gtest/gtest.h>

#include <vector>

#include "settings/setting_view.h"

namespace tessun {
namespace {

// An image of the maker's form.
struct ValidImage : FirmwareImage {
    // The buffer is zero apart from its last four bytes, so changing one of those is enough to
    // turn it into an image that is not accepted.
    ValidImage() : bytes(kFirmwareImageSize) {
        const uint8_t trailer[] = {0x55, 0xAA, 0x55, 0xAA};
        std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 4);
    }
    // The span points into the vector, so the image must outlive the meters that reach it through
    // their ports; the tests declare it first for that reason.
    std::span<const uint8_t> Bytes() const override { return bytes; }
    std::vector<uint8_t> bytes;
};

// A connected, stopped meter at 01.00 as the link leaves it.
void Known(CTessun& m) {
    m.connected = 1;
    m.mode = 0;
    m.versionMajor = 1;
    m.versionMinor = 0;
    // Two values describe measuring: here -1 stands for a state not known, while the image word
    // below holds 1 for a running measurement. The cases change them separately.
    m.measureState = 0;
    m.requestFlags = 0;
    m.image[kHeaderWord] = 1;
    m.image[kMeasuringState] = 0;
}

// prepare runs after Known(), so a row states only how its meter differs from a connected, stopped
// one at 01.00. It is a plain function pointer, so the lambdas cannot capture anything.
struct ButtonCase {
    const char* what;
    void (*prepare)(CTessun&);
    bool shown, enabled, progress;
};

// The last three columns are shown, enabled and progress. Both a newer and an older version than
// 01.00 hide the button. A running update keeps it visible but disabled and adds the bar, while a
// marker check alone disables it without a bar.
const ButtonCase kButtonCases[] = {
    {"01.00, stopped", [](CTessun&) {}, true, true, false},
    {"01.01", [](CTessun& m) { m.versionMinor = 1; }, false, false, false},
    {"00.09", [](CTessun& m) { m.versionMajor = 0; m.versionMinor = 9; }, false, false, false},
    {"measuring", [](CTessun& m) { m.image[kMeasuringState] = 1; }, false, false, false},
    {"state not known", [](CTessun& m) { m.measureState = -1; }, false, false, false},
    {"not connected", [](CTessun& m) { m.connected = 0; }, false, false, false},
    {"update running", [](CTessun& m) { m.updateFlags = UpdSendBlocks | UpdFinish; }, true, false, true},
    {"update starting", [](CTessun& m) { m.updateFlags = UpdEnter | UpdErase; }, true, false, true},
    {"only a marker check", [](CTessun& m) { m.updateFlags = UpdCheckFlash; }, true, false, false},
};

TEST(UpdateButton, FollowsTheMeterAndItsUpdate) {
    ValidImage image;
    LinkPorts ports;
    ports.firmware = &image;
    for (const ButtonCase& c : kButtonCases) {
        // A new meter for each row keeps the flags of one case out of the next.
        CTessun meter(&ports);
        Known(meter);
        c.prepare(meter);
        const FirmwareControls f = ComputeMeterControls(&meter).firmware;
        EXPECT_EQ(f.buttonShown, c.shown) << c.what;
        EXPECT_EQ(f.buttonEnabled, c.enabled) << c.what;
        EXPECT_EQ(f.progressShown, c.progress) << c.what;
    }
}

TEST(UpdateButton, IsNotOfferedWithoutAnImage) {
    ValidImage image;
    // The size stays right and only the last byte changes, so it is the trailer check that must
    // refuse this image.
    image.bytes.back() = 0;  // not the maker's trailer
    LinkPorts ports;
    ports.firmware = &image;
    CTessun meter(&ports);
    Known(meter);
    EXPECT_FALSE(ComputeMeterControls(&meter).firmware.buttonShown);
    // A meter built without ports has nowhere to get an image from, and asking for its controls
    // must still work.
    CTessun withoutPort;
    Known(withoutPort);
    EXPECT_FALSE(ComputeMeterControls(&withoutPort).firmware.buttonShown);
}

TEST(MeterControls, NothingSelectedLeavesEverythingOff) {
    // A null meter means that no row is selected, so the function has to accept it and return
    // everything off.
    const MeterControls c = ComputeMeterControls(nullptr);
    EXPECT_FALSE(c.selected);
    EXPECT_FALSE(c.nameEnabled);
    EXPECT_FALSE(c.pictureEnabled);
    EXPECT_FALSE(c.firmware.buttonShown);
    EXPECT_FALSE(c.firmware.progressShown);
    EXPECT_TRUE(c.versionText.empty());
}

TEST(MeterControls, NameIsEditableOnceTheStateIsKnown) {
    CTessun meter;
    Known(meter);
    EXPECT_TRUE(ComputeMeterControls(&meter).nameEnabled);
    meter.image[kMeasuringState] = 1;
    EXPECT_TRUE(ComputeMeterControls(&meter).nameEnabled) << "a measuring meter can be renamed";
    // The meter is still connected and measuring as in the check before; the pending start request
    // alone must lock the name.
    meter.requestFlags = ReqStart;
    EXPECT_FALSE(ComputeMeterControls(&meter).nameEnabled);
    meter.requestFlags = 0;
    meter.connected = 0;
    EXPECT_FALSE(ComputeMeterControls(&meter).nameEnabled);
    // The meter is disconnected by now, which locks the name but not the picture.
    EXPECT_TRUE(ComputeMeterControls(&meter).pictureEnabled);
}

struct ProgressCase {
    int32_t offset;
    uint32_t flags;
    // An empty value means that there is no bar to show at all, which is not the same as a bar at
    // 0.
    std::optional<int> position;
};

TEST(ProgressPosition, FollowsTheOffsetThenTheLastSteps) {
    // Up to 22640 the position is the offset itself, even with UpdFinish set. At 22644 the flags
    // decide: UpdFinish gives 24454, UpdLeave alone gives 27172, and with both set UpdFinish wins,
    // so the bar does not jump ahead. UpdCheckFlash alone gives no bar.
    const ProgressCase cases[] = {
        {0, UpdEnter | UpdErase, 0},
        {8000, UpdSendBlocks | UpdFinish, 8000},
        {22640, UpdFinish, 22640},  // the bar stands at the last piece until the update ends
        {22644, UpdFinish, 24454},
        {22644, UpdLeave, 27172},
        {22644, UpdFinish | UpdLeave, 24454},
        {22644, UpdCheckFlash, std::nullopt},
    };
    for (const ProgressCase& c : cases) {
        CTessun meter;
        meter.firmwareOffset = c.offset;
        meter.updateFlags = c.flags;
        EXPECT_EQ(ProgressPosition(meter), c.position) << c.offset << " " << c.flags;
    }
}

struct VersionCase {
    int32_t mode, major, minor;
    const char* text;
};

TEST(VersionText, TwoHexDigitsEachInNormalModeOnly) {
    // Digits are padded and in capitals, so 0 and 9 give "00.09" and 0x1A and 0xFF give "1A.FF". A
    // mode other than 0, or a negative half, gives an empty text instead of a partial one.
    const VersionCase cases[] = {
        {0, 1, 0, "01.00"}, {0, 0, 9, "00.09"}, {0, 0x1A, 0xFF, "1A.FF"},
        {1, 1, 0, ""},      {-1, 1, 0, ""},     {0, -1, 0, ""}, {0, 1, -1, ""},
    };
    for (const VersionCase& c : cases) {
        CTessun meter;
        meter.mode = c.mode;
        meter.versionMajor = c.major;
        meter.versionMinor = c.minor;
        EXPECT_EQ(VersionText(meter), c.text) << c.mode << " " << c.major << " " << c.minor;
    }
}

struct NumberCase {
    const char* text;
    std::optional<uint32_t> value;
};

TEST(EditNumber, ReadsLeadingDigitsThatFit32Bits) {
    // Leading blanks are skipped and reading stops at the first other character, so "12abc" gives
    // 12. 4294967295 is the largest value that fits; one more must give nothing rather than wrap
    // to 0. The twenty-digit number is too large even for 64 bits, so a wider sum must not wrap
    // either.
    const NumberCase cases[] = {
        {"", std::nullopt},         {"abc", std::nullopt},       {"25", 25u},
        {"0", 0u},                  {" 7", 7u},                  {"12abc", 12u},
        {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(ParseEditNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(NameLength, CountsUtf16Units) {
    // The limit is 40 units. This character takes three bytes in UTF-8 but one unit here, so forty
    // of them pass although they are 120 bytes.
    EXPECT_FALSE(NameTooLong(QString(40, QChar(u'居'))));
    EXPECT_TRUE(NameTooLong(QString(41, QChar(u'居'))));
    EXPECT_FALSE(NameTooLong(QString()));
    // A character outside the basic plane takes two units.
    EXPECT_TRUE(NameTooLong(QString(39, QChar(u'a')) + QString::fromUtf8("😀")));
    // 38 letters and the pair make exactly 40 units, while 39 letters and the pair make 41.
    EXPECT_FALSE(NameTooLong(QString(38, QChar(u'a')) + QString::fromUtf8("😀")));
}

}  // namespace
}  // namespace tessun
