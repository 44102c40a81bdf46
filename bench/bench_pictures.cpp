// The device list's picture of one meter at one refresh: an unchanged 64 x 64 BMP, a missing
// file, and a large photo saved under the picture's name; beside them, as a baseline, the
// decoding and smooth scaling of the file at every refresh that the list did before.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "folders.h"
#include "picture.h"
#include "tessun.h"

namespace tessun {
namespace {

enum class PictureFile { Bmp64, Missing, LargePhoto };

// A meter whose picture file in a data folder of its own is one of the kinds above.
struct MeterWithPicture {
    explicit MeterWithPicture(PictureFile kind) {
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        ports.folders = &folders;
        meter.address = 0x025453000001ull;
        meter.DataPath("bmp", &path);
        const QString file = QString::fromStdString(path);
        QFile::remove(file);
        if (kind == PictureFile::Bmp64) Drawn(64, 64).save(file, "BMP");
        if (kind == PictureFile::LargePhoto) Drawn(4000, 3000).save(file, "JPG");
    }
    static QImage Drawn(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(40, 90, 160));
        for (int i = 0; i < 50; ++i) p.drawEllipse(QRect(i * w / 60, i * h / 70, w / 5, h / 5));
        return image;
    }

    QTemporaryDir home;
    XdgFolders folders;
    LinkPorts ports;
    CTessun meter{&ports};
    std::string path;
};

void BM_DeviceListPicture(benchmark::State& state) {
    MeterWithPicture m(static_cast<PictureFile>(state.range(0)));
    DevicePictures pictures;
    for (auto _ : state) benchmark::DoNotOptimize(pictures.Picture(m.meter));
    state.counters["decodes"] = pictures.Decodes();
}
BENCHMARK(BM_DeviceListPicture)->ArgName("file")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DecodeAtEveryRefreshAsBefore(benchmark::State& state) {
    MeterWithPicture m(static_cast<PictureFile>(state.range(0)));
    for (auto _ : state) {
        const QImage image(QString::fromStdString(m.path));
        benchmark::DoNotOptimize(image.isNull() ? image
                                                : image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_DecodeAtEveryRefreshAsBefore)->ArgName("file")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tessun

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
