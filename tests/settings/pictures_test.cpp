// The picture's way from a chosen file to the stored 64 x 64 BMP file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "platform/app_colors.h"
#include "settings/pictures.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

// Left half red, right half blue: stretching keeps the halves, smoothing would blend them.
QImage TwoColours(int width, int height) {
    // This format has no transparency, so pixel() gives opaque values that compare equal to
    // qRgb().
    QImage image(width, height, QImage::Format_RGB32);
    // The halving is an integer division, so an odd width gives blue the extra column: at width 3
    // only column 0 is red, and at width 37 columns 0 to 17 are.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

TEST(PictureFilters, FirstEveryFormatAtOnceThenOneAFormatWithBmpAlwaysAmongThem) {
    const QString all = LoadQString(kStringAllPictureFiles);
    // The given order is kept, and jpeg and jpg stay two filters although they name the same kind
    // of file.
    EXPECT_EQ(PictureFileFilters({"bmp", "png", "jpeg", "jpg"}),
              (QStringList{all + QStringLiteral(" (*.bmp *.png *.jpeg *.jpg)"), QStringLiteral("BMP (*.bmp)"),
                           QStringLiteral("PNG (*.png)"), QStringLiteral("JPEG (*.jpeg)"),
                           QStringLiteral("JPG (*.jpg)")}));
    // With no formats, or with png alone, bmp is put in front, so the list is never without it.
    EXPECT_EQ(PictureFileFilters({}), (QStringList{all + QStringLiteral(" (*.bmp)"), QStringLiteral("BMP (*.bmp)")}));
    EXPECT_EQ(PictureFileFilters({"png"}),
              (QStringList{all + QStringLiteral(" (*.bmp *.png)"), QStringLiteral("BMP (*.bmp)"),
                           QStringLiteral("PNG (*.png)")}));
    // Installed: every format the readers know, in their order, and one filter for each.
    QStringList patterns;
    // The expected text is built from what Qt reports here, so the test does not depend on which
    // image plugins are installed.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QStringList installed = PictureFileFilters();
    EXPECT_EQ(installed.front(), all + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    // The extra entry is the combined filter at the front. The sum relies on bmp being among Qt's
    // own formats; otherwise the added BMP filter would make it one more.
    EXPECT_EQ(installed.size(), patterns.size() + 1);
}

TEST(FrameDrawing, StretchesThePictureWithoutSmoothing) {
    // Each of the two source pixels becomes 20 columns: 0 to 19 red, 20 to 39 blue. Columns 19 and
    // 20 touch at the seam, where smoothing would show a mixture first.
    const QImage drawn = FrameDrawing(TwoColours(2, 1), QSize(40, 30));
    ASSERT_EQ(drawn.size(), QSize(40, 30));
    EXPECT_EQ(drawn.pixel(19, 29), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(20, 0), qRgb(0, 0, 255));
}

TEST(FrameDrawing, WithoutAPictureIsTheBackground) {
    const QImage drawn = FrameDrawing(QImage(), QSize(5, 4));
    ASSERT_EQ(drawn.size(), QSize(5, 4));
    // The far corner is read, so a fill that stopped short of the asked size would show.
    EXPECT_EQ(drawn.pixel(4, 3), kAppBackground.rgb());
}

TEST(StoredPicture, IsTheFrameDrawingAt64By64) {
    // The frame is neither square nor 64 wide, so the picture is really stretched twice: 37 x 113
    // to 61 x 62, then to 64 x 64.
    const QSize frame(61, 62);
    const QImage stored = StoredPicture(TwoColours(37, 113), frame);
    EXPECT_EQ(stored.size(), QSize(64, 64));
    // The ratio has to be ignored: keeping that of 61 x 62 would give an image narrower than 64.
    const QImage expected =
        FrameDrawing(TwoColours(37, 113), frame).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // QImage's comparison takes the pixel format into account, so both sides are brought to the
    // same one first.
    EXPECT_EQ(stored, expected.convertToFormat(stored.format()));
}

// GoogleTest builds a new fixture object for each test, so each gets an empty folder that is
// removed with its contents afterwards.
class PictureFiles : public ::testing::Test {
protected:
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    QTemporaryDir folder;
};

TEST_F(PictureFiles, SavedAsA64By64BmpWithNothingLeftBeside) {
    const QString path = Path("025453000001.bmp");
    ASSERT_TRUE(SavePictureFile(StoredPicture(TwoColours(3, 9), QSize(61, 62)), path));
    // The format has to be asked for before read(): once the image has been read, the reader no
    // longer reports one.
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
    // The lambda closes the file again before the next save tries to write to the same path.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Two kinds of failure: a null picture aimed at the existing file, and a good picture aimed at
    // a folder that does not exist and must not be created. Only the first could damage the old
    // file, whose bytes are compared below.
    EXPECT_FALSE(SavePictureFile(QImage(), path));
    EXPECT_FALSE(SavePictureFile(TwoColours(4, 4), Path("missing/folder/x.bmp")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

}  // namespace
}  // namespace tessun
