// CSV files of energy history: the default name, the writer of the history pages and the
// reader that fills the file-display record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tessun {

class CTessun;

// The meter's name made safe as a file name: ":" removed, and path separators and control
// characters removed too, so that the name always stays inside the chosen folder.
std::string SafeFileStem(const std::string& meterName);

// The longest file name the file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// The longest start of a UTF-8 text that fits maxBytes and ends on a character boundary.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

// "<name><tab caption>(n).csv" with the lowest n = 1, 2, ... that names no existing file in folder;
// the name part is shortened, at a character boundary, so that the whole name fits a file name.
std::string DefaultCsvName(const std::string& meterName, const std::string& tabCaption,
                           const std::filesystem::path& folder);

// The header line of the page of graph kind 1, 2 or 3, without its line end.
std::string CsvHeader(int32_t kind);
// The whole file of the page of graph kind 1, 2 or 3 from the meter's mirror: the header,
// then one line per plausible record of the ring in time order, each ending in CR LF.
std::string CsvText(const CTessun& meter, int32_t kind);
// Creates (or replaces) path with the text, so that path holds either its old content or the whole
// text at every moment; false when it cannot be written, and then an old file is left as it was.
bool WriteCsvFile(const std::filesystem::path& path, const std::string& text);

// How reading a file ended.
enum class CsvReadStatus {
    CannotOpen,  // nothing changed
    Rejected,    // not a CSV file of energy history: the record is cleared
    Read,        // the record holds the file's records (none when no data line was complete)
};

struct CsvReadResult {
    CsvReadStatus status = CsvReadStatus::CannotOpen;
    int32_t kind = -1;   // the graph kind of the file's records; -1 when no record was stored
    int32_t records = 0;
};

// Reads the file's text into the record (cleared first), as records of the meter's own layout,
// line by line until the area is full; a line of more than 1024 bytes ends the reading.
CsvReadResult ReadCsvText(const std::string& text, CTessun& record);
// The same from a file; anything but a regular file cannot be opened.
CsvReadResult ReadCsvFile(const std::filesystem::path& path, CTessun& record);

}  // namespace tessun
