// The measurement views at their largest: refreshing the 1-hour, 1-day and 1-month pages on
// full rings, one paint of the graph area, and saving and reading the largest CSV files.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "../tests/views/records.h"
#include "views/csv.h"
#include "views/graph_tab.h"

namespace tessun {
namespace {

using testing::Local;

// The largest rings a record holds: the whole area a CSV file can fill.
constexpr uint32_t kRingBase = 83;
constexpr uint32_t kRingBytes = 32602;

uint32_t Varying(uint32_t i) { return 200 + (i * 7919) % 40000; }

// A meter whose ring of this kind has this many slots (0: the whole area a record holds),
// wrapped once, the newest record just before 1 March 2015.
struct FullMeter {
    explicit FullMeter(int32_t kind, uint32_t slotCount = 0) {
        struct Row {
            int32_t kind;
            uint32_t descriptor;
            uint32_t size;
            int64_t step;
        };
        constexpr Row rows[] = {{1, kMinuteRingDescriptor, 8, 60}, {2, kHourRingDescriptor, 7, 3600}, {3, kDayRingDescriptor, 6, 86400}};
        for (const Row& r : rows) {
            if (r.kind != kind) continue;
            const uint32_t count = slotCount != 0 ? slotCount : kRingBytes / r.size;
            const int64_t first = Local(2015, 3, 1) - r.step * (count + count / 3);
            testing::FillRing(meters.meters[0], r.descriptor, kRingBase, r.size, first, r.step, count + count / 3, count,
                              Varying);
            count_ = count;
        }
        meters.selected = &meters.meters[0];
    }
    LinkPorts ports;
    MeterSet meters{&ports};
    test::MemoryStore store;
    uint32_t count_ = 0;
};

void BM_RefreshPage(benchmark::State& state) {
    const auto kind = static_cast<int32_t>(state.range(0));
    FullMeter full(kind, static_cast<uint32_t>(state.range(1)));
    CGraphTab page(kind, 0, &full.meters, &full.store, nullptr);
    page.RefreshPage(1);
    for (auto _ : state) page.RefreshPage(0);
    state.SetLabel(std::to_string(full.count_) + " records");
}
// The largest rings a record can hold, then the rings of the simulated meter (two days of
// minutes, 660 days).
BENCHMARK(BM_RefreshPage)->Args({1, 0})->Args({2, 0})->Args({3, 0})->Args({1, 2880})->Args({3, 660})->Unit(benchmark::kMicrosecond);

void BM_PaintGraphArea(benchmark::State& state) {
    const auto kind = static_cast<int32_t>(state.range(0));
    FullMeter full(kind);
    CGraphTab page(kind, 0, &full.meters, &full.store, nullptr);
    page.RefreshPage(1);
    QWidget* area = page.Control(160);
    QImage target(area->size(), QImage::Format_RGB32);
    for (auto _ : state) area->render(&target);
    state.SetLabel(std::to_string(area->width()) + "x" + std::to_string(area->height()));
}
BENCHMARK(BM_PaintGraphArea)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_SaveCsv(benchmark::State& state) {
    const auto kind = static_cast<int32_t>(state.range(0));
    FullMeter full(kind);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_views_save.csv";
    for (auto _ : state) WriteCsvFile(path, CsvText(full.meters.meters[0], kind));
    std::filesystem::remove(path);
    state.SetLabel(std::to_string(full.count_) + " lines");
}
BENCHMARK(BM_SaveCsv)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_ReadCsv(benchmark::State& state) {
    const auto kind = static_cast<int32_t>(state.range(0));
    FullMeter full(kind);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_views_read.csv";
    WriteCsvFile(path, CsvText(full.meters.meters[0], kind));
    CTessun record;
    for (auto _ : state) benchmark::DoNotOptimize(ReadCsvFile(path, record));
    std::filesystem::remove(path);
    state.SetLabel(std::to_string(full.count_) + " lines");
}
BENCHMARK(BM_ReadCsv)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessun

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "JST-9", 0);
    tzset();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
