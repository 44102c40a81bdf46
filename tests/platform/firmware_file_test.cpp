// The maker's firmware file: where it is looked for, and that only a file of the image's form
// counts as an image.
#include "platform/firmware_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/xdg_fixture.h"

namespace tessun::test {
namespace {

// Builds the smallest thing that passes as an image: the exact size and the trailer 55 AA 55 AA.
// The filler 5A carries no marker, so it counts as a maker's image and not as the simulator's.
QByteArray Image() {
    QByteArray bytes(static_cast<qsizetype>(kFirmwareImageSize), '\x5a');
    bytes[bytes.size() - 4] = '\x55';
    bytes[bytes.size() - 3] = '\xaa';
    bytes[bytes.size() - 2] = '\x55';
    bytes[bytes.size() - 1] = '\xaa';
    return bytes;
}

// Gives each test an empty search path with two places of its own, UserFile() and SystemFile(),
// and no file named by the variable.
class FirmwareFileTest : public XdgFixture {
protected:
    void SetUp() override {
        // The base goes first because the system folder's path is built from DataHome(). A
        // TESSUN_FIRMWARE left in the caller's environment would outrank both folders, so it is
        // removed as well.
        XdgFixture::SetUp();
        ::unsetenv("TESSUN_FIRMWARE");
        // Only the test's data home is searched, never the machine's installed data.
        ::setenv("XDG_DATA_DIRS", qPrintable(DataHome() + QStringLiteral("-system")), 1);
    }
    // The environment belongs to the whole process, so variables left set would steer tests that
    // run later.
    void TearDown() override {
        ::unsetenv("TESSUN_FIRMWARE");
        ::unsetenv("XDG_DATA_DIRS");
        XdgFixture::TearDown();
    }
    QString UserFile() const { return DataHome() + QStringLiteral("/velmor-tessun/firmware.bin"); }
    QString SystemFile() const { return DataHome() + QStringLiteral("-system/velmor-tessun/firmware.bin"); }
};

TEST_F(FirmwareFileTest, NoFileIsNoImage) {
    EXPECT_TRUE(FirmwareFilePath().isEmpty());
    EXPECT_TRUE(FirmwareFile().Bytes().empty());
    EXPECT_TRUE(FirmwareFile().Path().empty()) << "nothing found";
    ::setenv("TESSUN_FIRMWARE", qPrintable(DataHome() + QStringLiteral("/elsewhere.bin")), 1);
    EXPECT_TRUE(FirmwareFile().Path().empty()) << "the named file is not there either";
}

TEST_F(FirmwareFileTest, TheUsersDataFolderComesBeforeTheSystemsAndTheVariableBeforeBoth) {
    WriteFile(SystemFile(), Image());
    EXPECT_EQ(FirmwareFilePath(), SystemFile());
    WriteFile(UserFile(), Image());
    EXPECT_EQ(FirmwareFilePath(), UserFile());
    EXPECT_EQ(FirmwareFile().Bytes().size(), kFirmwareImageSize);
    const QString named = DataHome() + QStringLiteral("/elsewhere.bin");
    ::setenv("TESSUN_FIRMWARE", qPrintable(named), 1);
    // FirmwareFilePath() returns the variable's path even though nothing is there, whereas
    // FirmwareFile().Path() is empty for a missing file, as the test above shows.
    EXPECT_EQ(FirmwareFilePath(), named);
    EXPECT_TRUE(FirmwareFile().Bytes().empty()) << "the named file is missing: no image, no fallback";
}

TEST_F(FirmwareFileTest, OnlyTheImagesFormIsAccepted) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The broken trailer keeps the right size and only turns the last byte from AA to 00, so a
    // check of the size alone would let it through.
    const Case cases[] = {
        {"short", Image().left(22644)},
        {"one byte more", Image() + QByteArray(1, '\xaa')},
        {"trailer broken", Image().left(static_cast<qsizetype>(kFirmwareImageSize) - 1) + QByteArray(1, '\0')},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        WriteFile(UserFile(), c.bytes);
        EXPECT_TRUE(FirmwareFile().Bytes().empty()) << c.what;
        // A path together with empty bytes means that a file was found but refused; an empty path
        // means that none was found.
        EXPECT_EQ(FirmwareFile().Path(), UserFile().toStdString()) << c.what << ": found, to be named as no image";
    }
    WriteFile(UserFile(), Image());
    const FirmwareFile file;
    EXPECT_TRUE(IsFirmwareImage(file.Bytes()));
    EXPECT_FALSE(IsSimTestImage(file.Bytes())) << "a maker's image";
    EXPECT_EQ(file.Path(), UserFile().toStdString());
    // A path given to the constructor bypasses the search. A folder there is reported like a
    // refused file, with its path and no bytes.
    EXPECT_TRUE(FirmwareFile(DataHome()).Bytes().empty()) << "a folder";
    EXPECT_EQ(FirmwareFile(DataHome()).Path(), DataHome().toStdString());
}

// An image in form for the simulator, and marked as the test image, which no real meter is offered.
TEST(SimTestFirmware, TheBuildWritesAValidTestImageThatIsMarkedAsSuch) {
    const FirmwareFile file(QStringLiteral(TESSUN_SIM_TEST_FIRMWARE));
    // This has to stop the test on failure, because the marker's length is read from the start of
    // the bytes below and an empty image would be read past its end.
    ASSERT_TRUE(IsFirmwareImage(file.Bytes()));
    EXPECT_TRUE(IsSimTestImage(file.Bytes()));
    const std::string start(reinterpret_cast<const char*>(file.Bytes().data()), kSimTestImageMarker.size());
    EXPECT_EQ(start, "VELMOR TESSUN SIMULATOR TEST IMAGE - NOT A METER PROGRAM");
}

}  // namespace
}  // namespace tessun::test
