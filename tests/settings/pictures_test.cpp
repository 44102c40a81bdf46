// The picture's way from a chosen file to the stored 64 x 64 BMP file.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "app_colors.h"
#include "pictures.h"

namespace tessun {
namespace {

// Left half red, right half blue: stretching keeps the halves, smoothing would blend them.
QImage TwoColours(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

TEST(PictureFilters, OneEntryAFormatWithBmpAlwaysAmongThem) {
    const QStringList filters = PictureFileFilters({"bmp", "png", "jpeg"});
    EXPECT_EQ(filters, (QStringList{QStringLiteral("BMP (*.bmp)"), QStringLiteral("PNG (*.png)"),
                                    QStringLiteral("JPEG (*.jpeg)")}));
    EXPECT_EQ(PictureFileFilters({}), QStringList{QStringLiteral("BMP (*.bmp)")});
    EXPECT_EQ(PictureFileFilters({"png"}).front(), QStringLiteral("BMP (*.bmp)"));
    const QStringList installed = PictureFileFilters();
    EXPECT_EQ(installed.size(), QImageReader::supportedImageFormats().size());
    EXPECT_TRUE(installed.contains(QStringLiteral("BMP (*.bmp)")));
}

TEST(FrameDrawing, StretchesThePictureWithoutSmoothing) {
    const QImage drawn = FrameDrawing(TwoColours(2, 1), QSize(40, 30));
    ASSERT_EQ(drawn.size(), QSize(40, 30));
    EXPECT_EQ(drawn.pixel(19, 29), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(20, 0), qRgb(0, 0, 255));
}

TEST(FrameDrawing, WithoutAPictureIsTheBackground) {
    const QImage drawn = FrameDrawing(QImage(), QSize(5, 4));
    ASSERT_EQ(drawn.size(), QSize(5, 4));
    EXPECT_EQ(drawn.pixel(4, 3), kAppBackground.rgb());
}

TEST(StoredPicture, IsTheFrameDrawingAt64By64) {
    const QSize frame(61, 62);
    const QImage stored = StoredPicture(TwoColours(37, 113), frame);
    EXPECT_EQ(stored.size(), QSize(64, 64));
    const QImage expected =
        FrameDrawing(TwoColours(37, 113), frame).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_EQ(stored, expected.convertToFormat(stored.format()));
}

class PictureFiles : public ::testing::Test {
protected:
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QTemporaryDir folder;
};

TEST_F(PictureFiles, SavedAsA64By64BmpWithNothingLeftBeside) {
    const QString path = Path("025453000001.bmp");
    ASSERT_TRUE(SavePictureFile(StoredPicture(TwoColours(3, 9), QSize(61, 62)), path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(64, 64));
    EXPECT_EQ(back.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("025453000001.bmp")});
}

TEST_F(PictureFiles, AFailedSaveKeepsTheOldFile) {
    const QString path = Path("old.bmp");
    ASSERT_TRUE(SavePictureFile(TwoColours(64, 64), path));
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(SavePictureFile(QImage(), path));
    EXPECT_FALSE(SavePictureFile(TwoColours(4, 4), Path("missing/folder/x.bmp")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(PictureFiles, OnlyDecodableRegularFilesLoad) {
    const QString bmp = Path("odd.bmp");
    ASSERT_TRUE(TwoColours(37, 113).save(bmp, "BMP"));
    EXPECT_EQ(DecodePicture(bmp).size(), QSize(37, 113)) << "decoded at its own size";
    const QString text = Path("notes.bmp");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    EXPECT_TRUE(DecodePicture(text).isNull());
    EXPECT_TRUE(DecodePicture(Path("absent.png")).isNull());
    EXPECT_TRUE(DecodePicture(folder.path()).isNull()) << "a folder";
    EXPECT_TRUE(DecodePicture(QStringLiteral("/dev/zero")).isNull()) << "a device";
    EXPECT_TRUE(DecodePicture(QString()).isNull());
}

// A BMP header that claims 60000 x 60000 pixels of 32 bits (about 14 GB) over a few bytes.
TEST_F(PictureFiles, AHugeDeclaredImageDoesNotLoad) {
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
    const QString path = Path("huge.bmp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(header + QByteArray(16, '\x7f'));
    f.close();
    EXPECT_TRUE(DecodePicture(path).isNull());
}

}  // namespace
}  // namespace tessun
