// Connects to a simulated meter over the meter link, waits until its history is mirrored and a
// minute of real-time readings has arrived, then shows the real-time page, the three history
// pages and the file-display page (holding the 1-day page's CSV file) one after another and
// saves each as the display server shows it.
//
//   views_screenshots METERS OUTDIR [SECONDS]
//
// METERS is one "ADDRESSTEXT=ENDPOINT" entry as in TESSUN_METERS; SECONDS bounds the wait (default 240).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>

#include "views/csv.h"
#include "views/data_tab.h"
#include "platform/env_meters.h"
#include "views/graph_tab.h"
#include "platform/stream_socket.h"
#include "platform/system_clock.h"

namespace tessun {
namespace {

constexpr int kPollMs = 100;
constexpr int kRealTimeTicks = 10;  // one reading a second
constexpr int kSamplesWanted = 62;

bool RingMirrored(int32_t count, int32_t progress) { return count > 0 && progress + 1 >= count; }

bool Ready(const CTessun& m) {
    return m.IsConnected() && m.MeasurementState() == 1 && RingMirrored(m.MinuteRingCount(), m.minuteProgress) &&
           RingMirrored(m.HourRingCount(), m.hourProgress) && RingMirrored(m.DayRingCount(), m.dayProgress) &&
           m.sampleCount >= kSamplesWanted;
}

// Lets the window system map and paint a window before it is captured.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Capture(CGraph& page, const QString& title, const QString& file) {
    page.setWindowTitle(title);
    page.show();
    page.RefreshPage(1);
    Settle(600);
    const QPixmap shot = page.screen()->grabWindow(page.winId());
    page.hide();
    if (shot.isNull() || !shot.save(file)) {
        std::cerr << "cannot save " << file.toStdString() << "\n";
        return false;
    }
    std::cout << "saved " << file.toStdString() << "\n";
    return true;
}

int TakeScreenshots(MeterSet& meters, const QString& out) {
    QDir().mkpath(out);
    bool ok = true;
    CDataTab realTime(&meters, nullptr, nullptr);
    ok &= Capture(realTime, QStringLiteral("realtime"), out + "/realtime.png");
    const struct {
        int kind;
        const char* name;
    } pages[] = {{1, "hour"}, {2, "day"}, {3, "month"}};
    for (const auto& p : pages) {
        CGraphTab page(p.kind, 0, &meters, nullptr, nullptr);
        ok &= Capture(page, QString::fromLatin1(p.name), out + "/" + p.name + ".png");
    }
    // The file-display page showing the file that the 1-day page saves.
    const QString csv = QDir::temp().filePath(QStringLiteral("views_screenshots_day.csv"));
    WriteCsvFile(csv.toStdString(), CsvText(*meters.selected, 2));
    CGraphTab file(4, 1, &meters, nullptr, nullptr);
    const CsvReadResult read = ReadCsvFile(csv.toStdString(), meters.fileRecord);
    QFile::remove(csv);
    if (read.kind >= 0) file.graphKind = read.kind;
    ok &= Capture(file, QStringLiteral("file"), out + "/file.png");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tessun

int main(int argc, char** argv) {
    using namespace tessun;
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: views_screenshots ADDRESSTEXT=ENDPOINT OUTDIR [SECONDS]\n";
        return 2;
    }
    const std::vector<SimulatedMeter> list = ParseMeterList(argv[1], std::cerr);
    if (list.empty()) return 2;
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 240;

    SystemClock clock;
    EndpointSocketFactory sockets;
    sockets.Register(list[0].address, list[0].endpoint);
    LinkPorts ports;
    ports.clock = &clock;
    ports.sockets = &sockets;
    MeterSet meters(&ports);
    meters.meterCount = 1;
    CTessun& meter = meters.meters[0];
    meter.address = list[0].address;
    meters.selectedIndex = 0;
    meters.selected = &meter;

    int ticks = 0;
    int result = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++ticks;
        if (meter.IsConnected()) {
            meter.Poll();
        } else {
            meter.reconnect = 1;
            meter.PollConnect();
        }
        if (ticks % kRealTimeTicks == 0 && meter.MeasurementState() == 1) meter.requestFlags |= ReqRealTime;
        if (Ready(meter)) {
            poll.stop();
            result = TakeScreenshots(meters, out);
            app.quit();
        } else if (ticks * kPollMs > seconds * 1000) {
            std::cerr << "the meter was not ready in " << seconds << " s (samples " << meter.sampleCount << ")\n";
            app.quit();
        }
    });
    poll.start(kPollMs);
    app.exec();
    meter.Close();
    return result;
}
