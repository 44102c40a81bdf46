// The user's commands on a simulated meter with real clicks and real message boxes: Connect,
// Start through the start notice and the question, Stop through its question, Disconnect; and
// Enter on the erase question.
#include "tests/acceptance/program_session.h"

namespace tessun::acceptance {
namespace {

constexpr int kConnect = 1015, kStart = 1014, kList = 1030, kGraphArea = 160;
constexpr QRgb kBar = 0xFF80CCFF;  // RGB(128, 204, 255)

class MeterFlow : public ProgramSession {
protected:
    // The list's first row: its state and power cells, left of the image and header excluded.
    QRect Cell(int column) {
        const QRect list = MainControl(kList);
        const double shares[] = {0.0, 0.48, 0.73, 0.98};
        const int left = list.left() + static_cast<int>(list.width() * shares[column]) + 2;
        const int right = list.left() + static_cast<int>(list.width() * shares[column + 1]) - 2;
        return QRect(QPoint(left, list.top() + kRowTextTop), QPoint(right, list.top() + kRowTextBottom));
    }
    bool Usable(int button) { return ProgramSession::Usable(MainControl(button)); }
    // The power cell shows a value in watts, not "-".
    bool PowerShown() { return InkWidth(Shot(Cell(2))) > kDashWidth; }

    static constexpr int kRowTextTop = 40, kRowTextBottom = 70;  // the first row's text line
    static constexpr int kDashWidth = 12;
};

TEST_F(MeterFlow, ConnectStartAndStopOnASimulatedMeter) {
    StartMeter({"--history-days", "1"});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    EXPECT_FALSE(Usable(kStart));
    const int disconnectedWidth = InkWidth(Shot(Cell(1)));  // 切断

    Click(MainControl(kConnect));
    ASSERT_TRUE(WaitFor([&] { return Usable(kStart); })) << "the meter's state is not read";
    EXPECT_TRUE(WaitFor([&] { return InkWidth(Shot(Cell(1))) > disconnectedWidth; })) << "the state is not 計測停止";
    EXPECT_FALSE(PowerShown());

    Click(MainControl(kStart));
    Answer("Return");      // the start notice's OK
    Answer("y", {"Alt_L"});  // kStringAskEraseBeforeStart: erase the history first
    ASSERT_TRUE(WaitFor([&] { return PowerShown() && Usable(kStart); })) << "no power while measuring";

    Click(MainControl(kStart));
    Answer("y", {"Alt_L"});  // kStringAskStop: stop
    ASSERT_TRUE(WaitFor([&] { return !PowerShown() && Usable(kStart); })) << "still measuring";

    Click(MainControl(kConnect));
    ASSERT_TRUE(WaitFor([&] { return !Usable(kStart); })) << "still connected";
    EXPECT_TRUE(WaitFor([&] { return InkWidth(Shot(Cell(1))) == disconnectedWidth; })) << "the state is not 切断";
}

// A meter switched off while connected is retried for minutes; its Connect button ends that: the
// meter shows 切断 and stays so when it is back.
TEST_F(MeterFlow, ConnectEndsTheRetryingOfAMeterThatWentAway) {
    StartMeter({});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    const int disconnectedWidth = InkWidth(Shot(Cell(1)));  // 切断
    Click(MainControl(kConnect));
    ASSERT_TRUE(WaitFor([&] { return Usable(kStart); })) << "the meter's state is not read";

    StopMeter(0);
    ASSERT_TRUE(WaitFor([&] { return !Usable(kStart); })) << "the lost link is not noticed";
    ASSERT_TRUE(WaitFor([&] { return Usable(kConnect); })) << "the retrying cannot be ended";
    Click(MainControl(kConnect));
    EXPECT_EQ(InkWidth(Shot(Cell(1))), disconnectedWidth);

    RestartMeter(0);
    EXPECT_FALSE(WaitFor([&] { return Usable(kStart); }, 15000)) << "connected again after the retrying was ended";
    EXPECT_EQ(InkWidth(Shot(Cell(1))), disconnectedWidth);
    EXPECT_FALSE(Dialog()) << "an ended retry is reported as no failure";
}

// Enter, pressed to get past the start notice and pressed once more, answers the erase question
// with its default No: the measurement starts and the meter's history stays.
TEST_F(MeterFlow, EnterOnTheEraseQuestionStartsAndKeepsTheHistory) {
    StartMeter({"--history-days", "1"});
    ASSERT_TRUE(desktop->StartTray());
    StartProgram();
    ShownMainWindow();
    ASSERT_TRUE(WaitMeterListed()) << "no meter in the list";
    Click(MainControl(kConnect));
    ASSERT_TRUE(WaitFor([&] { return Usable(kStart); })) << "the meter's state is not read";

    Click(MainControl(kStart));
    Answer("Return");  // the start notice's OK
    Answer("Return");  // kStringAskEraseBeforeStart
    ASSERT_TRUE(WaitFor([&] { return PowerShown() && Usable(kStart); })) << "not measuring";

    ChooseFromTray(TrayCommand::Day);
    ASSERT_TRUE(WaitHistoryFetched()) << "history not fetched";
    EXPECT_GT(PixelsOf(Settled([&] { return Shot(PageControl(kTemplate129, kGraphArea)); }), kBar), 0)
        << "the day's history is gone";
}

}  // namespace
}  // namespace tessun::acceptance
