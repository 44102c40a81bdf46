// A CSV file saved from the 1-day page through the real save dialog, and opened again on the
// file-display page through the real open dialog: it shows the same bars.
#include <filesystem>

#include "program_session.h"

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
};

TEST_F(Csv, SavedFromTheDayPageAndShownOnTheFileDisplayPage) {
    StartMeter({"--history-days", "1"});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(1015));
    ChooseFromTray(TrayCommand::Day);
    ASSERT_TRUE(WaitHistoryFetched()) << "history not fetched";
    const QRect fileButton = PageControl(kTemplate129, kFileButton);
    const QImage dayGraph = Settled([&] { return Shot(PageControl(kTemplate129, kGraphArea)); });
    ASSERT_GT(PixelsOf(dayGraph, kBar), 0);

    Click(fileButton);
    Answer("Return");        // the save dialog, on its default name in the documents folder
    Answer("n", {"Alt_L"});  // 159: do not open the saved file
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
    Answer("n", {"Alt_L"});  // 179: do not open the saved file
    ASSERT_TRUE(std::filesystem::is_directory(documents));
    const std::vector<std::string> saved = SavedFiles();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved.front().find(" 1ヶ月グラフ(1).csv"), std::string::npos) << saved.front();
}

}  // namespace
}  // namespace tessun::acceptance
