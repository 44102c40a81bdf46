// A CSV file saved from the 1-day page through the real save dialog, and opened again on the
// file-display page through the real open dialog: it shows the same bars. A save onto a full disk
// and a saved file that no program can open are told in a box.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/acceptance/program_session.h"
#include "tests/support/small_file_system.h"

namespace tessun::acceptance {
namespace {

constexpr int kFileButton = 1011, kGraphArea = 160;
constexpr QRgb kBar = 0xFF80CCFF;  // RGB(128, 204, 255)

class Csv : public ProgramSession {
protected:
    std::vector<std::string> SavedFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(documents))
            if (entry.path().extension() == ".csv") names.push_back(entry.path().string());
        return names;
    }
    std::vector<std::string> DocumentNames() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(documents))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<WindowInfo> Dialogs() {
        std::vector<WindowInfo> dialogs;
        for (const WindowInfo& w : Windows())
            if (w.viewable && w.type == "DIALOG" && !w.overrideRedirect) dialogs.push_back(w);
        return dialogs;
    }
    // Waits for a box that is the only dialog shown and none of the windows before; its window.
    std::optional<WindowInfo> NewBox(const std::vector<unsigned long>& before) {
        std::optional<WindowInfo> box;
        WaitFor([&] {
            const std::vector<WindowInfo> dialogs = Dialogs();
            if (dialogs.size() != 1 || std::count(before.begin(), before.end(), dialogs[0].id)) return false;
            box = dialogs[0];
            return true;
        });
        return box;
    }
    bool StillShown(const WindowInfo& box) {
        for (const WindowInfo& w : Windows())
            if (w.id == box.id && w.viewable) return true;
        return false;
    }
    // The box shown holds a message with OK alone: the key of No (Alt+N) leaves it open, and
    // Return closes it; after it no other box comes (the question about opening the file is not asked).
    void AnswerMessageWithOkAlone(const WindowInfo& box) {
        desktop->Key("n", {"Alt_L"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(StillShown(box)) << "the box closed on No: it is a question, not the message";
        Answer("Return");
        EXPECT_FALSE(WaitFor([&] { return Dialog().has_value(); }, 1500)) << "another box came after the message";
    }
    void ShowDayPage() {
        StartMeter({"--history-days", "1"});
        ASSERT_TRUE(desktop->StartTray());
        StartProgram();
        ShownMainWindow();
        ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
        Click(MainControl(1015));
        ChooseFromTray(TrayCommand::Day);
        ASSERT_TRUE(WaitHistoryFetched()) << "history not fetched";
    }
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Csv, SavedFromTheDayPageAndShownOnTheFileDisplayPage) {
    ShowDayPage();
    if (HasFatalFailure()) return;
    const QRect fileButton = PageControl(kTemplate129, kFileButton);
    const QImage dayGraph = Settled([&] { return Shot(PageControl(kTemplate129, kGraphArea)); });
    ASSERT_GT(PixelsOf(dayGraph, kBar), 0);

    Click(fileButton);
    Answer("Return");        // the save dialog, on its default name in the documents folder
    Answer("n", {"Alt_L"});  // kStringDayCsvSavedAskOpen: do not open the saved file
    const std::vector<std::string> saved = SavedFiles();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved.front().find(" 1日グラフ(1).csv"), std::string::npos) << saved.front();
    // The test's keyboard has no input method for the Japanese part of the name.
    const std::string typed = documents + "/day.csv";
    std::filesystem::rename(saved.front(), typed);

    ChooseFromTray(TrayCommand::FileDisplay);
    const QRect chooseButton = PageControl(kTemplate129, kFileButton);
    Click(chooseButton);
    OpenDialog();
    desktop->Type(typed);
    Answer("Return");
    const QImage fileGraph = Settled([&] { return Shot(PageControl(kTemplate129, kGraphArea)); });
    EXPECT_EQ(DifferingPixels(fileGraph, dayGraph), 0);
}

// A new account has no documents folder: the save dialog's default name still leads to a file.
TEST_F(Csv, SavedOnAnAccountWithoutADocumentsFolder) {
    std::filesystem::remove(documents);
    StartMeter({"--history-days", "1"});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(1015));
    ChooseFromTray(TrayCommand::Month);
    ASSERT_TRUE(WaitHistoryFetched()) << "history not fetched";

    Click(PageControl(kTemplate129, kFileButton));
    Answer("Return");        // the save dialog, on its default name
    Answer("n", {"Alt_L"});  // kStringMonthCsvSavedAskOpen: do not open the saved file
    ASSERT_TRUE(std::filesystem::is_directory(documents));
    const std::vector<std::string> saved = SavedFiles();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved.front().find(" 1ヶ月グラフ(1).csv"), std::string::npos) << saved.front();
}

// The documents folder on a full disk holds an earlier export; saving over it through the dialogs
// fails, says so in a box, and leaves the earlier file as it was.
TEST_F(Csv, SavingOntoAFullDiskShowsTheMessageAndKeepsTheEarlierFile) {
    test::SmallFileSystem disk(documents);
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system to fill: " << disk.Reason();
    const std::string earlier = "年/月/日,時,消費電力量(Wh)\r\n2015/3/1,00,120.000000\r\n";
    const std::string target = documents + "/day.csv";
    std::ofstream(target, std::ios::binary) << earlier;
    ASSERT_TRUE(disk.Fill());
    ShowDayPage();

    Click(PageControl(kTemplate129, kFileButton));
    const WindowInfo saveDialog = OpenDialog();
    desktop->Key("a", {"Control_L"});  // over the default name
    desktop->Type(target);
    desktop->Key("Return");
    // The dialog asks whether to replace the file that is there.
    std::optional<WindowInfo> replace;
    ASSERT_TRUE(WaitFor([&] {
        for (const WindowInfo& w : Dialogs())
            if (w.id != saveDialog.id) replace = w;
        return replace.has_value();
    })) << "the dialog did not ask to replace " << target;
    desktop->Key("y", {"Alt_L"});
    const std::optional<WindowInfo> box = NewBox({saveDialog.id, replace->id});
    ASSERT_TRUE(box.has_value()) << "no message after the failed save";
    AnswerMessageWithOkAlone(*box);

    EXPECT_TRUE(Contents(target) == earlier) << Contents(target).size() << " bytes, not " << earlier.size();
    EXPECT_EQ(DocumentNames(), (std::vector<std::string>{"day.csv", "filler"}));
}

// No program on the path opens files (no xdg-open, no text editor): answering Yes to open the
// saved file shows a message instead of nothing.
TEST_F(Csv, OpeningTheSavedFileWithoutAProgramForItShowsTheMessage) {
    const std::string noPrograms = folder + "/no-programs";
    std::filesystem::create_directories(noPrograms);
    programEnvironment["PATH"] = noPrograms;
    ShowDayPage();

    Click(PageControl(kTemplate129, kFileButton));
    const WindowInfo saveDialog = OpenDialog();
    desktop->Key("Return");  // the default name in the documents folder
    const std::optional<WindowInfo> question = NewBox({saveDialog.id});
    ASSERT_TRUE(question.has_value()) << "no question after the save";
    Answer("y", {"Alt_L"});  // kStringDayCsvSavedAskOpen: open the saved file
    ASSERT_EQ(SavedFiles().size(), 1u);
    const std::optional<WindowInfo> box = NewBox({saveDialog.id, question->id});
    ASSERT_TRUE(box.has_value()) << "nothing said when the file could not be opened";
    AnswerMessageWithOkAlone(*box);
}

}  // namespace
}  // namespace tessun::acceptance
