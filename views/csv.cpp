#include "views/csv.h"

#include <QFile>
#include <QSaveFile>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <locale.h>

#include "views/c_format.h"
#include "resources/string_table.h"
#include "meterlink/tessun.h"
#include "views/value_formats.h"

namespace tessun {

namespace {

// The ring of each history page and the line it writes per record.
struct SaveRow {
    int32_t kind;
    uint32_t descriptor;
    size_t timeFields;  // time fields in front of the value: day..year, hour..year, minute..year
    double whPerRaw;    // watt-hours of one raw unit over the record's period
};

const SaveRow kSaveRows[] = {
    {1, kMinuteRingDescriptor, 5, 5.0 / 1000 / 60},
    {2, kHourRingDescriptor, 4, 5.0 / 1000},
    {3, kDayRingDescriptor, 3, 5.0 / 1000 * 24},
};

const SaveRow* SaveRowOf(int32_t kind) {
    for (const SaveRow& row : kSaveRows)
        if (row.kind == kind) return &row;
    return nullptr;
}

std::string RecordLine(const SaveRow& row, const uint8_t* r, size_t s) {
    const int year = r[s - 4] + 2000;
    const int month = r[s - 5];
    const int day = r[s - 6];
    const double wh = RecordRawValue(r, s) * row.whPerRaw;
    switch (row.kind) {
    case 1: return FormatC("%d/%d/%d,%02d:%02d,%.06f\r\n", year, month, day, r[s - 7], r[s - 8], wh);
    case 2: return FormatC("%d/%d/%d,%02d,%.06f\r\n", year, month, day, r[s - 7], wh);
    default: return FormatC("%d/%d/%d,%.06f\r\n", year, month, day, wh);
    }
}

// Where the file-display record keeps the records of a file, by record size.
struct LoadRow {
    size_t recordSize;
    int32_t kind;
    uint32_t descriptor;      // 0 for the real-time samples
    double milliwattsPerMwh;  // from milliwatt-hours per record to the average milliwatts
    int32_t capacity;
};

constexpr uint32_t kFileRingBase = 83;
constexpr uint32_t kFileRingSize = 32602;

const LoadRow kLoadRows[] = {
    {6, 3, kDayRingDescriptor, 1.0 / 24, static_cast<int32_t>(kFileRingSize / 6)},
    {7, 2, kHourRingDescriptor, 1.0, static_cast<int32_t>(kFileRingSize / 7)},
    {8, 1, kMinuteRingDescriptor, 60.0, static_cast<int32_t>(kFileRingSize / 8)},
    {9, 0, 0, 3600.0, kSampleCapacity},
};

const LoadRow* LoadRowOf(size_t recordSize) {
    for (const LoadRow& row : kLoadRows)
        if (row.recordSize == recordSize) return &row;
    return nullptr;
}

// Separators of the first line, each counted only where a character follows it.
struct HeaderShape {
    int commas = 0;
    int colons = 0;
    int slashes = 0;
    bool milliwattHours = false;
};

HeaderShape ShapeOf(const std::string& line) {
    HeaderShape shape;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        shape.commas += line[i] == ',';
        shape.colons += line[i] == ':';
        shape.slashes += line[i] == '/';
    }
    shape.milliwattHours = line.find("mWh") != std::string::npos;
    return shape;
}

bool Accepted(const HeaderShape& s) {
    return (s.commas == 1 || s.commas == 2) && s.colons <= 2 && s.slashes == 2;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal integer at the start of text, modulo 100 with the sign of the number.
int LeadingIntegerMod100(const char* text) {
    while (IsSpace(*text)) ++text;
    int sign = 1;
    if (*text == '+' || *text == '-') sign = *text++ == '-' ? -1 : 1;
    int remainder = 0;
    for (; *text >= '0' && *text <= '9'; ++text) remainder = (remainder * 10 + (*text - '0')) % 100;
    return sign * remainder;
}

// The decimal number at the start of text in the C locale's notation, 0 when there is none.
double LeadingNumber(const char* text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, c);
}

// Parses one data line into a record of F time fields and the value; false when it has too few fields.
bool ParseLine(std::string line, size_t fields, bool milliwattHours, const LoadRow& row, uint8_t* record) {
    for (char& ch : line)
        if (ch == '/' || ch == ':') ch = ',';
    size_t at = 0;
    for (size_t f = 0; f < fields; ++f) {
        const int value = LeadingIntegerMod100(line.c_str() + at);
        const size_t comma = line.find(',', at);
        if (comma == std::string::npos || comma + 1 == line.size()) return false;
        record[fields - 1 - f] = static_cast<uint8_t>(value);
        at = comma + 1;
    }
    double x = LeadingNumber(line.c_str() + at);
    if (!milliwattHours) x *= 1000;
    x *= row.milliwattsPerMwh;
    const uint32_t v = static_cast<uint32_t>(TruncToInt32((x + 0.5) / 5));
    record[fields] = static_cast<uint8_t>(v);
    record[fields + 1] = static_cast<uint8_t>(v >> 8);
    record[fields + 2] = static_cast<uint8_t>(v >> 16);
    return true;
}

// The longest line kept. Every line of an energy file is far shorter; a longer one is no line
// of the file's records and reads as an empty line, which is skipped as a short line is.
constexpr std::streamsize kMaxLineBytes = 1024;

// The next line without its line end; false at the end of the input.
bool NextLine(std::istream& in, std::string& line) {
    char buffer[kMaxLineBytes + 1];
    in.getline(buffer, sizeof buffer);
    if (in.fail() && !in.eof() && in.gcount() == kMaxLineBytes) {
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        line.clear();
        return true;
    }
    if (in.fail()) return false;
    const std::streamsize length = in.eof() ? in.gcount() : in.gcount() - 1;  // without the "\n"
    line.assign(buffer, static_cast<size_t>(length));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void WriteLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreCounters(CTessun& record, const LoadRow& row, int32_t n) {
    if (row.descriptor == 0) {
        record.HoldLoadedSamples(n);
        return;
    }
    uint8_t* d = record.image.data() + row.descriptor;
    WriteLe32(d, kFileRingBase);
    WriteLe32(d + 4, kFileRingSize);
    WriteLe32(d + 8, static_cast<uint32_t>(row.recordSize));
    WriteLe32(d + 12, kFileRingBase);
    WriteLe32(d + 16, static_cast<uint32_t>(n));
}

uint8_t* Slot(CTessun& record, const LoadRow& row, int32_t n) {
    if (row.descriptor == 0) return record.samples[n].data();
    return record.image.data() + kFileRingBase + static_cast<size_t>(n) * row.recordSize;
}

}  // namespace

std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return text.substr(0, cut);
}

std::string SafeFileStem(const std::string& meterName) {
    std::string stem;
    for (const char ch : meterName) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == ':' || ch == '/' || ch == '\\' || byte < 0x20 || byte == 0x7F) continue;
        stem += ch;
    }
    return stem;
}

std::string DefaultCsvName(const std::string& meterName, const std::string& tabCaption,
                           const std::filesystem::path& folder) {
    const std::string meterPart = SafeFileStem(meterName);
    for (int n = 1;; ++n) {
        const std::string tail = tabCaption + FormatC("(%d).csv", n);
        const size_t room = kMaxFileNameBytes > tail.size() ? kMaxFileNameBytes - tail.size() : 0;
        const std::string name = Utf8Prefix(meterPart, room) + tail;
        std::error_code error;
        if (!std::filesystem::exists(folder / std::filesystem::u8path(name), error)) return name;
    }
}

std::string CsvHeader(int32_t kind) {
    std::string header = std::string(LoadString(kStringYear)) + "/" + LoadString(kStringMonth) + "/" + LoadString(kStringDay);
    if (kind == 2) header += std::string(",") + LoadString(kStringHour);
    if (kind == 1) header += std::string(",") + LoadString(kStringHour) + ":" + LoadString(kStringMinute);
    return header + "," + LoadString(kStringEnergy) + "(Wh)";
}

std::string CsvText(const CTessun& meter, int32_t kind) {
    std::string text = CsvHeader(kind) + "\r\n";
    const SaveRow* row = SaveRowOf(kind);
    if (!row) return text;
    const RingDescriptor d = meter.ReadRingDescriptor(row->descriptor);
    const size_t s = d.recordSize;
    if (!d.valid || s < row->timeFields + 3) return text;
    text.reserve(text.size() + d.count * 32);

    const auto writeRecord = [&](uint32_t a) {
        if (a + s > meter.image.size()) return false;
        const uint8_t* r = meter.image.data() + a;
        if (RecordTimeValid(r, s)) text += RecordLine(*row, r, s);
        return true;
    };
    const uint64_t olderEnd = std::min<uint64_t>(uint64_t{d.base} + uint64_t{d.count} * s, uint64_t{d.base} + d.size);
    for (uint64_t a = d.writePosition; a < olderEnd; a += s)
        if (!writeRecord(static_cast<uint32_t>(a))) break;
    for (uint64_t a = d.base; a < d.writePosition; a += s)
        if (!writeRecord(static_cast<uint32_t>(a))) break;
    return text;
}

bool WriteCsvFile(const std::filesystem::path& path, const std::string& text) {
    // A device or a pipe under the chosen name is no file to replace.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
    // The text goes to a new file beside the old one, which the complete new file replaces in one
    // rename; until then the old file stays as it was, whatever happens to the save.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path.native())));
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto size = static_cast<qint64>(text.size());
    // The new file is on the disk before it replaces the old one; a failed write or sync
    // (a full disk) discards it.
    if (file.write(text.data(), size) != size || !file.flush() || ::fsync(file.handle()) != 0) return false;
    return file.commit();
}

namespace {

CsvReadResult ReadCsvStream(std::istream& in, CTessun& record) {
    CsvReadResult result;
    record.StartWithErase();

    std::string line;
    result.status = CsvReadStatus::Rejected;
    if (!NextLine(in, line)) return result;
    const HeaderShape shape = ShapeOf(line);
    if (!Accepted(shape)) return result;
    result.status = CsvReadStatus::Read;

    const size_t fields = static_cast<size_t>(shape.commas + shape.colons + 2);
    const LoadRow& row = *LoadRowOf(fields + 3);
    int32_t n = 0;
    uint8_t parsed[kSampleSize];
    while (n < row.capacity && NextLine(in, line)) {
        if (!ParseLine(line, fields, shape.milliwattHours, row, parsed)) continue;
        std::memcpy(Slot(record, row, n), parsed, row.recordSize);
        ++n;
    }
    if (n > 0) {
        StoreCounters(record, row, n);
        result.kind = row.kind;
    }
    result.records = n;
    return result;
}

}  // namespace

CsvReadResult ReadCsvText(const std::string& text, CTessun& record) {
    std::istringstream in(text);
    return ReadCsvStream(in, record);
}

CsvReadResult ReadCsvFile(const std::filesystem::path& path, CTessun& record) {
    // Only a regular file can be an energy file: a directory fails on the first read, a
    // device can read without end and a pipe can block.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return ReadCsvStream(in, record);
}

}  // namespace tessun
