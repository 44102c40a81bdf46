/*
 * Checks the table that gives a text for a numeric id, read as a C string through LoadString and
 * as a QString through LoadQString. One group compares exact texts, one asks that messages are not
 * empty, and the last keeps two similar firmware notices apart.
 */
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "meterlink/tessun.h"

namespace tessun {
namespace {

struct TextCase {
    int id;
    const char* text;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.id; }
};

class StringTableTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringTableTest, HoldsTheTextOfEachId) {
    EXPECT_STREQ(LoadString(GetParam().id), GetParam().text);
    // Both functions are held against the same UTF-8 literal, so the QString must have been
    // decoded as UTF-8.
    EXPECT_EQ(LoadQString(GetParam().id), QString::fromUtf8(GetParam().text));
}

// The ids 0, 162, 174, -1 and 99999 have no text and must give an empty string; a null pointer
// would fail the comparison with "".
INSTANTIATE_TEST_SUITE_P(
    Ids, StringTableTest,
    ::testing::Values(TextCase{kStringTabSettings, " 設定"}, TextCase{kStringTabRealTime, " リアルタイム"},
                      TextCase{kStringTotal, "合計:"},
                      TextCase{kStringNoMeterFound, "デバイスが見つかりません。\nデバイスの追加とペアリングが行われているか確認してください。"},
                      TextCase{kStringMenuSettings, "設定"}, TextCase{kStringAppTitle, "Velmor Tessun"},
                      TextCase{kStringMenuExit, "終了"}, TextCase{0, ""}, TextCase{162, ""}, TextCase{174, ""},
                      TextCase{-1, ""}, TextCase{99999, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
        // GoogleTest allows no minus sign in a test name, so -1 becomes "minus1".
        return info.param.id < 0 ? "minus" + std::to_string(-info.param.id) : "id" + std::to_string(info.param.id);
    });

TEST(StringTable, EveryMessageOfTheMeterLinkAndTheWindowsIsPresent) {
    for (int id : {kStringGettingInfo, kStringUpdating, kStringMeasuring, kStringConnect, kStringDisconnect,
                   kStringStartMeasuring, kStringStopMeasuring, kStringHourCsvSavedAskOpen,
                   kStringDayCsvSavedAskOpen, kStringAskEraseBeforeStart, kStringAskStop, kStringAskStart,
                   kStringConnectFailed, kStringNotEnergyCsv, kStringPowerWarning, kStringBluetoothOff,
                   kStringNoMeterFound, kStringAskStopMetersOnExit, kStringNameTooLong,
                   kStringMonthCsvSavedAskOpen, kStringTooManyConnected, kStringDefaultCo2, kStringDefaultPrice,
                   kStringAskUpdate, kStringCannotOpenFile, kStringUpdateTakesMinutes,
                   kStringFirmwareFileMissing, kStringUpdateDone, kStringUpdateResumed, kStringNotANumber,
                   kStringFirmwareFileNotImage})
        EXPECT_GT(std::strlen(LoadString(id)), 0u) << id;
}

// Two notices for a firmware file that gives no image: one says it was not found, the other names
// the file that was found and says that it is no firmware.
TEST(StringTable, TheFirmwareNoticesTellAMissingFileFromOneThatIsNoImage) {
    EXPECT_TRUE(LoadQString(kStringFirmwareFileMissing).contains(QStringLiteral("見つからない")));
    const QString notImage = LoadQString(kStringFirmwareFileNotImage);
    // QString::arg puts the path in place of %1. Without the marker the path would be lost, and
    // with two it would appear twice.
    EXPECT_EQ(notImage.count(QStringLiteral("%1")), 1) << "the file's path goes in";
    // The file was found in this case, so the wording for "not found" must not appear; the next
    // line asks for "is not firmware" instead.
    EXPECT_FALSE(notImage.contains(QStringLiteral("見つからない")));
    EXPECT_TRUE(notImage.contains(QStringLiteral("ファームウェアではない")));
}

}  // namespace
}  // namespace tessun
