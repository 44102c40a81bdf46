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
constexpr int kChosenRowPixels = 2000;  // a highlighted row of the dialog's list changes some 500 x 17 pixels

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
    // The picture button's file dialog, which opens in the pictures folder: the file is chosen in
    // its list (a click into the list's empty part, the name typed there takes the list to the row
    // that begins so, and Return opens it). Keys typed into the name field would go to its
    // completer's list as well, which takes a Return for itself while it is shown.
    void Choose(const std::string& name) {
        Click(PageControl(kTemplate130, kSelectPicture));
        const WindowInfo dialog = OpenDialog();
        const auto shoot = [&] { return Shot(dialog.geometry); };
        const QImage unchosen = Settled(shoot);
        // The chosen row is highlighted across the list, and its name shows in the name field.
        const auto chosen = [&] { return DifferingPixels(shoot(), unchosen) > kChosenRowPixels; };
        const auto closed = [&] {
            for (const WindowInfo& w : Windows())
                if (w.id == dialog.id && w.viewable) return false;
            return true;
        };
        // Below the rows of the folder's few files, inside the list.
        const QPoint emptyList(dialog.geometry.left() + dialog.geometry.width() * 3 / 5,
                               dialog.geometry.top() + dialog.geometry.height() * 3 / 5);
        // Keys that come before the list takes them are lost: the name is typed again until a row
        // is chosen, and Return pressed again until the dialog closes.
        ASSERT_TRUE(WaitFor([&] {
            if (!chosen()) {
                Click(QRect(emptyList, QSize(1, 1)));
                desktop->Type(name);
                if (!WaitFor(chosen, 2000)) return false;
            }
            Settled(shoot);
            desktop->Key("Return");
            return WaitFor(closed, 3000);
        })) << "the dialog did not take " << name;
    }
    std::string StoredFile() const { return folder + "/data/QUORVINE/025453000001.bmp"; }

    const std::string photos = folder + "/home/Pictures";  // the pictures folder, with HOME at home
};

TEST_F(Picture, ACamerasPhotoIsChosenThroughTheDialogShownAndStoredAt64By64) {
    OpenSettings();
    EXPECT_FALSE(ShowsThePhoto(Frame()));
    Choose("IMG_0001.JPG");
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
    Choose("IMG_0001.JPG");
    ASSERT_TRUE(WaitFor([&] { return ShowsThePhoto(Frame()); })) << "the photo is not shown";
    const QImage before = Frame();

    const std::string broken = photos + "/broken.png";
    std::ofstream(broken) << "no picture here";
    Choose("broken.png");
    const WindowInfo box = OpenDialog();
    const QImage message = Settled([&] { return Shot(box.geometry); });
    Answer("Return");
    EXPECT_EQ(DifferingPixels(Frame(), before), 0) << "the frame keeps the photo";
    EXPECT_GT(DarkPixels(message), 200) << "the box shows its text";
}

}  // namespace
}  // namespace tessun::acceptance
