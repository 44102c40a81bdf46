// The start notice, the version dialog and the message box itself.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "settings/about_dlg.h"
#include "platform/message_box.h"
#include "tests/support/scripted_messages.h"
#include "meterlink/settings_keys.h"
#include "tests/shell/shell_fixture.h"
#include "settings/start_dlg.h"
#include "resources/string_table.h"

namespace tessun::test {
namespace {

// Runs the start notice and the version dialog without showing them, and ShowMessage once with
// real message boxes and once with scripted answers. The start notice is driven by calling its
// handlers directly, with OnInitDialog ahead of a look at the check box or a press of OK. Its
// three steps share one store, so what one step leaves there is where the next begins. A real box
// holds ShowMessage until it is answered, so the check of the box is queued before the call and
// clicks a button from inside it.
TEST(StartNotice, OkStoresTheCheckBoxAndCloseStoresNothing) {
    MemoryStore store;
    {
        CStartDlg notice(&store);
        notice.OnInitDialog();
        EXPECT_FALSE(notice.DontShowAgain()->isChecked());
        // The box is ticked before the dialog is rejected, so the empty store shows that closing
        // discards a real change.
        notice.DontShowAgain()->setChecked(true);
        notice.reject();  // the close box or Escape
        EXPECT_TRUE(store.values.empty());
    }
    {
        CStartDlg notice(&store);
        notice.OnInitDialog();
        notice.OnOK();
        // at() throws for a missing key, so the test also fails if OK writes only when the box is
        // ticked.
        EXPECT_EQ(store.values.at({"SETTING", "START"}), "0");  // stored explicitly
    }
    CStartDlg notice(&store);
    notice.OnInitDialog();
    notice.DontShowAgain()->setChecked(true);
    notice.OnOK();
    // The default passed here is 0, so a missing entry cannot pass for the stored 1.
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyStartNotice, 0), 1u);
    CStartDlg again(&store);
    again.OnInitDialog();
    EXPECT_TRUE(again.DontShowAgain()->isChecked());
    EXPECT_EQ(notice.windowTitle().toStdString(), "Velmor Tessun");
}

TEST(VersionDialog, ShowsTheBuildsVersionAndCopyright) {
    CAboutDlg about;
    EXPECT_EQ(about.VersionLabel()->text().toStdString(), "1.2.0");
    // The test has to stop here on null, because the next line compares the label with the string
    // behind this pointer.
    ASSERT_NE(BuildCopyright(), nullptr);
    EXPECT_EQ(about.CopyrightLabel()->text().toStdString(), BuildCopyright());
    EXPECT_EQ(about.windowTitle().toStdString(), "バージョン情報");
}

// What a real box shows for a style, answered by a click on the named button.
struct BoxCase {
    unsigned style;
    QMessageBox::Icon icon;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton click;
    int answer;
};

TEST(MessageBox, TitleIconButtonsAndAnswerFollowTheStyle) {
    // Styles 4 and 0x104 differ only in 0x100, which moves the default button from Yes to No.
    // Style 0 still shows the warning icon, while 3 and 4 show the question icon.
    const BoxCase cases[] = {
        {0x30, QMessageBox::Warning, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok, IdOk},
        {0x10, QMessageBox::Critical, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok, IdOk},
        {0, QMessageBox::Warning, {QMessageBox::Ok}, QMessageBox::Ok, QMessageBox::Ok, IdOk},
        {4, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Yes, QMessageBox::Yes, IdYes},
        {0x104, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::No, QMessageBox::No, IdNo},
        {3, QMessageBox::Question, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Yes,
         QMessageBox::Cancel, IdCancel},
    };
    for (const BoxCase& c : cases) {
        bool seen = false;
        // Queued before ShowMessage, the callback runs as soon as the box's own event loop turns.
        // It captures by reference, which holds because it runs while ShowMessage is still on the
        // stack.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle().toStdString(), "Velmor Tessun");
            EXPECT_EQ(box->text().toStdString(), LoadString(kStringAskStopMetersOnExit));
            EXPECT_EQ(box->icon(), c.icon) << c.style;
            for (auto button : c.buttons) EXPECT_NE(box->button(button), nullptr) << c.style;
            // The loop above finds every expected button, and the equal count then rules out extra
            // ones.
            EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.buttons.size())) << c.style;
            EXPECT_EQ(box->defaultButton(), box->button(c.defaultButton)) << c.style;
            // The click closes the box and lets ShowMessage return, so it comes after the checks
            // that read the box.
            box->button(c.click)->click();
        });
        EXPECT_EQ(ShowMessage(kStringAskStopMetersOnExit, c.style), c.answer) << c.style;
        // A failed ASSERT in the callback leaves only the callback, so the test itself checks that
        // the box was found.
        EXPECT_TRUE(seen);
    }
}

TEST(MessageBox, ScriptedAnswersAreGivenInOrderAndThenTheFirstButton) {
    // One answer is scripted for three boxes. The first box takes IdNo; the others find none left
    // and get their style's first button, Yes for 3 and OK for 0x30.
    ScriptedMessages boxes({IdNo});
    EXPECT_EQ(ShowMessage(kStringAskStop, 4), IdNo);
    EXPECT_EQ(ShowMessage(kStringAskEraseBeforeStart, 3), IdYes);
    EXPECT_EQ(ShowMessage(kStringTooManyConnected, 0x30), IdOk);
    EXPECT_EQ(boxes.AskedIds(), (std::vector<int>{kStringAskStop, kStringAskEraseBeforeStart, kStringTooManyConnected}));
}

}  // namespace
}  // namespace tessun::test
