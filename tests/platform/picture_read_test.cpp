// Reading picture files: a camera's photo is decoded already scaled, a chosen file's format is
// told by its content, and what cannot or must not be decoded gives no picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include "platform/picture.h"

namespace tessun {
namespace {

// Left half red, right half blue: what survives any scaling.
QImage Halves(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

bool Reddish(QRgb p) { return qRed(p) > 200 && qBlue(p) < 60; }
bool Bluish(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60; }

TEST(DecodedSize, OwnSizeWithinTheBoundElseFittedKeepingProportions) {
    const struct {
        QSize own, decoded;
    } cases[] = {
        {{37, 113}, {37, 113}},      {{1024, 1024}, {1024, 1024}}, {{1025, 10}, {1024, 9}},
        {{8000, 6000}, {1024, 768}}, {{6000, 8000}, {768, 1024}},  {{100000, 1}, {1024, 1}},
        {{1, 100000}, {1, 1024}},    {{0, 0}, {0, 0}},             {{-1, -1}, {-1, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodedSize(c.own), c.decoded) << c.own.width() << " x " << c.own.height();
}

class PictureRead : public ::testing::Test {
protected:
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QString Write(const char* name, const QByteArray& bytes) const {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QTemporaryDir folder;
};

// A phone's 48 MP photo takes 192 MB decoded at its own size, beyond the readers' 128 MB.
TEST_F(PictureRead, ACamerasPhotoIsDecodedScaledWithinTheLimit) {
    const QString photo = Path("IMG_0001.JPG");
    ASSERT_TRUE(Halves(8000, 6000, QImage::Format_RGB888).save(photo, "JPG"));
    ASSERT_TRUE(QImageReader(photo).read().isNull()) << "at its own size it passes the allocation limit";

    const QImage read = ReadPicture(photo, PictureFile::Chosen);
    ASSERT_EQ(read.size(), QSize(1024, 768));
    EXPECT_TRUE(Reddish(read.pixel(10, 384)));
    EXPECT_TRUE(Bluish(read.pixel(1013, 384)));
    EXPECT_TRUE(ReadPicture(photo, PictureFile::Stored).isNull()) << "no stored picture";
}

// Formats a reader decodes only at full size are scaled after decoding, within the limit.
TEST_F(PictureRead, ALargePictureOfAnyFormatIsHeldToTheBound) {
    for (const char* format : {"BMP", "PNG", "PPM"}) {
        const QString path = Path("large.") + QString::fromLatin1(format).toLower();
        ASSERT_TRUE(Halves(3000, 2000).save(path, format)) << format;
        const QImage read = ReadPicture(path, PictureFile::Chosen);
        ASSERT_EQ(read.size(), QSize(1024, 682)) << format;
        EXPECT_TRUE(Reddish(read.pixel(5, 5))) << format;
        EXPECT_TRUE(Bluish(read.pixel(1018, 5))) << format;
    }
}

TEST_F(PictureRead, AChosenFileIsToldByItsContent) {
    const QString png = Path("photo.jpg");
    ASSERT_TRUE(Halves(37, 113).save(png, "PNG"));
    EXPECT_EQ(ReadPicture(png, PictureFile::Chosen).size(), QSize(37, 113)) << "a small picture at its own size";
    const QString bmp = Path("odd.bmp");
    ASSERT_TRUE(Halves(37, 113).save(bmp, "BMP"));
    EXPECT_EQ(ReadPicture(bmp, PictureFile::Chosen).size(), QSize(37, 113));
    EXPECT_EQ(ReadPicture(bmp, PictureFile::Stored).size(), QSize(37, 113));
    EXPECT_TRUE(ReadPicture(png, PictureFile::Stored).isNull()) << "the stored file is a BMP";
}

TEST_F(PictureRead, WhatIsNoDecodablePictureFileGivesNone) {
    QByteArray truncated;
    {
        QBuffer buffer(&truncated);
        buffer.open(QIODevice::WriteOnly);
        Halves(64, 64).save(&buffer, "PNG");
    }
    truncated.truncate(truncated.size() / 2);
    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"text", Write("notes.png", "not a picture")},
        {"empty file", Write("empty.jpg", "")},
        {"half a PNG", Write("half.png", truncated)},
        {"missing", Path("absent.png")},
        {"a folder", folder.path()},
        {"a device", QStringLiteral("/dev/zero")},
        {"no path", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ReadPicture(c.path, PictureFile::Chosen).isNull()) << c.what;
        EXPECT_TRUE(ReadPicture(c.path, PictureFile::Stored).isNull()) << c.what;
    }
    EXPECT_TRUE(ReadPicture(static_cast<QIODevice*>(nullptr), PictureFile::Chosen).isNull());
}

// A BMP header that claims 60000 x 60000 pixels of 32 bits (about 14 GB) over a few bytes: BMP
// is read only at full size, so the allocation limit refuses it.
TEST_F(PictureRead, AHugeDeclaredImageThatCannotBeScaledStaysRefused) {
    QByteArray header(54, '\0');
    auto put = [&header](int at, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, 54 + 16, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 60000, 4);
    put(22, 60000, 4);
    put(26, 1, 2);
    put(28, 32, 2);
    const QString path = Write("huge.bmp", header + QByteArray(16, '\x7f'));
    EXPECT_TRUE(ReadPicture(path, PictureFile::Chosen).isNull());
    EXPECT_TRUE(ReadPicture(path, PictureFile::Stored).isNull());
}

}  // namespace
}  // namespace tessun
