/*
 * Checks the files kept for a meter in the data folder: how the folder is made, how a path is
 * formed from the meter's address, and how the picture is loaded. The meter reaches the folder
 * through LinkPorts, so the fixture wires folders, ports and meter together. A second fixture
 * builds on the first and adds DevicePictures, whose cached picture is tested by changing the
 * file's content and modification time separately.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/folders.h"
#include "platform/picture.h"
#include "meterlink/tessun.h"
#include "tests/platform/xdg_fixture.h"

namespace tessun {
namespace {

class IdentityFilesTest : public test::XdgFixture {
protected:
    IdentityFilesTest() { ports.folders = &folders; }
    void SetUp() override {
        XdgFixture::SetUp();
        // The leading zero byte shows that the address text is padded to twelve digits,
        // 0011223344AA.
        meter.address = 0x0011223344AAull;
    }
    QString DataFolder() const { return DataHome() + QStringLiteral("/QUORVINE"); }

    // The order of these three matters: meter is given a pointer to ports, and ports one to
    // folders, so each is destroyed before what it points to.
    XdgFolders folders;
    LinkPorts ports;
    CTessun meter{&ports};
};

TEST_F(IdentityFilesTest, DataFolderIsCreatedUnderTheDataHome) {
    EXPECT_EQ(folders.DataFolder(), DataFolder().toStdString());
    std::string path;
    EXPECT_EQ(meter.DataPath("bmp", &path), 1);
    EXPECT_TRUE(QFileInfo(DataFolder()).isDir());
    EXPECT_EQ(path, (DataFolder() + QStringLiteral("/0011223344AA.bmp")).toStdString());
}

TEST_F(IdentityFilesTest, DataFolderThatCannotBeMadeGivesNoPath) {
    // A plain file that already holds the folder's name keeps the folder from being made.
    WriteFile(DataFolder(), "not a folder");
    EXPECT_FALSE(folders.EnsureDataFolder());
    EXPECT_EQ(meter.DataPath(nullptr, nullptr), 0);
    ::setenv("XDG_DATA_HOME", qPrintable(BlockedHome()), 1);
    EXPECT_FALSE(folders.EnsureDataFolder());
    EXPECT_TRUE(LoadPicture(meter).isNull());
}

TEST_F(IdentityFilesTest, PictureIsTheBitmapNamedByTheAddressText) {
    EXPECT_TRUE(LoadPicture(meter).isNull());
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(qRgb(255, 224, 80));
    // QImage::save creates no folders, so the folder must exist before the test writes its own
    // picture.
    ASSERT_TRUE(folders.EnsureDataFolder());
    ASSERT_TRUE(picture.save(DataFolder() + QStringLiteral("/0011223344AA.bmp"), "BMP"));
    const QImage loaded = LoadPicture(meter);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(48, 32));
    EXPECT_EQ(loaded.pixel(3, 3), qRgb(255, 224, 80));
}

TEST_F(IdentityFilesTest, UnreadablePictureGivesNone) {
    // The text starts with the BMP signature "BM", so the failure comes from the content after it.
    WriteFile(DataFolder() + QStringLiteral("/0011223344AA.bmp"), "BM broken");
    EXPECT_TRUE(LoadPicture(meter).isNull());
}

}  // namespace
}  // namespace tessun

namespace tessun {
namespace {

// The device list's pictures: decoded once per change of the file, at 64 x 64, BMP files only,
// and nothing that is far larger than a 64 x 64 BMP.
class DevicePicturesTest : public IdentityFilesTest {
protected:
    QString Path() const { return DataFolder() + QStringLiteral("/0011223344AA.bmp"); }
    // The name ends in .bmp whatever the format is, which lets a test put JPEG or PNG content
    // under the BMP name. A failed ASSERT here leaves only this helper, not the calling test.
    void Save(const QImage& image, const char* format) {
        ASSERT_TRUE(folders.EnsureDataFolder());
        ASSERT_TRUE(image.save(Path(), format));
    }
    static QImage Filled(int w, int h, QRgb colour) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // Gives the file the modification time it had, as an edit that keeps size and time would.
    void KeepTime(const struct stat& before) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path().toLocal8Bit().constData(), times, 0), 0);
    }
    DevicePictures pictures;
};

TEST_F(DevicePicturesTest, DecodedOnlyWhenTheFileChangedAndKeptAt64By64) {
    EXPECT_TRUE(pictures.Picture(meter).isNull());
    Save(Filled(200, 100, qRgb(10, 20, 30)), "BMP");
    const QImage first = pictures.Picture(meter);
    // The proportions are not kept: 200 x 100 is stretched to a square.
    EXPECT_EQ(first.size(), QSize(64, 64));
    EXPECT_EQ(first.pixel(5, 5), qRgb(10, 20, 30));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pictures.Picture(meter), first);
    // The count also covers the first call above, so asking for a missing file counts as no
    // decode.
    EXPECT_EQ(pictures.Decodes(), 1);

    // Same size and time: taken as unchanged.
    struct stat before {};
    ASSERT_EQ(::stat(Path().toLocal8Bit().constData(), &before), 0);
    // BMP is saved uncompressed, so another colour gives the same file size and only the time has
    // to be put back.
    Save(Filled(200, 100, qRgb(200, 20, 30)), "BMP");
    KeepTime(before);
    EXPECT_EQ(pictures.Picture(meter).pixel(5, 5), qRgb(10, 20, 30));

    // A new time: decoded again.
    const struct timespec later[2] = {{before.st_mtim.tv_sec + 5, 0}, {before.st_mtim.tv_sec + 5, 0}};
    // The time is set five seconds ahead instead of saving again, so the result does not hang on
    // the clock's resolution, and the new colour shows that the time alone caused the decode.
    ASSERT_EQ(::utimensat(AT_FDCWD, Path().toLocal8Bit().constData(), later, 0), 0);
    EXPECT_EQ(pictures.Picture(meter).pixel(5, 5), qRgb(200, 20, 30));
    EXPECT_EQ(pictures.Decodes(), 2);

    QFile::remove(Path());
    // The cached picture must not outlive its file.
    EXPECT_TRUE(pictures.Picture(meter).isNull());
}

TEST_F(DevicePicturesTest, OnlyBmpFilesOfAPicturesSizeAreDecoded) {
    const struct {
        const char* what;
        QImage image;
        const char* format;
        bool shown;
    } cases[] = {
        {"64 x 64 BMP", Filled(64, 64, qRgb(1, 2, 3)), "BMP", true},
        {"JPEG under the BMP name", Filled(64, 64, qRgb(1, 2, 3)), "JPG", false},
        {"PNG under the BMP name", Filled(64, 64, qRgb(1, 2, 3)), "PNG", false},
        {"BMP far larger than a picture", Filled(400, 400, qRgb(1, 2, 3)), "BMP", false},
    };
    for (const auto& c : cases) {
        // Every case is saved to the same path, so a shared cache could answer with an earlier
        // case's result. The 400 x 400 case has about 39 times the pixels of a 64 x 64 picture,
        // while 200 x 100 is still accepted above.
        DevicePictures fresh;
        Save(c.image, c.format);
        EXPECT_EQ(!fresh.Picture(meter).isNull(), c.shown) << c.what;
        EXPECT_EQ(!LoadPicture(meter).isNull(), c.shown) << c.what;
    }
}

}  // namespace
}  // namespace tessun
