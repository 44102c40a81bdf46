// tessun --headless: the service without a display. It connects to the listed meters (at most
// four), keeps them connected without a time limit, mirrors them and runs the bridge; it never
// starts, stops or erases a meter. Each change of a link's state is one line on the log.
#pragma once

#include <map>
#include <ostream>
#include <set>

#include "shell/poll_loop.h"
#include "shell/tessun_app.h"

namespace tessun {

// The exit status when the window or another headless service holds the instance lock, and when
// no meter is listed to connect to.
inline constexpr int kExitOtherInstance = 1;
inline constexpr int kExitNoMeter = 1;

// The meters that the settings name for the service (section HEADLESS, value METERS: address
// texts separated by commas, blanks and colons allowed); empty when none are named.
std::set<uint64_t> NamedMeters(ProfileStore& store, std::ostream& log);

class HeadlessApp : public CTessunApp, private PollClient {
public:
    HeadlessApp(const QString& commandLine, std::ostream& log);

protected:
    void RunInstance() override;
    int OtherInstanceRuns() override;
    // TESSUN_METERS when set, else the paired meters, only those the settings name if they do.
    std::unique_ptr<PairedDeviceSource> CreateDeviceSource() override;

private:
    // What the log tells of a meter's link.
    enum class LinkView { Idle, Connecting, Connected, Retrying };
    struct Seen {
        LinkView view = LinkView::Idle;
        bool everConnected = false;
    };

    bool MeterPolled(int index, uint32_t events) override;
    void MetersChanged(int reload) override;
    void AttemptsGivenUp() override;
    void OnNotice(int stringId, const QString& argument);
    // The list is in place: the first four meters are connected and kept connected.
    void ConnectListed();
    void LogChanges();

    std::ostream& log_;
    PollLoop* loop_ = nullptr;
    bool connecting_ = false;
    std::map<uint64_t, Seen> seen_;  // the meters the service connects, by address
};

}  // namespace tessun
