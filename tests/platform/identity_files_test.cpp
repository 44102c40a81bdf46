#include <gtest/gtest.h>

#include <QImage>

#include "folders.h"
#include "picture.h"
#include "tessun.h"
#include "xdg_fixture.h"

namespace tessun {
namespace {

class IdentityFilesTest : public test::XdgFixture {
protected:
    IdentityFilesTest() { ports.folders = &folders; }
    void SetUp() override {
        XdgFixture::SetUp();
        meter.address = 0x0011223344AAull;
    }
    QString DataFolder() const { return DataHome() + QStringLiteral("/QUORVINE"); }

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
    ASSERT_TRUE(folders.EnsureDataFolder());
    ASSERT_TRUE(picture.save(DataFolder() + QStringLiteral("/0011223344AA.bmp"), "BMP"));
    const QImage loaded = LoadPicture(meter);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(48, 32));
    EXPECT_EQ(loaded.pixel(3, 3), qRgb(255, 224, 80));
}

TEST_F(IdentityFilesTest, UnreadablePictureGivesNone) {
    WriteFile(DataFolder() + QStringLiteral("/0011223344AA.bmp"), "BM broken");
    EXPECT_TRUE(LoadPicture(meter).isNull());
}

}  // namespace
}  // namespace tessun
