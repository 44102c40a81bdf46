// The CSV reader: arbitrary text as a file for the file-display page, then what the page does
// with the record it fills (its graph at the file's kind, scrolled end to end) and the file
// the history pages would write from it again.
#include <cstdlib>
#include <string>

#include "views/csv.h"
#include "views/graph_model.h"
#include "meterlink/tessun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool zoneSet = (setenv("TZ", "JST-9", 1), tzset(), true);
    (void)zoneSet;
    static tessun::CTessun record;

    const std::string text(reinterpret_cast<const char*>(data), size);
    const tessun::CsvReadResult result = tessun::ReadCsvText(text, record);
    for (int32_t kind = 1; kind <= 3; ++kind) (void)tessun::CsvText(record, kind);
    if (result.kind < 0) return 0;

    tessun::GraphModel model = tessun::NewGraphModel(1'700'000'000);
    for (const tessun::PlotMode mode : {tessun::PlotMode::Energy, tessun::PlotMode::Charge, tessun::PlotMode::Co2}) {
        tessun::ScaleInput scale;
        scale.mode = mode;
        scale.cumulative = mode == tessun::PlotMode::Charge;
        const tessun::GraphView view = tessun::RefreshGraph(model, result.kind, 1, &record, scale);
        for (const int32_t position : {0, view.scroll.range / 2, view.scroll.range}) {
            tessun::MoveWindowTo(model, result.kind, position);
            tessun::RefreshGraph(model, result.kind, 0, &record, scale);
        }
    }
    return 0;
}
