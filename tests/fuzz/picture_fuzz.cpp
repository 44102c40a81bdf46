// A picture file through the program's reading (ReadPicture: any format Qt reads for a chosen
// file, BMP only for the stored one, decoded already scaled within the readers' allocation
// limit), then what the settings page and the device list make of it: the frame's drawing, the
// stored 64 x 64 BMP file, and that file read back.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/picture.h"
#include "settings/pictures.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSUN_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSUN_LEAK_CHECKS 1
#endif
#endif
#ifdef TESSUN_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// Qt's readers and the image libraries under them are built without coverage, so libFuzzer
// sees none of their branches. These counters, which libFuzzer reads like its own, tell it how
// far into the file the readers got and what came out, so that an input reaching further into
// a format is kept.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t readerProgress[1 << 14];

// Feature kinds: how far into the chosen file its reader got and in how many reads; each read's
// outcome, as nothing, a size or a pixel format.
enum Feature : uint64_t {
    ChosenProgress = 1,
    ChosenReads,
    ChosenNone,
    ChosenSize,
    ChosenFormat,
    StoredNone,
    StoredSize,
    StoredFormat,
};

void Count(Feature kind, uint64_t value) {
    uint64_t feature = (kind << 56 | value) * 0x9E3779B97F4A7C15ull;
    uint8_t& counter = readerProgress[(feature >> 40) % sizeof readerProgress];
    if (counter < 255) ++counter;
}

// Exact below 64, then four steps per power of two.
uint64_t Bucket(uint64_t n) {
    if (n < 64) return n;
    const int top = std::bit_width(n) - 1;
    return 64 + 4 * static_cast<uint64_t>(top) + ((n >> (top - 2)) & 3);
}

// The input file, read without Qt's buffer so that every read the readers make is seen.
class ObservedFile : public QFile {
public:
    using QFile::QFile;
    uint64_t furthest = 0;
    uint64_t reads = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QFile::readData(data, maxSize);
        ++reads;
        if (n > 0) furthest = std::max<uint64_t>(furthest, static_cast<uint64_t>(pos() + n));
        return n;
    }
};

// What a read gave: nothing (first of the three kinds), or its size and its pixel format.
void CountOutcome(Feature none, const QImage& image) {
    if (image.isNull()) {
        Count(none, 0);
        return;
    }
    Count(Feature(none + 1), Bucket(static_cast<uint64_t>(image.width())) << 16 | Bucket(static_cast<uint64_t>(image.height())));
    Count(Feature(none + 2), static_cast<uint64_t>(image.format()));
}

// A read's image: none, or one within the bound on both sides.
void CheckBound(const QImage& image) {
    if (image.isNull()) return;
    if (image.width() < 1 || image.height() < 1 || image.width() > tessun::kMaxDecodedSide ||
        image.height() > tessun::kMaxDecodedSide)
        std::abort();
}

// Qt's readers warn for every broken file; the fuzzer makes millions.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Fontconfig keeps its configuration through pointers stored as offsets, which the leak checker
// cannot follow: the font stack is started once, with the checker looking away.
void StartFonts() {
#ifdef TESSUN_LEAK_CHECKS
    __lsan_disable();
#endif
    QImage text(8, 8, QImage::Format_RGB32);
    QPainter(&text).drawText(0, 8, QStringLiteral("T"));
#ifdef TESSUN_LEAK_CHECKS
    __lsan_enable();
#endif
}

bool QuietOffscreen() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(Quiet);
    return true;
}

struct Session {
    Session() {
        StartFonts();
        fs::create_directories(folder);
    }
    ~Session() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    bool quiet = QuietOffscreen();  // before the application
    int argc = 1;
    char name[16] = "picture_fuzz";
    char* argv[2] = {name, nullptr};
    // Fonts for pictures with text (SVG) need the application. It lives as long as the process:
    // torn down among the static destructors, it leaves Qt's font caches behind.
    QGuiApplication* app = new QGuiApplication(argc, argv);
    fs::path folder = fs::temp_directory_path() / ("tessun-picture-fuzz-" + std::to_string(getpid()));
    QString input = QString::fromStdString((folder / "input").string());
    QString stored = QString::fromStdString((folder / "025453000001.bmp").string());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session session;
    {
        std::ofstream file(session.input.toStdString(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // A chosen file, as the settings page reads it.
    ObservedFile chosenFile(session.input);
    if (!chosenFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) std::abort();
    const QImage chosen = tessun::ReadPicture(&chosenFile, tessun::PictureFile::Chosen);
    Count(ChosenProgress, Bucket(chosenFile.furthest) << 1 | (chosen.isNull() ? 1 : 0));
    Count(ChosenReads, Bucket(chosenFile.reads));
    CountOutcome(ChosenNone, chosen);
    CheckBound(chosen);

    // The same bytes as the meter's stored file, as the reload and the device list read it.
    const QImage stored = tessun::ReadPicture(session.input, tessun::PictureFile::Stored);
    CountOutcome(StoredNone, stored);
    CheckBound(stored);

    // Apply: the frame's drawing at 64 x 64, stored and read back as the device list does.
    if (!chosen.isNull()) {
        const QImage picture = tessun::StoredPicture(chosen, QSize(62, 62));
        if (picture.size() != QSize(tessun::kPictureSize, tessun::kPictureSize)) std::abort();
        if (!tessun::SavePictureFile(picture, session.stored)) std::abort();
        const QImage back = tessun::ReadPicture(session.stored, tessun::PictureFile::Stored);
        if (back.size() != picture.size()) std::abort();
    }
    return 0;
}
