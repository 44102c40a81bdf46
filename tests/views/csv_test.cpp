// CSV files: the default name, the lines written per page, and reading them back into the
// file-display record with the header rules, conversions and limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "views/csv.h"
#include "views/graph_model.h"
#include "tests/views/records.h"
#include "tests/support/small_file_system.h"

namespace tessun {
namespace {

using testing::Local;
namespace fs = std::filesystem;

// A folder of its own for one test, removed with everything in it when the object goes. The
// process id in the name keeps test programs running side by side apart, and the counter does the
// same for objects within one process.
class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() / ("views_csv_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    // The name is taken as UTF-8, hence u8path. One byte is enough, since the tests need the name
    // to be taken and do not look at the contents.
    void Touch(const std::string& name) const { std::ofstream(path_ / fs::u8path(name)) << "x"; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

TEST(CsvName, LowestFreeNumberAfterTheNameWithoutColons) {
    TempFolder folder;
    EXPECT_EQ(DefaultCsvName("ab:cd", " 1時間グラフ", folder.Path()), "abcd 1時間グラフ(1).csv");
    folder.Touch("abcd 1時間グラフ(1).csv");
    folder.Touch("abcd 1時間グラフ(3).csv");
    // With 1 and 3 taken the answer is 2: a gap is filled before the numbering goes past the
    // highest file.
    EXPECT_EQ(DefaultCsvName("ab:cd", " 1時間グラフ", folder.Path()), "abcd 1時間グラフ(2).csv");
}

TEST(CsvName, ANameFromTheMeterNeverLeavesTheFolder) {
    TempFolder folder;
    const std::string names[] = {"../../etc/passwd", "a\\b/c", "x\ny\tz\x7f", "/", "..", "名前:テスト/1"};
    for (const std::string& name : names) {
        const std::string file = DefaultCsvName(name, " 1日グラフ", folder.Path());
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_EQ(file.find('\\'), std::string::npos) << file;
        for (const char ch : file) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << file;
        // Joined to the folder, the result must still be its direct child; a separator left in the
        // name would give another parent path.
        EXPECT_EQ((folder.Path() / fs::u8path(file)).parent_path(), folder.Path()) << file;
    }
    EXPECT_EQ(SafeFileStem("名前:テスト/1"), "名前テスト1");
    // The dots stay: once the separators are gone they are ordinary characters of a longer name.
    EXPECT_EQ(SafeFileStem("../../etc/passwd"), "....etcpasswd");
}

TEST(CsvName, ALongNameIsShortenedAtACharacterSoThatTheFileCanBeMade) {
    TempFolder folder;
    // The suffix takes 21 bytes, 14 for the page name with its space and 7 for "(1).csv", which
    // leaves 255 - 21 = 234 for the meter name. The second name has 90 characters of 3 bytes, 270
    // in all, and 234 / 3 = 78 of them fit.
    const struct {
        std::string meterName;
        size_t keptBytes;  // of the name part
    } cases[] = {
        {std::string(300, 'a'), 255 - std::string(" 1日グラフ(1).csv").size()},
        {[] { std::string s; for (int i = 0; i < 90; ++i) s += "電"; return s; }(), 234},  // 78 of its 90 characters
        {"短い名前", std::string("短い名前").size()},
    };
    for (const auto& c : cases) {
        const std::string name = DefaultCsvName(c.meterName, " 1日グラフ", folder.Path());
        EXPECT_LE(name.size(), kMaxFileNameBytes);
        EXPECT_EQ(name.substr(0, c.keptBytes), c.meterName.substr(0, c.keptBytes));
        EXPECT_EQ(name.substr(c.keptBytes), " 1日グラフ(1).csv");
        // Making the file shows that the file system accepts the name, which the length check
        // alone does not.
        EXPECT_TRUE(WriteCsvFile(folder.Path() / fs::u8path(name), "x")) << name.size();
    }
}

// Pages 1, 2 and 3 are by minute, hour and day. The headers differ in the number of columns and in
// the colon of the time column, and the reading tests below tell the kinds apart by these.
TEST(CsvWrite, HeadersOfThePages) {
    EXPECT_EQ(CsvHeader(1), "年/月/日,時:分,消費電力量(Wh)");
    EXPECT_EQ(CsvHeader(2), "年/月/日,時,消費電力量(Wh)");
    EXPECT_EQ(CsvHeader(3), "年/月/日,消費電力量(Wh)");
}

uint32_t Raw50(uint32_t) { return 50; }  // 250 mW
// Runs from 40 to 1039 and starts over, so neighbouring records differ and a file made with it
// cannot be mistaken for one made with Raw50.
uint32_t RawOfIndex(uint32_t i) { return 40 + i % 1000; }

TEST(CsvWrite, OneLinePerRecordOfEachPage) {
    CTessun meter;
    testing::FillRing(meter, kMinuteRingDescriptor, testing::kMinuteBase, 8, Local(2015, 3, 1, 12, 5), 60, 2, 100, Raw50);
    testing::FillRing(meter, kHourRingDescriptor, testing::kHourBase, 7, Local(2015, 3, 1, 9), 3600, 1, 100, Raw50);
    testing::FillRing(meter, kDayRingDescriptor, testing::kDayBase, 6, Local(2015, 12, 31), 86400, 2, 100, Raw50);
    // The energy is the power times the length of the record: 250 mW is 0.25 / 60 = 0.004167 Wh in
    // a minute, 0.25 Wh in an hour and 0.25 * 24 = 6 Wh in a day. Hours and minutes are padded to
    // two digits, months and days are not.
    EXPECT_EQ(CsvText(meter, 1),
              "年/月/日,時:分,消費電力量(Wh)\r\n2015/3/1,12:05,0.004167\r\n2015/3/1,12:06,0.004167\r\n");
    EXPECT_EQ(CsvText(meter, 2), "年/月/日,時,消費電力量(Wh)\r\n2015/3/1,09,0.250000\r\n");
    EXPECT_EQ(CsvText(meter, 3), "年/月/日,消費電力量(Wh)\r\n2015/12/31,6.000000\r\n2016/1/1,6.000000\r\n");
}

TEST(CsvWrite, InvalidRingGivesTheHeaderOnly) {
    CTessun meter;
    EXPECT_EQ(CsvText(meter, 1), "年/月/日,時:分,消費電力量(Wh)\r\n");
}

TEST(CsvWrite, WrappedRingIsSavedOldestFirst) {
    CTessun meter;
    // Fifteen records into a ring of ten leave indexes 5 to 14. The oldest, at 12:05, has raw 60,
    // so 300 mW and 0.005 Wh; the newest, at 12:14, has raw 168, so 840 mW and 0.014 Wh.
    testing::FillRing(meter, kMinuteRingDescriptor, testing::kMinuteBase, 8, Local(2015, 3, 1, 12, 0), 60, 15, 10,
                      [](uint32_t i) { return i * 12; });
    const std::string text = CsvText(meter, 1);
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, 24), "2015/3/1,12:05,0.005000\r");
    EXPECT_EQ(text.substr(text.size() - 26), "\n2015/3/1,12:14,0.014000\r\n");
    // Ten records and the header.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

// Scatters the index over the 24 bits of a raw value. The product wraps modulo 2^32 before the
// mask, and as the multiplier is odd, no two indexes below 2^24 give the same value.
uint32_t Spread(uint32_t i) { return (i * 2654435761u) & 0xFFFFFF; }

// One page with its ring in the meter's image: size is the bytes of a record, step the seconds
// from one record to the next. A record loses one byte of time for each coarser page, hence 8, 7
// and 6.
struct RoundTrip {
    int32_t kind;
    uint32_t descriptor;
    uint32_t base;
    uint32_t size;
    int64_t step;
};

// A file saved from each page reads back to the same raw values and the same bars.
TEST(CsvRoundTrip, EachPageReadsBackToTheSameRecordsAndBars) {
    const RoundTrip cases[] = {
        {1, kMinuteRingDescriptor, testing::kMinuteBase, 8, 60},
        {2, kHourRingDescriptor, testing::kHourBase, 7, 3600},
        {3, kDayRingDescriptor, testing::kDayBase, 6, 86400},
    };
    for (const RoundTrip& c : cases) {
        CTessun meter;
        // 130 records into a ring of 100, so that the ring has wrapped and the file has to put the
        // records back in order of time.
        testing::FillRing(meter, c.descriptor, c.base, c.size, Local(2015, 1, 20), c.step, 130, 100, Spread);
        CTessun file;
        const CsvReadResult read = ReadCsvText(CsvText(meter, c.kind), file);
        ASSERT_EQ(read.status, CsvReadStatus::Read);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.records, 100);

        const RingDescriptor d = file.ReadRingDescriptor(c.descriptor);
        EXPECT_TRUE(d.valid);
        // A file is not loaded at the meter's own ring addresses: each kind gets the same area of
        // 32602 bytes from offset 83, with the record size of its page.
        EXPECT_EQ(d.base, 83u);
        EXPECT_EQ(d.size, 32602u);
        EXPECT_EQ(d.recordSize, c.size);
        EXPECT_EQ(d.writePosition, 83u);
        EXPECT_EQ(d.count, 100u);
        for (uint32_t i = 0; i < 100; ++i) {
            // The 30 oldest records were overwritten, so the oldest one left is in slot 30 of the
            // meter. Loaded record 0 matches saved slot 30, record 69 slot 99, and record 70 slot
            // 0.
            const uint8_t* saved = meter.image.data() + c.base + c.size * ((i + 30) % 100);
            const uint8_t* loaded = file.image.data() + 83 + c.size * i;
            ASSERT_TRUE(std::equal(saved, saved + c.size, loaded)) << "kind " << c.kind << " record " << i;
        }

        GraphModel fromMeter = NewGraphModel(0);
        GraphModel fromFile = NewGraphModel(0);
        // The two images hold the same records at different places, so equal bars also show that
        // the graph finds them through the descriptor and the write position.
        RefreshGraph(fromMeter, c.kind, 1, &meter, {});
        RefreshGraph(fromFile, c.kind, 1, &file, {});
        EXPECT_EQ(fromFile.windowStart, fromMeter.windowStart);
        EXPECT_EQ(fromFile.binValues, fromMeter.binValues);
        EXPECT_EQ(fromFile.axisMaximum, fromMeter.axisMaximum);
    }
}

TEST(CsvRoundTrip, LargestRawValueSurvivesSixDecimals) {
    CTessun meter;
    // The largest value is 16777215 * 5 mW for a minute, or 1398.101250 Wh. Raw 1 is 0.0000833 Wh
    // and is written as 0.000083, which comes back as 4.98 mW, so the reader has to round; cutting
    // off would give 0.
    testing::FillRing(meter, kMinuteRingDescriptor, testing::kMinuteBase, 8, Local(2015, 1, 20), 60, 3, 10,
                      [](uint32_t i) -> uint32_t { return i == 0 ? 0xFFFFFF : i == 1 ? 1 : 0; });
    CTessun file;
    ReadCsvText(CsvText(meter, 1), file);
    EXPECT_EQ(RecordRawValue(file.image.data() + 83, 8), 0xFFFFFFu);
    EXPECT_EQ(RecordRawValue(file.image.data() + 91, 8), 1u);
    EXPECT_EQ(RecordRawValue(file.image.data() + 99, 8), 0u);
}

// A header with its data and what reading it must report. The kind is the page number, 0 for a
// file by seconds, and stays -1 when no record was read, even if the header was accepted.
struct HeaderCase {
    const char* text;
    CsvReadStatus status;
    int32_t kind;
    int32_t records;
};

TEST(CsvRead, HeaderDecidesAcceptanceAndKind) {
    // In the accepted cases the first field has two slashes. One comma then means a daily file;
    // with two commas, the colons in the time column decide: none is hourly, one by minute, two by
    // second. A third comma, slash or colon is rejected, as is a header without a comma.
    const HeaderCase cases[] = {
        {"年/月/日,消費電力量(Wh)\r\n2015/3/1,1.5\r\n", CsvReadStatus::Read, 3, 1},
        {"年/月/日,時,消費電力量(Wh)\r\n2015/3/1,05,1.5\r\n", CsvReadStatus::Read, 2, 1},
        {"年/月/日,時:分,消費電力量(Wh)\r\n2015/3/1,05:10,1.5\r\n", CsvReadStatus::Read, 1, 1},
        {"年/月/日,時:分:秒,消費電力量(Wh)\r\n2015/3/1,05:10:20,1.5\r\n", CsvReadStatus::Read, 0, 1},
        // A data line as the first line is taken as the header of a daily file, not as data.
        {"2015/3/1,10.5\r\n2015/3/2,11.5\r\n", CsvReadStatus::Read, 3, 1},
        // A separator at the very end of the line is not counted.
        {"年/月/日,消費電力量(Wh),\r\n2015/3/1,1.5\r\n", CsvReadStatus::Read, 3, 1},
        {"年/月/日,時,分,消費電力量(Wh)\r\n2015/3/1,05,10,1.5\r\n", CsvReadStatus::Rejected, -1, 0},
        {"2015-3-1,10.5\r\n2015-3-2,11.5\r\n", CsvReadStatus::Rejected, -1, 0},
        {"年/月/日/時,消費電力量(Wh)\r\n", CsvReadStatus::Rejected, -1, 0},
        {"年/月/日,時:分:秒:ms,消費電力量(Wh)\r\n", CsvReadStatus::Rejected, -1, 0},
        {"年/月/日 消費電力量(Wh)\r\n", CsvReadStatus::Rejected, -1, 0},
        {"", CsvReadStatus::Rejected, -1, 0},
        {"年/月/日,消費電力量(Wh)\r\n", CsvReadStatus::Read, -1, 0},
        {"年/月/日,消費電力量(Wh)", CsvReadStatus::Read, -1, 0},
    };
    // A new record for each case, so that nothing read earlier can show up in the result.
    for (const HeaderCase& c : cases) {
        CTessun record;
        const CsvReadResult r = ReadCsvText(c.text, record);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.records, c.records) << c.text;
    }
}

TEST(CsvRead, RejectedFileLeavesTheRecordCleared) {
    CTessun record;
    // Fills the day ring first, since on an empty record the clearing could not be seen.
    ReadCsvText("年/月/日,消費電力量(Wh)\r\n2015/3/1,1.5\r\n", record);
    ASSERT_TRUE(record.ReadRingDescriptor(kDayRingDescriptor).valid);
    EXPECT_EQ(ReadCsvText("a,b,c,d\r\n", record).status, CsvReadStatus::Rejected);
    EXPECT_FALSE(record.ReadRingDescriptor(kDayRingDescriptor).valid);
    EXPECT_TRUE(std::all_of(record.image.begin(), record.image.end(), [](uint8_t b) { return b == 0; }));
}

TEST(CsvRead, FieldsGoFromTheLastByteBackwardsModuloHundred) {
    CTessun record;
    // Each field is read as a number, with leading spaces and trailing characters ignored, and
    // reduced by a remainder that keeps the sign: 2115 gives 15, 123 gives 23, and -5 stays -5,
    // stored as the byte 251. The lines end in a bare line feed here, which is accepted too.
    ReadCsvText("年/月/日,時:分,消費電力量(Wh)\n2115/-5/7 ,123:  9x,0.0001\n", record);
    const uint8_t* r = record.image.data() + 83;
    EXPECT_EQ(r[4], 15);                         // year 2115
    EXPECT_EQ(r[3], static_cast<uint8_t>(-5));   // month -5
    EXPECT_EQ(r[2], 7);
    EXPECT_EQ(r[1], 23);
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(RecordRawValue(r, 8), 1u);  // 0.0001 Wh a minute: 6 mW, v = 1
}

TEST(CsvRead, MilliwattHourHeaderTakesValuesAsMilliwattHours) {
    CTessun wh;
    CTessun mwh;
    // 2.5 Wh in one hour is 2500 mW, and at 5 mW a step that is raw 500. The second file states
    // the same energy in mWh and must give the same raw value.
    ReadCsvText("年/月/日,時,消費電力量(Wh)\r\n2015/3/1,05,2.5\r\n", wh);
    ReadCsvText("年/月/日,時,消費電力量(mWh)\r\n2015/3/1,05,2500\r\n", mwh);
    EXPECT_EQ(RecordRawValue(wh.image.data() + 83, 7), 500u);
    EXPECT_EQ(RecordRawValue(mwh.image.data() + 83, 7), 500u);
}

TEST(CsvRead, ShortLinesAreSkipped) {
    CTessun record;
    // Lines with no value field, with an empty value, with nothing at all and with a date alone
    // come before the one good line.
    const CsvReadResult r = ReadCsvText(
        "年/月/日,時:分,消費電力量(Wh)\r\n2015/3/1,12:05\r\n2015/3/1,12:06,\r\n\r\n2015/3/1\r\n2015/3/1,12:07,1\r\n",
        record);
    EXPECT_EQ(r.records, 1);
    // The minute of 12:07 is in the first slot, so skipped lines leave no gaps in the ring.
    EXPECT_EQ(record.image[83], 7);
}

TEST(CsvRead, SecondsFileFillsTheSamplesAndDrawsAsTheSixtySecondGraph) {
    CTessun record;
    std::string text = "年/月/日,時:分:秒,消費電力量(Wh)\r\n";
    // 0.000139 Wh in one second is 500.4 mW, which is kept as 500. Only even seconds are written,
    // so every other bin of the graph has to be filled in.
    for (int s = 0; s < 60; s += 2) text += "2015/3/1,12:00:" + std::to_string(s) + ",0.000139\r\n";  // 500 mW
    const CsvReadResult r = ReadCsvText(text, record);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(record.sampleCount, 30);
    EXPECT_EQ(record.sampleHead, 0);
    EXPECT_EQ(record.samples[1][0], 2);  // second first, year last
    EXPECT_EQ(record.samples[1][5], 15);

    GraphModel m = NewGraphModel(0);
    RefreshGraph(m, 0, 1, &record, {PlotMode::Power, false, 25, 550});
    // Under a minute of samples: the one window ends at the newest sample.
    EXPECT_EQ(m.windowStart, Local(2015, 3, 1, 11, 59, 59));
    // The window has 60 bins and its last is the newest sample, 12:00:58. Bin 0 is therefore
    // 11:59:59, before the first sample, and has no value; bin 1 is the sample at 12:00:00, and
    // bin 2 is the missing 12:00:01.
    EXPECT_EQ(m.binValues[0], -1);
    EXPECT_EQ(m.binValues[1], 500);
    EXPECT_EQ(m.binValues[2], 500);  // a single missing second is the mean of its neighbours
    EXPECT_EQ(m.plotCount, 60);
}

// A header, a line that is valid under it, and the number of such lines the record has room for.
struct LimitCase {
    const char* header;
    const char* line;
    int32_t capacity;
};

TEST(CsvRead, EachAreaStopsWhenFull) {
    // The ring area of 32602 bytes holds 32602 / 6 = 5433 daily, 32602 / 7 = 4657 hourly and 32602
    // / 8 = 4075 minute records, rounded down. The file by seconds goes to the samples instead,
    // which end at 600.
    const LimitCase cases[] = {
        {"年/月/日,消費電力量(Wh)", "2015/3/1,1.0", 5433},
        {"年/月/日,時,消費電力量(Wh)", "2015/3/1,01,1.0", 4657},
        {"年/月/日,時:分,消費電力量(Wh)", "2015/3/1,01:02,1.0", 4075},
        {"年/月/日,時:分:秒,消費電力量(Wh)", "2015/3/1,01:02:03,1.0", 600},
    };
    for (const LimitCase& c : cases) {
        std::string text = std::string(c.header) + "\r\n";
        // Fifty lines more than fit; they must be dropped without an error and without overwriting
        // the first ones.
        for (int i = 0; i < c.capacity + 50; ++i) text += std::string(c.line) + "\r\n";
        CTessun record;
        const CsvReadResult r = ReadCsvText(text, record);
        EXPECT_EQ(r.records, c.capacity) << c.header;
    }
    // The last ring record ends inside the area, before the name block.
    CTessun record;
    std::string text = "年/月/日,消費電力量(Wh)\r\n";
    for (int i = 0; i < 6000; ++i) text += "2015/3/1,1.0\r\n";
    ReadCsvText(text, record);
    // The 5433 records take 32598 bytes, so 4 bytes of the area are left over. The first of them
    // must still be 0, while the year of the last record, its third byte, is there.
    EXPECT_EQ(record.image[83 + 6 * 5433], 0);
    EXPECT_EQ(record.image[83 + 6 * 5432 + 2], 15);
}

TEST(CsvFile, WriteThenReadAndAFileThatCannotBeOpened) {
    TempFolder folder;
    const fs::path path = folder.Path() / fs::u8path("メーター 1時間グラフ(1).csv");
    ASSERT_TRUE(WriteCsvFile(path, "年/月/日,時:分,消費電力量(Wh)\r\n2015/3/1,12:05,0.004167\r\n"));
    CTessun record;
    const CsvReadResult r = ReadCsvFile(path, record);
    EXPECT_EQ(r.status, CsvReadStatus::Read);
    EXPECT_EQ(r.records, 1);
    // 0.004167 Wh in a minute is 250.02 mW, which rounds back to raw 50.
    EXPECT_EQ(RecordRawValue(record.image.data() + 83, 8), 50u);

    // A file that cannot be opened leaves the record as it was, unlike a rejected one, which
    // clears it.
    EXPECT_EQ(ReadCsvFile(folder.Path() / "missing.csv", record).status, CsvReadStatus::CannotOpen);
    EXPECT_EQ(RecordRawValue(record.image.data() + 83, 8), 50u);  // untouched
    // Saving does not create missing folders.
    EXPECT_FALSE(WriteCsvFile(folder.Path() / "no" / "such" / "x.csv", "x"));

    // A directory is no file to read: nothing changes.
    EXPECT_EQ(ReadCsvFile(folder.Path(), record).status, CsvReadStatus::CannotOpen);
    EXPECT_EQ(RecordRawValue(record.image.data() + 83, 8), 50u);
}

// Appends a run of bytes without a line end (a hole of the file, cheap to make), then text.
void AppendRunThenText(const fs::path& path, uintmax_t runBytes, const std::string& text) {
    // Growing the file adds zero bytes that take no disk space on most file systems. The file must
    // exist already, and the text has to be opened for appending, or it would replace the contents
    // instead of following the run.
    fs::resize_file(path, fs::file_size(path) + runBytes);
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(CsvFile, ReadingStopsOnceTheAreaIsFull) {
    TempFolder folder;
    const fs::path path = folder.Path() / "days.csv";
    std::string text = "年/月/日,消費電力量(Wh)\r\n";
    for (int i = 0; i < 5433 + 10; ++i) text += "2015/3/1,1.0\r\n";
    ASSERT_TRUE(WriteCsvFile(path, text));
    // Ten lines more than the area holds, then 64 MiB with no line end, which a reader that went
    // on past the full area would have to get through.
    AppendRunThenText(path, uintmax_t{1} << 26, "\r\n");
    CTessun record;
    const CsvReadResult r = ReadCsvFile(path, record);
    EXPECT_EQ(r.status, CsvReadStatus::Read);
    EXPECT_EQ(r.records, 5433);
}

TEST(CsvFile, AnEnormousLineIsSkippedAndTheLinesAfterItAreRead) {
    TempFolder folder;
    const fs::path path = folder.Path() / "long.csv";
    ASSERT_TRUE(WriteCsvFile(path, "年/月/日,消費電力量(Wh)\r\n2015/3/1,1.0\r\n2015/3/2,1.0\r\n"));
    // The text begins with a line end, which closes the run as a line of its own; the date after
    // it then starts a new line and must be read. That makes four records: the two written first
    // and one after each closed run.
    AppendRunThenText(path, uintmax_t{5} << 20, "\r\n2015/3/3,1.0\r\n");
    AppendRunThenText(path, 1025, "\r\n2015/3/4,1.0\r\n");  // just over the longest line kept
    AppendRunThenText(path, uintmax_t{5} << 20, "");         // and one without a line end
    CTessun record;
    const CsvReadResult r = ReadCsvFile(path, record);
    EXPECT_EQ(r.status, CsvReadStatus::Read);
    EXPECT_EQ(r.records, 4);

    // As the first line, it is no header of an energy file.
    const fs::path headless = folder.Path() / "headless.csv";
    // Without the run the first line would be a proper daily header, with two slashes and one
    // comma. It is the length that has to get it rejected.
    ASSERT_TRUE(WriteCsvFile(headless, "年/月/日"));
    AppendRunThenText(headless, uintmax_t{1} << 26, ",消費電力量(Wh)\r\n2015/3/1,1.0\r\n");
    EXPECT_EQ(ReadCsvFile(headless, record).status, CsvReadStatus::Rejected);
}

// The file's bytes unchanged, line ends included. A file that cannot be opened gives an empty
// text, so a target that has vanished fails the comparisons below.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the file holds exactly the text (without printing either of them, which are long).
::testing::AssertionResult Holds(const fs::path& path, const std::string& text) {
    const std::string now = Contents(path);
    if (now == text) return ::testing::AssertionSuccess();
    // The length of the common beginning, for the message. If one text is the beginning of the
    // other, this is the length of the shorter one.
    size_t same = 0;
    while (same < now.size() && same < text.size() && now[same] == text[same]) ++same;
    return ::testing::AssertionFailure() << path.filename() << " holds " << now.size() << " bytes, not the "
                                         << text.size() << " expected; they differ from byte " << same;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    // The iterator gives the entries in no fixed order, hence the sort. Hidden files are listed as
    // well, so a temporary file cannot go unnoticed behind a leading dot.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file of a 1-hour page over records minutes of a meter.
std::string MinuteFile(uint32_t records, uint32_t (*raw)(uint32_t)) {
    CTessun meter;
    // The ring has room for 2000 records, the most a caller asks for, so it does not wrap and the
    // file has one line for each record.
    testing::FillRing(meter, kMinuteRingDescriptor, testing::kMinuteBase, 8, Local(2015, 3, 1), 60, records, 2000, raw);
    return CsvText(meter, 1);
}

TEST(CsvFile, SavingOntoAFullFileSystemFailsAndKeepsTheOldFileByteForByte) {
    TempFolder folder;
    // Declared after the folder, so it is destroyed first: the file system has to be unmounted
    // before the folder beneath it can be removed.
    test::SmallFileSystem disk(folder.Path().string());
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system to fill: " << disk.Reason();
    const fs::path path = folder.Path() / "day.csv";
    const std::string old = MinuteFile(100, Raw50);
    ASSERT_TRUE(WriteCsvFile(path, old));
    // Takes up the space that is left to the last byte, so that a save cannot find room for even a
    // short file.
    ASSERT_TRUE(disk.Fill());

    EXPECT_FALSE(WriteCsvFile(path, MinuteFile(1500, RawOfIndex)));
    EXPECT_TRUE(Holds(path, old));
    EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"day.csv", "filler"})) << "nothing half-written is left";
    // A new file must not stay behind either, not even an empty one.
    EXPECT_FALSE(WriteCsvFile(folder.Path() / "new.csv", "年/月/日,消費電力量(Wh)\r\n"));
    EXPECT_FALSE(fs::exists(folder.Path() / "new.csv"));

    // With room again the save succeeds.
    fs::remove(folder.Path() / "filler");
    // Lines of 25 bytes after a header of 41 make 37541 bytes, which fit into the 64 KiB beside
    // the old file of 2541 once the filler is gone.
    const std::string fresh = MinuteFile(1500, RawOfIndex);
    EXPECT_TRUE(WriteCsvFile(path, fresh));
    EXPECT_TRUE(Holds(path, fresh));
}

// Without the right to mount: a file size limit makes the writes fail as a full disk does.
TEST(CsvFile, SavingBeyondTheFileSizeLimitFailsAndKeepsTheOldFileByteForByte) {
    TempFolder folder;
    const fs::path path = folder.Path() / "day.csv";
    const std::string old = MinuteFile(100, Raw50);
    const std::string fresh = MinuteFile(1500, RawOfIndex);
    ASSERT_TRUE(WriteCsvFile(path, old));
    struct sigaction ignore {}, before {};
    // By default this signal ends the process when a write goes over the limit. Ignored, it lets
    // the write fail with an error that the save can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    // Only the soft limit is lowered; the hard limit stays as it was, so the old value can be set
    // again without special rights. Half the new file is 18770 bytes, so the save gets under way
    // before it fails.
    limit.rlim_cur = fresh.size() / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked later: the limit holds for the whole process, so it is lifted
    // before an expectation can write any output.
    const bool written = WriteCsvFile(path, fresh);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_FALSE(written);
    EXPECT_TRUE(Holds(path, old));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"day.csv"});
}

TEST(CsvFile, ASaveKeepsTheOldFilesPermissionsAndWritesThroughALink) {
    TempFolder folder;
    const fs::path target = folder.Path() / "day.csv";
    ASSERT_TRUE(WriteCsvFile(target, "old"));
    // Read and write for the owner and read for the group, a set that a newly made file would not
    // usually get, so a save that lost the old permissions would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = folder.Path() / "link.csv";
    fs::create_symlink(target, link);
    // A save that put a new file in place of the given path would turn the link into a plain file
    // and leave the target old. Both are checked.
    ASSERT_TRUE(WriteCsvFile(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(CsvFile, APipeOrADeviceUnderTheNameIsNotReplaced) {
    TempFolder folder;
    const fs::path pipe = folder.Path() / "pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Opening a pipe for writing alone normally waits for a reader, and there is none here, so the
    // save has to refuse it without getting stuck.
    EXPECT_FALSE(WriteCsvFile(pipe, "x"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"pipe.csv"});
}

#ifdef CSV_SAVE_LOOP
// A writer saving one file after another is killed at random moments; every time, the target
// holds one of the two files whole.
TEST(CsvFile, AKillAtAnyMomentOfASaveLeavesTheOldOrTheNewFileWhole) {
    // The delay after the start signal is between 0 and 30 ms, meant to spread the kills over
    // several saves.
    constexpr int kKills = 100;
    constexpr int kLongestDelayUs = 30000;
    TempFolder folder;
    const std::string texts[] = {MinuteFile(1500, Raw50), MinuteFile(2000, RawOfIndex)};
    const fs::path target = folder.Path() / "day.csv";
    const fs::path sources[] = {folder.Path() / "first", folder.Path() / "second"};
    // The writer reads its two texts from these files once, at its start, and then saves them onto
    // the target in turn.
    for (int i = 0; i < 2; ++i) std::ofstream(sources[i], std::ios::binary) << texts[i];
    // The target is whole before the first kill, so even a writer that finishes no save must leave
    // one of the two texts there.
    ASSERT_TRUE(WriteCsvFile(target, texts[0]));

    // The fixed seed repeats the same delays in every run, though where in a save a kill falls
    // still depends on the machine.
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> delayUs(0, kLongestDelayUs);
    int found[2] = {0, 0};
    int leftOver = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        int ready[2];
        // Both ends are closed when the writer program starts; the copy that dup2 puts on its
        // standard output does not inherit the flag and stays open.
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // In the child. If the program cannot be started, _exit leaves at once, without running
        // the test program's own exit handlers a second time.
        if (writer == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::execl(CSV_SAVE_LOOP, CSV_SAVE_LOOP, target.c_str(), sources[0].c_str(), sources[1].c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char line[16];
        // Waits for the line the writer prints before its first save. The parent's copy of the
        // write end has to be closed by now, or a writer that failed to start would leave this
        // read waiting instead of returning 0.
        const bool started = ::read(ready[0], line, sizeof line) > 0;  // the writer has begun to save
        ::close(ready[0]);
        const int delay = delayUs(random);
        ::usleep(static_cast<useconds_t>(delay));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_TRUE(started) << "the writer did not start";
        // The writer loops until it is killed, so an ordinary exit means that a save failed or the
        // program did not start.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

        const std::string now = Contents(target);
        // 0 for the first text, 1 for the second, -1 for anything else, such as a cut, mixed or
        // missing file. The texts have different lengths, 37541 and 50041 bytes, so they cannot be
        // confused.
        const int which = now == texts[0] ? 0 : now == texts[1] ? 1 : -1;
        ASSERT_GE(which, 0) << "kill " << kill << " after " << delay << " us left " << now.size()
                            << " bytes, neither file (" << texts[0].size() << " or " << texts[1].size() << ")";
        // The target is carried over from one round to the next, and each new writer begins with
        // the first text again. A kill before its first save is complete therefore finds what the
        // round before left.
        ++found[which];
        // What a killed save leaves beside the target is no user's file: counted, then cleared.
        for (const std::string& name : Names(folder.Path()))
            if (name != "day.csv" && name != "first" && name != "second") {
                // The list of names was complete before the loop began, so removing files here
                // does not disturb it. The target and the two sources stay for the next round.
                ++leftOver;
                fs::remove(folder.Path() / name);
            }
    }
    // The kills fell at different moments of the saves, not all before the first save ended.
    EXPECT_GT(found[0], 0);
    // Finding the second text means that at least one writer got through its first save and
    // finished another before a kill.
    EXPECT_GT(found[1], 0);
    std::printf("%d kills: old file %d times, new file %d times, %d temporary files left beside it\n", kKills,
                found[0], found[1], leftOver);
}
#endif

}  // namespace
}  // namespace tessun
