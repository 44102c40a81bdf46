// Window timers by id: the main window starts and stops them, the host calls back with the id.
#pragma once

#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace tessun {

class TimerHost {
public:
    virtual ~TimerHost() = default;
    // The handler receives the id of every timer that elapses.
    virtual void SetHandler(std::function<void(int id)> handler) = 0;
    // Starts the timer of this id, or starts it anew; it elapses every periodMs until killed.
    virtual void SetTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    // Whether the timer of this id runs (started and not killed).
    virtual bool IsActive(int id) const = 0;
};

// Timers of the Qt event loop.
class QtTimerHost : public TimerHost {
public:
    QtTimerHost();
    ~QtTimerHost() override;
    void SetHandler(std::function<void(int id)> handler) override { handler_ = std::move(handler); }
    void SetTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    bool IsActive(int id) const override;

private:
    std::function<void(int)> handler_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace tessun
