// The device list's picture of one meter at one refresh: an unchanged 64 x 64 BMP, a missing
// file, and a large photo saved under the picture's name; beside them, as a baseline, the
// decoding and smooth scaling of the file at every refresh that the list did before. And a
// camera's photo chosen on the settings page: read (decoded already scaled) and made into the
// stored 64 x 64 picture.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/folders.h"
#include "platform/picture.h"
#include "settings/pictures.h"
#include "meterlink/tessun.h"

namespace tessun {
namespace {

enum class ListFile { Bmp64, Missing, LargePhoto };

// A meter whose picture file in a data folder of its own is one of the kinds above.
struct MeterWithPicture {
    explicit MeterWithPicture(ListFile kind) {
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        ports.folders = &folders;
        meter.address = 0x025453000001ull;
        meter.DataPath("bmp", &path);
        const QString file = QString::fromStdString(path);
        QFile::remove(file);
        if (kind == ListFile::Bmp64) Drawn(64, 64).save(file, "BMP");
        if (kind == ListFile::LargePhoto) Drawn(4000, 3000).save(file, "JPG");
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
    MeterWithPicture m(static_cast<ListFile>(state.range(0)));
    DevicePictures pictures;
    for (auto _ : state) benchmark::DoNotOptimize(pictures.Picture(m.meter));
    state.counters["decodes"] = pictures.Decodes();
}
BENCHMARK(BM_DeviceListPicture)->ArgName("file")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DecodeAtEveryRefreshAsBefore(benchmark::State& state) {
    MeterWithPicture m(static_cast<ListFile>(state.range(0)));
    for (auto _ : state) {
        const QImage image(QString::fromStdString(m.path));
        benchmark::DoNotOptimize(image.isNull() ? image
                                                : image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_DecodeAtEveryRefreshAsBefore)->ArgName("file")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ChosenPhoto(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("IMG_0001.JPG"));
    MeterWithPicture::Drawn(width, width * 3 / 4).save(path, "JPG");
    for (auto _ : state) {
        const QImage picture = ReadPicture(path, PictureFile::Chosen);
        benchmark::DoNotOptimize(StoredPicture(picture, QSize(62, 62)));
        if (picture.isNull()) state.SkipWithError("not read");
    }
}
BENCHMARK(BM_ChosenPhoto)->ArgName("width")->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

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
