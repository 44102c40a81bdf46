// The window's run of the process frame: the main window, the tray and the hand-over of a
// later start to the running window.
#pragma once

#include "shell/tessun_app.h"

namespace tessun {

class WindowApp : public CTessunApp {
public:
    explicit WindowApp(const QString& commandLine);

    int showState;  // 0: the window stays hidden

protected:
    void RunInstance() override;
    // The running window shows its real-time page and comes to the front; the headless service,
    // which takes no hand-over, is named on standard error (exit status 1).
    int OtherInstanceRuns() override;
};

}  // namespace tessun
