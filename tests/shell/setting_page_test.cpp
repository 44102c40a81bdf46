// The settings page inside the main window: showing, Apply with its refusals, the default
// buttons, cancel, the name field, the firmware controls and button, and the meter's picture.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

#include "platform/app_colors.h"
#include "shell/app_icon.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "settings/pictures.h"
#include "meterlink/settings_keys.h"
#include "tests/shell/shell_fixture.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"
#include "shell/tab_control.h"
#include "sim/test_image.h"

namespace tessun::test {
namespace {

// Drives the settings page inside a main window through its controls and handlers, then checks
// what reaches the store, the picture files, the autostart entry, the meter list and the meters'
// request flags. The page is reached through the window, so a test opens the window before it
// touches an edit or button. Stored values and picture files that a test changes behind the page
// show up after a refresh or when the page is shown again. Answers to message boxes are queued
// before the click that asks, because the question is asked and answered inside that click.
constexpr int kCmdSettingsPage = 32782;

// The meters here are reached over RFCOMM (no endpoint is registered for them): the image has the
// maker's form and is not the simulator's test image, which is offered to simulated meters only.
struct MakerImage : FirmwareImage {
    // Zeroes as many leading bytes as the marker is long, and leaves the length and the remaining
    // bytes as the simulator's image has them. The image must be at least as long as the marker.
    MakerImage() : bytes(sim::SimTestFirmwareImage()) { std::fill_n(bytes.begin(), kSimTestImageMarker.size(), 0); }
    std::span<const uint8_t> Bytes() const override { return bytes; }
    std::vector<uint8_t> bytes;
};

// Left half red, right half blue.
QImage TwoColours(int width, int height) {
    // The integer division gives an odd middle column to the blue half: at width 37 the limit is
    // 18, so columns 0 to 17 are red and 18 to 36 blue. Several tests tell pictures apart by the
    // colour of pixel (0, 0).
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

class SettingsPage : public ShellTest {
protected:
    SettingsPage() {
        // The ports hold pointers to the fixture's own members, so a test may change image.bytes,
        // or set the firmware port to null, and the page meets the change at its next look.
        ports.folders = &folders;
        ports.firmware = &image;
        // The autostart entry is a file outside the store, so it outlives a test unless it is
        // removed here and in the destructor. One left behind would satisfy the checks that Apply
        // creates it.
        StoreAutoStart(false);
        // A picture left by an earlier test would show the default picture button and change the
        // list's image.
        QDir(QString::fromStdString(folders.DataFolder())).removeRecursively();
    }
    ~SettingsPage() override { StoreAutoStart(false); }

    // Opens the window on count meters, each connected, stopped, at 01.00, on the settings tab.
    void OpenSettings(int count) {
        Open(count);
        // The state is set after the meters exist and before the page is shown, so the first fill
        // finds the name field and the firmware button usable. With count 0 the loop does nothing.
        for (int i = 0; i < count; ++i) SetKnown(Meter(i), true, 0);
        dlg->OnCommand(kCmdSettingsPage);
        boxes.Clear();  // discovery's notice when no meter is paired
    }
    ScriptedSetting& Page() { return *dlg->Settings(); }
    QLineEdit* Edit(int id) { return Page().ControlAs<QLineEdit>(id); }
    QPushButton* Button(int id) { return Page().ControlAs<QPushButton>(id); }
    // Asks for the control's own hidden flag. isVisible() would also be false whenever a parent is
    // not on screen.
    bool Shown(int id) { return !Page().Control(id)->isHidden(); }
    // Leaves for another page and comes back, which refills the controls from what is stored and
    // drops edits that were not applied.
    void Reshow() {
        dlg->OnCommand(kCmdRealTimePage);
        dlg->OnCommand(kCmdSettingsPage);
    }
    // The fallback "-" tells a missing key from an empty value. Numbers come back as decimal text,
    // so a stored 31 compares as "31".
    std::string Stored(const std::string& key) { return store.GetProfileString(kSectionSetting, key, "-"); }
    QString PicturePathOf(int i) { return PicturePath(Meter(i)); }
    // The picture lies under the user role of column 0. The row must exist, since the item is
    // dereferenced; an entry without an image gives a null QImage.
    QImage ListImage(int row) {
        return dlg->DeviceList()->topLevelItem(row)->data(0, Qt::UserRole).value<QImage>();
    }
    // The file format follows from the suffix of the name. EXPECT is used because ASSERT returns
    // without a value and does not compile in a function that returns one.
    QString WritePictureFile(const QImage& picture, const char* name) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    XdgFolders folders;
    MakerImage image;
};

TEST_F(SettingsPage, ShowingFillsTheNumbersAndAutoStartAndDiscardsWhatWasNotApplied) {
    // The values are stored before the window opens, because the page fills its controls when it
    // is shown. The 99 typed later stays in the edit and never reaches the store, so showing the
    // page again brings back 31.
    store.WriteProfileInt(kSectionSetting, kKeyPrice, 31);
    store.WriteProfileInt(kSectionSetting, kKeyCo2, 480);
    StoreAutoStart(true);
    OpenSettings(1);
    EXPECT_EQ(Edit(kEditPrice)->text(), QStringLiteral("31"));
    EXPECT_EQ(Edit(kEditCo2)->text(), QStringLiteral("480"));
    EXPECT_TRUE(Page().ControlAs<QCheckBox>(kCheckAutoStart)->isChecked());
    Edit(kEditPrice)->setText(QStringLiteral("99"));
    Page().ControlAs<QCheckBox>(kCheckAutoStart)->setChecked(false);
    Reshow();
    EXPECT_EQ(Edit(kEditPrice)->text(), QStringLiteral("31"));
    EXPECT_TRUE(Page().ControlAs<QCheckBox>(kCheckAutoStart)->isChecked());
}

TEST_F(SettingsPage, WithNoMeterOnlyTheGlobalSettingsAreEditable) {
    OpenSettings(0);
    EXPECT_TRUE(Edit(kEditName)->text().isEmpty());
    EXPECT_FALSE(Edit(kEditName)->isEnabled());
    EXPECT_FALSE(Button(kButtonSelectPicture)->isEnabled());
    EXPECT_FALSE(Shown(kButtonUpdateFirmware));
    EXPECT_FALSE(Shown(kProgress));
    EXPECT_FALSE(Shown(kButtonDefaultPicture));
    EXPECT_TRUE(Page().Picture().isNull());
    EXPECT_TRUE(Edit(kEditPrice)->isEnabled());
    EXPECT_TRUE(Page().Control(kCheckAutoStart)->isEnabled());

    Edit(kEditPrice)->setText(QStringLiteral("33"));
    Edit(kEditCo2)->setText(QStringLiteral("444"));
    Page().ControlAs<QCheckBox>(kCheckAutoStart)->setChecked(true);
    // With no meter selected there is no name or picture to apply, but price, factor and autostart
    // must still be stored, and without a message box.
    Button(kButtonApply)->click();
    EXPECT_EQ(Stored(kKeyPrice), "33");
    EXPECT_EQ(Stored(kKeyCo2), "444");
    EXPECT_TRUE(QFile::exists(AutoStartEntryPath()));
    EXPECT_TRUE(boxes.Asked().empty());
}

// The pages read the price and factor once; Apply and the default buttons make them read again.
TEST_F(SettingsPage, ApplyAndTheDefaultButtonsRenewThePagesTariff) {
    OpenSettings(1);
    // This read fills the cache before Apply. Without it the 33 below could come from a first read
    // and would not prove that Apply renews the cache.
    EXPECT_EQ(CachedTariff(&store).price, 25u);
    Edit(kEditPrice)->setText(QStringLiteral("33"));
    Edit(kEditCo2)->setText(QStringLiteral("444"));
    Button(kButtonApply)->click();
    EXPECT_EQ(CachedTariff(&store).price, 33u);
    EXPECT_EQ(CachedTariff(&store).co2, 444u);
    boxes.Push(IdOk);
    Button(kButtonDefaultCo2)->click();
    EXPECT_EQ(CachedTariff(&store).co2, 550u);
    // The button for the factor resets that value alone: the price stays at the 33 that Apply
    // stored, and does not fall back to 25.
    EXPECT_EQ(CachedTariff(&store).price, 33u);
}

TEST_F(SettingsPage, AutoStartFollowsTheCheckBoxOnApply) {
    OpenSettings(1);
    auto* box = Page().ControlAs<QCheckBox>(kCheckAutoStart);
    box->setChecked(true);
    Page().OnOK();
    EXPECT_TRUE(QFile::exists(AutoStartEntryPath()));
    box->setChecked(false);
    Page().OnOK();
    EXPECT_FALSE(QFile::exists(AutoStartEntryPath()));
}

// An edit without a number stops the exchange there: it and every later member keep their values.
struct RefusedCase {
    const char* price;
    const char* co2;
    // Id of the edit at which the exchange stops; it receives the focus with its text selected.
    int failing;
    const char* storedPrice;
    const char* storedCo2;
};

TEST_F(SettingsPage, AnEditWithoutANumberIsRefusedAndTheRestIsAppliedAllTheSame) {
    // In the first row the empty price stops the exchange, so the valid 700 behind it is not taken
    // and 31 and 480 stay. In the second, 40 is stored before "x5" stops the exchange, so only the
    // factor keeps its old 480.
    const RefusedCase cases[] = {
        {"", "700", kEditPrice, "31", "480"},
        {"40", "x5", kEditCo2, "40", "480"},
    };
    for (const RefusedCase& c : cases) {
        // Each round starts from an empty store and no autostart entry, so that the name and entry
        // checked at its end come from this round's Apply.
        store.values.clear();
        store.WriteProfileInt(kSectionSetting, kKeyPrice, 31);
        store.WriteProfileInt(kSectionSetting, kKeyCo2, 480);
        StoreAutoStart(false);
        // The window is opened once, in the first round, after the store is filled. Reshow then
        // loads the rewritten values into the edits in the later round.
        if (!dlg) OpenSettings(1);
        Reshow();
        boxes.Clear();
        Edit(kEditPrice)->setText(QString::fromUtf8(c.price));
        Edit(kEditCo2)->setText(QString::fromUtf8(c.co2));
        Edit(kEditName)->setText(QStringLiteral("台所"));
        Page().ControlAs<QCheckBox>(kCheckAutoStart)->setChecked(true);
        Page().OnOK();
        EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringNotANumber}) << c.co2;
        EXPECT_EQ(Page().focusWidget(), Edit(c.failing));
        // With the empty price both sides are empty, so it is the "x5" case that proves the
        // selection.
        EXPECT_EQ(Edit(c.failing)->selectedText(), Edit(c.failing)->text());
        EXPECT_EQ(Edit(kEditPrice)->text(), QString::fromUtf8(c.price)) << "the edits are not refilled";
        EXPECT_EQ(Stored(kKeyPrice), c.storedPrice);
        EXPECT_EQ(Stored(kKeyCo2), c.storedCo2);
        // The refused number stops only the exchange of the numbers: autostart and the name are
        // still applied.
        EXPECT_TRUE(QFile::exists(AutoStartEntryPath()));
        EXPECT_EQ(Meter(0).Name(), "台所");
    }
}

TEST_F(SettingsPage, ANameOf40UnitsIsStoredAndWrittenToTheMeter) {
    OpenSettings(1);
    // The limit counts UTF-16 units, not bytes: this character is one unit but three bytes in
    // UTF-8, so the accepted name is 120 bytes long.
    const QString name(40, QChar(u'居'));
    Edit(kEditName)->setText(name);
    Page().OnOK();
    EXPECT_TRUE(boxes.Asked().empty());
    EXPECT_EQ(Meter(0).Name(), name.toStdString());
    // Apply only raises the request; nothing ticks in this test, so the flag is as far as the
    // write gets.
    EXPECT_TRUE(Meter(0).requestFlags & ReqWriteName);
    EXPECT_EQ(Cell(0, 0), name.toStdString()) << "the list shows the new name at once";
}

TEST_F(SettingsPage, ANameOf41UnitsIsRefusedButPriceAndPictureAreApplied) {
    OpenSettings(1);
    store.WriteProfileString(Meter(0).AddressText(), kKeyDeviceName, "居間");
    // Brings the stored name into the field, so that the check below can see the refused text
    // being replaced by it.
    dlg->RefreshMainWindow(0);
    // The callback stands in for the file dialog and returns the chosen path. The picture file is
    // written when the page calls it.
    Page().choosePicture = [&] { return WritePictureFile(TwoColours(8, 8), "p.png"); };
    Page().OnSelectPicture();
    // One unit over the limit, though far fewer bytes than the 120 of the name accepted above.
    Edit(kEditName)->setText(QString(41, QChar(u'a')));
    Edit(kEditPrice)->setText(QStringLiteral("27"));
    Page().OnOK();
    ASSERT_EQ(boxes.AskedIds(), std::vector<int>{kStringNameTooLong});
    EXPECT_EQ(boxes.Asked().front().second, unsigned{MbOk | MbIconExclamation});
    EXPECT_EQ(Edit(kEditName)->text(), QStringLiteral("居間"));
    EXPECT_EQ(Meter(0).Name(), "居間");
    EXPECT_FALSE(Meter(0).requestFlags & ReqWriteName);
    EXPECT_EQ(Stored(kKeyPrice), "27");
    EXPECT_TRUE(QFile::exists(PicturePathOf(0)));
}

// The name field while the user edits it, and what ends the editing: after each step a refresh
// runs with the stored name changed behind the field, as a name read back from the meter does.
struct NameFieldCase {
    const char* what;
    // Runs after the typing and before the stored name is changed and the window refreshed.
    std::function<void()> step;
    bool keepsTyped;  // the refresh left the typed text; else the field shows the stored name
};

TEST_F(SettingsPage, ARefreshLeavesTheNameFieldAloneWhileTheUserEditsIt) {
    // The steps call Edit, Button and Select only when they run, so the table can be built before
    // the window is open.
    const NameFieldCase cases[] = {
        {"typed", [] {}, true},
        {"typed, then the focus went elsewhere", [this] { Edit(kEditPrice)->setFocus(); }, true},
        {"typed, then applied", [this] { Button(kButtonApply)->click(); }, false},
        {"typed, then another meter selected and this one again",
         [this] {
             Select(1);
             Select(0);
         },
         false},
        {"typed, then the page shown again", [this] { Reshow(); }, false},
    };
    OpenSettings(2);
    dlg->activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus rules can't be
    // tested before the window system has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    for (const NameFieldCase& c : cases) {
        store.WriteProfileString(Meter(0).AddressText(), kKeyDeviceName, "居間");
        // Selecting the meter and showing the page again end whatever editing the previous round
        // left, so each round starts from the stored name.
        Select(0);
        Reshow();
        QLineEdit* name = Edit(kEditName);
        ASSERT_EQ(name->text(), QStringLiteral("居間")) << c.what;
        name->setFocus();
        // With the whole text selected the keys replace the old name; otherwise they would be
        // added to it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("kitchen"));
        c.step();
        // Written after the step, since Apply itself stores "kitchen". Only a different stored
        // name shows whether the refresh still treats the field as being edited.
        store.WriteProfileString(Meter(0).AddressText(), kKeyDeviceName, "台所");
        dlg->RefreshMainWindow(0);
        EXPECT_EQ(name->text(), c.keepsTyped ? QStringLiteral("kitchen") : QStringLiteral("台所")) << c.what;
        // Takes the focus off the name field, since a focused field may keep its text through the
        // next round's refresh.
        Edit(kEditPrice)->setFocus();
    }
}

TEST_F(SettingsPage, TheNameFieldKeepsItsTextWhileItHasTheFocus) {
    OpenSettings(1);
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QLineEdit* name = Edit(kEditName);
    name->setFocus();
    // setText does not emit textEdited, so here the focus alone protects the text. Once the focus
    // is gone the refresh puts the stored name back, whereas typed text survives the loss of
    // focus.
    name->setText(QStringLiteral("pasted"));  // no key the field saw as typing
    dlg->RefreshMainWindow(0);
    EXPECT_EQ(name->text(), QStringLiteral("pasted"));
    Edit(kEditPrice)->setFocus();
    dlg->RefreshMainWindow(0);
    EXPECT_EQ(name->text().toStdString(), Meter(0).Name());
}

TEST_F(SettingsPage, ANameTypedWhileTheMeterMeasuresReachesTheMeter) {
    Open(1);
    sim::MeterConfig config;
    config.measuring = true;
    config.name = "居間";
    SimMeter& sim = Simulate(0, config);
    dlg->OnCommand(kCmdConnect);
    // Waits for the name as well as the state: a name that arrived after the typing would blur
    // what the test shows.
    ASSERT_TRUE(TickUntil([&] { return Meter(0).MeasurementState() == 1 && Meter(0).Name() == "居間"; }));
    dlg->OnCommand(kCmdSettingsPage);
    QLineEdit* name = Edit(kEditName);
    ASSERT_TRUE(name->isEnabled());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("kitchen"));
    // The count is compared after five timer rounds. At least four new samples must have come, or
    // the typed text might have survived merely because nothing refreshed the page.
    const int samples = Meter(0).sampleCount;
    for (int second = 0; second < 5; ++second) {  // a reading a second, each refreshing the page
        dlg->OnTimer(kTimerRealTime);
        Ticks(10);
    }
    ASSERT_GE(Meter(0).sampleCount - samples, 4) << "the readings came";
    EXPECT_EQ(name->text(), QStringLiteral("kitchen"));
    Button(kButtonApply)->click();
    // The click only starts the write; the ticks carry the name to the simulated meter, whose own
    // model is checked.
    EXPECT_TRUE(TickUntil([&] { return sim.model.Name() == "kitchen"; }));
    EXPECT_EQ(Cell(0, 0), "kitchen");
    EXPECT_EQ(name->text(), QStringLiteral("kitchen"));
}

TEST_F(SettingsPage, TheNameFieldIsEnabledOnlyWhileTheMetersStateIsKnown) {
    OpenSettings(1);
    EXPECT_TRUE(Edit(kEditName)->isEnabled());
    // The meter stays connected but its measuring state becomes unknown. Setting the member tells
    // the page nothing, so a refresh has to follow.
    Meter(0).measureState = -1;
    dlg->RefreshMainWindow(0);
    EXPECT_FALSE(Edit(kEditName)->isEnabled());
}

// A search that hands the selection to another meter reloads the page: the picture shown is that
// meter's, and Apply stores nothing of the meter that went.
TEST_F(SettingsPage, ASearchThatMovesTheSelectionShowsTheNewMetersPictureAndName) {
    OpenSettings(2);
    store.WriteProfileString(Meter(1).AddressText(), kKeyDeviceName, "台所");
    // Only the first meter gets a picture, so one still shown after the search must be left over
    // from it.
    ASSERT_TRUE(SavePictureFile(TwoColours(64, 64), PicturePathOf(0)));
    Reshow();
    ASSERT_FALSE(Page().Picture().isNull());
    QTest::keyClicks(Edit(kEditName), QStringLiteral("x"));  // typed for the meter that goes
    // The search finds only the meter that was second. It moves to index 0, so from the search on
    // Meter(0) and PicturePathOf(0) mean that meter.
    devices.addresses = {TestAddress(1)};
    dlg->OnCommand(kCmdSearch);
    HandleNotices();
    ASSERT_EQ(Meter(0).address, TestAddress(1));
    ASSERT_EQ(meters->selected, &Meter(0));
    EXPECT_TRUE(Page().Picture().isNull());
    EXPECT_FALSE(Shown(kButtonDefaultPicture));
    EXPECT_EQ(Edit(kEditName)->text(), QStringLiteral("台所"));
    Button(kButtonApply)->click();
    EXPECT_FALSE(QFile::exists(PicturePathOf(0))) << "no picture stored for the meter now selected";
    EXPECT_EQ(Meter(0).Name(), "台所");
}

struct DefaultCase {
    int button;
    int message;
    const char* value;
    // Key of the value that the button must leave as it is stored.
    const char* other;
    const char* fallback;
};

TEST_F(SettingsPage, DefaultButtonsStoreAtOnceOnOkAndRefillBothEdits) {
    const DefaultCase cases[] = {{kButtonDefaultPrice, kStringDefaultPrice, kKeyPrice, kKeyCo2, "25"},
                                 {kButtonDefaultCo2, kStringDefaultCo2, kKeyCo2, kKeyPrice, "550"}};
    for (const DefaultCase& c : cases) {
        // Both answers are tried for each button. The store is rewritten every round because OK
        // leaves the default value in it.
        for (int answer : {IdCancel, IdOk}) {
            store.WriteProfileInt(kSectionSetting, kKeyPrice, 31);
            store.WriteProfileInt(kSectionSetting, kKeyCo2, 480);
            if (!dlg) OpenSettings(1);
            Reshow();
            // Neither number is applied. After OK on the price button the edits read 25 and 480,
            // not 25 and 88: both are refilled from the store. After Cancel the typed 77 stays.
            Edit(kEditPrice)->setText(QStringLiteral("77"));
            Edit(kEditCo2)->setText(QStringLiteral("88"));
            boxes.Clear();
            boxes.Push(answer);
            Button(c.button)->click();
            ASSERT_EQ(boxes.AskedIds(), std::vector<int>{c.message});
            EXPECT_EQ(boxes.Asked().front().second, unsigned{MbOkCancel});
            if (answer == IdCancel) {
                EXPECT_EQ(Stored(c.value), std::string(c.value) == kKeyPrice ? "31" : "480");
                EXPECT_EQ(Edit(kEditPrice)->text(), QStringLiteral("77"));
                continue;
            }
            EXPECT_EQ(Stored(c.value), c.fallback);
            const bool price = std::string(c.value) == kKeyPrice;
            EXPECT_EQ(Edit(price ? kEditPrice : kEditCo2)->text(), QString::fromLatin1(c.fallback));
            EXPECT_EQ(Edit(price ? kEditCo2 : kEditPrice)->text(), price ? QStringLiteral("480") : QStringLiteral("31"))
                << "the other edit shows its stored value, not what was typed";
            EXPECT_EQ(Stored(c.other), price ? "480" : "31");
        }
    }
}

TEST_F(SettingsPage, CancelAndEscapeNeitherCloseNorHideThePageOrTheWindow) {
    OpenSettings(1);
    Page().OnCancel();
    // Escape normally rejects a dialog, so the key is sent both to an edit and to the page itself,
    // besides the direct call of the handler.
    QTest::keyClick(Edit(kEditName), Qt::Key_Escape);
    QTest::keyClick(&Page(), Qt::Key_Escape);
    EXPECT_TRUE(Page().isVisible());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(showState, kShowHidden);
    EXPECT_EQ(dlg->Tabs()->GetCurSel(), kSettingsTab);
}

TEST_F(SettingsPage, EnterInAnEditApplies) {
    OpenSettings(1);
    Edit(kEditPrice)->setText(QStringLiteral("29"));
    // Apply is not clicked, so the stored 29 can only come from the key. The window must stay
    // open, though Enter often accepts and closes a dialog.
    QTest::keyClick(Edit(kEditPrice), Qt::Key_Return);
    EXPECT_EQ(Stored(kKeyPrice), "29");
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(SettingsPage, FirmwareControlsFollowTheSelectedMeter) {
    OpenSettings(1);
    EXPECT_TRUE(Shown(kButtonUpdateFirmware));
    EXPECT_TRUE(Button(kButtonUpdateFirmware)->isEnabled());
    EXPECT_FALSE(Shown(kProgress));
    EXPECT_EQ(Page().ControlAs<QLabel>(kVersionText)->text(), QStringLiteral("01.00"));

    // Puts the meter in the middle of a transfer by hand. The bar takes the offset unchanged: 8000
    // of 27172, about 29 percent.
    Meter(0).updateFlags = UpdSendBlocks | UpdFinish;
    Meter(0).firmwareOffset = 8000;
    dlg->RefreshMainWindow(0);
    auto* bar = Page().ControlAs<QProgressBar>(kProgress);
    EXPECT_TRUE(Shown(kProgress));
    EXPECT_EQ(bar->maximum(), 27172);
    EXPECT_EQ(bar->value(), 8000);
    EXPECT_TRUE(Shown(kButtonUpdateFirmware));
    EXPECT_FALSE(Button(kButtonUpdateFirmware)->isEnabled());

    Meter(0).mode = 1;
    dlg->RefreshMainWindow(0);
    EXPECT_TRUE(Page().ControlAs<QLabel>(kVersionText)->text().isEmpty()) << "no version in update mode";

    // Ends the update and leaves update mode first, so that the missing image is the one reason
    // left for hiding the button.
    Meter(0).updateFlags = 0;
    Meter(0).mode = 0;
    ports.firmware = nullptr;
    dlg->RefreshMainWindow(0);
    EXPECT_FALSE(Shown(kButtonUpdateFirmware)) << "no image, no button";
    // The handler is called directly to show that it checks for the image itself and returns
    // before it asks, rather than rely on the hidden button.
    Page().OnUpdateFirmware();
    EXPECT_TRUE(boxes.Asked().empty());
}

// The simulator's test image has the image's form: only its marker keeps it from a real meter.
TEST_F(SettingsPage, TheSimulatorsTestImageIsOfferedToASimulatedMeterOnly) {
    image.bytes = sim::SimTestFirmwareImage();
    // Makes sure that the image passes the form check; otherwise the button could be hidden for a
    // malformed image and the marker would prove nothing.
    ASSERT_TRUE(IsFirmwareImage(image.bytes));
    OpenSettings(2);
    EXPECT_EQ(Page().ControlAs<QLabel>(kVersionText)->text(), QStringLiteral("01.00"));
    EXPECT_FALSE(Shown(kButtonUpdateFirmware)) << "a meter over RFCOMM is offered no test image";
    Page().OnUpdateFirmware();
    EXPECT_TRUE(boxes.Asked().empty());
    EXPECT_EQ(Meter(0).updateFlags, 0u);
    EXPECT_TRUE(Meter(1).IsConnected()) << "nothing was closed for it";

    Endpoint simulated;
    simulated.kind = Endpoint::Kind::Unix;
    simulated.path = folder.filePath(QStringLiteral("meter.sock")).toStdString();
    // Registering an endpoint for the address is what makes the meter count as simulated. The test
    // starts nothing at that path, as no connection is made.
    sockets.Register(Meter(0).address, simulated);
    dlg->RefreshMainWindow(0);
    EXPECT_TRUE(Shown(kButtonUpdateFirmware)) << "a simulated meter is";
    EXPECT_TRUE(Button(kButtonUpdateFirmware)->isEnabled());
}

TEST_F(SettingsPage, UpdateAnsweredNoChangesNothing) {
    OpenSettings(2);
    // The second meter is there to show that the others are closed only after a Yes, not when the
    // question is asked.
    boxes.Push(IdNo);
    Button(kButtonUpdateFirmware)->click();
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringAskUpdate});
    EXPECT_EQ(boxes.Asked().front().second, unsigned{MbYesNo});
    EXPECT_EQ(Meter(0).updateFlags, 0u);
    EXPECT_TRUE(Meter(1).IsConnected());
}

TEST_F(SettingsPage, UpdateAnsweredYesClosesTheOtherMetersAndStarts) {
    OpenSettings(3);
    // The middle meter is chosen so that meters before and after it have to be closed.
    Select(1);
    Meter(2).connected = 0;
    // This meter is not connected to begin with, so the reconnect check below is the one that
    // matters for it: an attempt under way must be given up too.
    Meter(2).reconnect = 1;  // a connection being made
    boxes.Push(IdYes);
    Button(kButtonUpdateFirmware)->click();
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringAskUpdate, kStringUpdateTakesMinutes}));
    EXPECT_EQ(boxes.Asked().back().second, unsigned{MbOk});
    // The flags are compared exactly: the update has been started, but no block is due to be sent
    // yet.
    EXPECT_EQ(Meter(1).updateFlags, uint32_t{UpdEnter | UpdErase});
    for (int other : {0, 2}) {
        EXPECT_FALSE(Meter(other).IsConnected()) << other;
        EXPECT_FALSE(Meter(other).reconnect) << other;
    }
    EXPECT_TRUE(Meter(1).IsConnected());
    EXPECT_EQ(Cell(1, 1), LoadString(kStringUpdating));
    EXPECT_TRUE(Shown(kProgress));
    EXPECT_FALSE(Button(kButtonUpdateFirmware)->isEnabled());
    EXPECT_FALSE(dlg->Button(kCmdStart)->isEnabled()) << "the window's buttons wait for the update";
}

TEST_F(SettingsPage, UpdateIsNotStartedWhenTheMeterStoppedQualifyingDuringTheQuestion) {
    OpenSettings(2);
    boxes.Push(IdYes);
    // Runs while the box is open, so the state changes between the question and its Yes. The page
    // must therefore check the meter again after the answer; otherwise it would close the other
    // meter and start the update.
    boxes.whileOpen = [&](int id) {
        if (id == kStringAskUpdate) Meter(0).image[kMeasuringState] = 1;  // started measuring meanwhile
    };
    Button(kButtonUpdateFirmware)->click();
    EXPECT_EQ(boxes.AskedIds(), std::vector<int>{kStringAskUpdate});
    EXPECT_EQ(Meter(0).updateFlags, 0u);
    EXPECT_TRUE(Meter(1).IsConnected());
}

TEST_F(SettingsPage, APictureOfOddSizeIsShownStretchedStoredAt64AndShownInTheList) {
    OpenSettings(2);
    // Narrow, tall and of odd width, so that stretching to a square differs visibly from scaling
    // with the proportions kept.
    const QString chosen = WritePictureFile(TwoColours(37, 113), "odd.png");
    Page().choosePicture = [&] { return chosen; };
    Button(kButtonSelectPicture)->click();
    EXPECT_EQ(Page().dialogsShown, 1);
    EXPECT_EQ(Page().Picture().size(), QSize(37, 113));
    EXPECT_FALSE(Shown(kButtonDefaultPicture)) << "not before the page is shown again";
    QWidget* frame = Page().Control(kPictureFrame);
    const QImage drawn = frame->grab().toImage();
    // Opposite corners are probed, one pixel in from the edges. With its proportions kept the
    // picture would leave bands at the sides of a wider frame, and these pixels would show the
    // background.
    EXPECT_EQ(drawn.pixel(1, drawn.height() - 2), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(drawn.width() - 2, 1), qRgb(0, 0, 255));
    EXPECT_FALSE(QFile::exists(PicturePathOf(0))) << "choosing writes nothing";

    Page().OnOK();
    QImageReader reader(PicturePathOf(0));
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage stored = reader.read();
    EXPECT_EQ(stored.size(), QSize(64, 64));
    // QImage equality includes the pixel format, so the expected picture is converted to the
    // format the file was read in.
    EXPECT_EQ(stored, StoredPicture(TwoColours(37, 113), frame->size()).convertToFormat(stored.format()));
    EXPECT_EQ(ListImage(0).size(), QSize(64, 64));
    EXPECT_EQ(ListImage(0).convertToFormat(QImage::Format_RGB32), stored.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(ListImage(1), AppIconImage()) << "the other meter keeps the default picture";

    Reshow();
    EXPECT_TRUE(Shown(kButtonDefaultPicture));
    EXPECT_EQ(Page().Picture().size(), QSize(64, 64));
    Select(1);
    EXPECT_TRUE(Page().Picture().isNull());
    EXPECT_FALSE(Shown(kButtonDefaultPicture));
}

// A phone's 48 MP photo: beyond the readers' allocation limit at its own size.
TEST_F(SettingsPage, ACamerasPhotoIsShownAndStoredAt64By64) {
    OpenSettings(1);
    // That is 48,000,000 pixels, or 144,000,000 bytes at three bytes each.
    QImage photo(8000, 6000, QImage::Format_RGB888);
    photo.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is saved.
    QPainter(&photo).fillRect(0, 0, 4000, 6000, Qt::red);
    const QString chosen = folder.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(photo.save(chosen, "JPG"));
    // Frees the large buffer before the page reads the file.
    photo = QImage();
    Page().choosePicture = [&] { return chosen; };
    Button(kButtonSelectPicture)->click();
    EXPECT_TRUE(boxes.Asked().empty());
    ASSERT_FALSE(Page().Picture().isNull());
    const QImage drawn = Page().Control(kPictureFrame)->grab().toImage();
    // JPEG is lossy and scaling blends neighbouring pixels, so the colours are checked against
    // limits, not for equality.
    EXPECT_GT(qRed(drawn.pixel(1, drawn.height() / 2)), 200);
    EXPECT_GT(qBlue(drawn.pixel(drawn.width() - 2, drawn.height() / 2)), 200);

    Page().OnOK();
    QImageReader reader(PicturePathOf(0));
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage stored = reader.read();
    ASSERT_EQ(stored.size(), QSize(64, 64));
    // Columns 2 and 61 lie equally far from the two edges and well away from the middle, where red
    // and blue blend.
    EXPECT_GT(qRed(stored.pixel(2, 32)), 200);
    EXPECT_LT(qBlue(stored.pixel(2, 32)), 60);
    EXPECT_GT(qBlue(stored.pixel(61, 32)), 200);
    EXPECT_LT(qRed(stored.pixel(61, 32)), 60);
    EXPECT_EQ(ListImage(0).convertToFormat(QImage::Format_RGB32), stored.convertToFormat(QImage::Format_RGB32));
}

TEST_F(SettingsPage, AnUnreadableChoiceIsToldAndLeavesThePictureShown) {
    OpenSettings(2);
    ASSERT_TRUE(SavePictureFile(TwoColours(64, 64), PicturePathOf(0)));
    Reshow();
    ASSERT_TRUE(Shown(kButtonDefaultPicture));
    const QImage before = Page().Control(kPictureFrame)->grab().toImage();
    const QString text = folder.filePath(QStringLiteral("broken photo.png"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The suffix promises a picture but the content is text, so the failure comes from reading the
    // file, not from its name.
    f.write("no picture here");
    f.close();
    Page().choosePicture = [&] { return text; };
    Page().OnSelectPicture();
    ASSERT_EQ(boxes.AskedIds(), std::vector<int>{kStringPictureUnreadable});
    EXPECT_EQ(boxes.Asked().front().second, unsigned{MbOk | MbIconExclamation});
    EXPECT_TRUE(boxes.Texts().front().contains(QStringLiteral("「broken photo.png」"))) << boxes.Texts().front().toStdString();
    EXPECT_EQ(Page().Picture().size(), QSize(64, 64)) << "the old picture stays";
    EXPECT_EQ(Page().Control(kPictureFrame)->grab().toImage(), before);
    Page().OnOK();
    // Apply after the failed choice must leave the stored file as it was, with its left half red.
    EXPECT_EQ(ReadPicture(PicturePathOf(0), PictureFile::Stored).pixel(0, 0), qRgb(255, 0, 0));

    // Mirrored, so blue is on the left: pixel (0, 0) would be blue if the choice outlived the
    // change of meter, and red if the stored picture was loaded again.
    Page().choosePicture = [&] { return WritePictureFile(TwoColours(2, 2).mirrored(true, false), "other.png"); };
    Page().OnSelectPicture();
    Select(1);
    Select(0);
    EXPECT_EQ(Page().Picture().pixel(0, 0), qRgb(255, 0, 0)) << "another meter selected: the choice is gone";

    Page().choosePicture = [] { return QString(); };  // the dialog cancelled
    Page().OnSelectPicture();
    EXPECT_EQ(Page().Picture().size(), QSize(64, 64));
}

TEST_F(SettingsPage, TheDefaultButtonDeletesThePictureWithoutAsking) {
    OpenSettings(1);
    ASSERT_TRUE(SavePictureFile(TwoColours(64, 64), PicturePathOf(0)));
    // The file was written behind the window's back: showing the page again loads it there, and
    // the refresh below brings it into the list.
    Reshow();
    dlg->RefreshMainWindow(0);
    ASSERT_NE(ListImage(0), AppIconImage());
    // Acts at once, without Apply: the file, the page's picture, the button and the list's image
    // all change within this click.
    Button(kButtonDefaultPicture)->click();
    EXPECT_TRUE(boxes.Asked().empty());
    EXPECT_FALSE(QFile::exists(PicturePathOf(0)));
    EXPECT_TRUE(Page().Picture().isNull());
    EXPECT_FALSE(Shown(kButtonDefaultPicture));
    EXPECT_EQ(ListImage(0), AppIconImage());
    // The frame must be repainted as well; with the old picture still drawn this pixel would be
    // red.
    EXPECT_EQ(Page().Control(kPictureFrame)->grab().toImage().pixel(2, 2), kAppBackground.rgb());
}

}  // namespace
}  // namespace tessun::test
