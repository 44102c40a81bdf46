// A meter's picture chosen on the settings page through the real file dialog: a phone's 48 MP
// photo is shown and stored at 64 x 64; a broken file is told and the frame keeps its picture.
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>

#include "tests/acceptance/program_session.h"

namespace tessun::acceptance {
namespace {

constexpr int kSelectPicture = 1013, kPictureFrame = 1025, kApply = 1;

bool Reddish(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool Bluish(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }

// The frame's shot shows the photo: red on the left, blue on the right.
bool ShowsThePhoto(const QImage& frame) {
    const int y = frame.height() / 2;
    return !frame.isNull() && Reddish(frame.pixel(frame.width() / 4, y)) && Bluish(frame.pixel(frame.width() * 3 / 4, y));
}

class Picture : public ProgramSession {
protected:
    Picture() {
        std::filesystem::create_directories(photos);
        QImage photo(8000, 6000, QImage::Format_RGB888);
        photo.fill(Qt::blue);
        QPainter(&photo).fillRect(0, 0, 4000, 6000, Qt::red);
        EXPECT_TRUE(photo.save(QString::fromStdString(photos + "/IMG_0001.JPG"), "JPG"));
    }
    void SetUp() override {
        // A Return typed into Qt's file dialog now and then goes to its completer, which opens
        // the folder half typed instead of choosing the file; until the cases choose the file
        // another way they run on request only. The offscreen settings-page tests hold the rules.
        if (qEnvironmentVariable("TESSUN_ACCEPTANCE_FILE_DIALOG") != QLatin1String("1"))
            GTEST_SKIP() << "the file dialog's completer races the typed Return; TESSUN_ACCEPTANCE_FILE_DIALOG=1 runs it";
        ProgramSession::SetUp();
    }
    void OpenSettings() {
        StartMeter({});
        ASSERT_TRUE(desktop->StartTray());
        StartProgram();
        ShownMainWindow();
        ChooseFromTray(TrayCommand::Settings);
    }
    QImage Frame() {
        return Settled([&] { return Shot(PageControl(kTemplate130, kPictureFrame)); });
    }
    // The picture button's file dialog, answered by typing the file's path.
    void Choose(const std::string& path) {
        Click(PageControl(kTemplate130, kSelectPicture));
        const WindowInfo dialog = OpenDialog();
        const QImage untyped = Settled([&] { return Shot(dialog.geometry); });
        const auto typed = [&] { return DarkPixels(Shot(dialog.geometry)) > DarkPixels(untyped) + 200; };
        const auto closed = [&] {
            for (const WindowInfo& w : Windows())
                if (w.id == dialog.id && w.viewable) return false;
            return true;
        };
        // Keys that come before the name field takes them are lost, and a Return can go to the
        // completer's list: the path is typed again (over what is there) until it shows, and
        // Return pressed until the dialog closes.
        ASSERT_TRUE(WaitFor([&] {
            if (!typed()) {
                desktop->Key("a", {"Control_L"});
                desktop->Type(path);
                if (!WaitFor(typed, 2000)) return false;
            }
            Settled([&] { return Shot(dialog.geometry); });
            desktop->Key("Return");
            return WaitFor(closed, 3000);
        })) << "the dialog did not take the path";
    }
    std::string StoredFile() const { return folder + "/data/QUORVINE/025453000001.bmp"; }

    const std::string photos = folder + "/home/photos";
};

TEST_F(Picture, ACamerasPhotoIsChosenThroughTheDialogShownAndStoredAt64By64) {
    OpenSettings();
    EXPECT_FALSE(ShowsThePhoto(Frame()));
    Choose(photos + "/IMG_0001.JPG");
    ASSERT_TRUE(WaitFor([&] { return ShowsThePhoto(Frame()); })) << "the photo is not shown";
    EXPECT_FALSE(std::filesystem::exists(StoredFile())) << "choosing stores nothing";

    Click(PageControl(kTemplate130, kApply));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(StoredFile()); })) << "Apply stored no picture";
    const QImage stored(QString::fromStdString(StoredFile()), "BMP");
    ASSERT_EQ(stored.size(), QSize(64, 64));
    EXPECT_TRUE(Reddish(stored.pixel(4, 32)));
    EXPECT_TRUE(Bluish(stored.pixel(59, 32)));
}

TEST_F(Picture, ABrokenFileIsToldByNameAndThePictureStays) {
    OpenSettings();
    Choose(photos + "/IMG_0001.JPG");
    ASSERT_TRUE(WaitFor([&] { return ShowsThePhoto(Frame()); })) << "the photo is not shown";
    const QImage before = Frame();

    const std::string broken = photos + "/broken.png";
    std::ofstream(broken) << "no picture here";
    Choose(broken);
    const WindowInfo box = OpenDialog();
    const QImage message = Settled([&] { return Shot(box.geometry); });
    Answer("Return");
    EXPECT_EQ(DifferingPixels(Frame(), before), 0) << "the frame keeps the photo";
    EXPECT_GT(DarkPixels(message), 200) << "the box shows its text";
}

}  // namespace
}  // namespace tessun::acceptance
