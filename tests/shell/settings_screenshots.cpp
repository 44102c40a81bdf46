// The settings page in the main window, as the display server shows it: with no meter listed,
// with a stopped simulated meter and its picture, and during a firmware update with the
// progress bar. Each is saved as a PNG file.
//
//   settings_screenshots ADDRESSTEXT=ENDPOINT OUTDIR FIRMWARE [SECONDS]
//
// The meter entry is as in TESSUN_METERS; FIRMWARE is the simulator's test image. Settings and
// pictures go to a temporary home, so nothing of the user's is read or written.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <iostream>

#include "platform/env_meters.h"
#include "platform/firmware_file.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/message_box_hook.h"
#include "settings/pictures.h"
#include "platform/profile_store.h"
#include "shell/queued_notices.h"
#include "settings/setting.h"
#include "resources/string_table.h"
#include "platform/system_clock.h"
#include "shell/tessun_dlg.h"
#include "shell/timer_host.h"

namespace tessun {
namespace {

constexpr int kCmdSettingsPage = 32782;
constexpr int kOffsetShown = 11000;  // about half of the transfer

// A picture a user might give a meter: a desk lamp on a blue tile.
QImage LampPicture() {
    QImage image(120, 90, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 90);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(30, 70, 140));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 150));
    p.drawEllipse(QPointF(70, 50), 26, 16);
    p.setBrush(QColor(200, 60, 50));
    p.drawPolygon(QPolygonF({QPointF(50, 20), QPointF(90, 20), QPointF(100, 48), QPointF(40, 48)}));
    p.setPen(QPen(QColor(60, 60, 60), 5));
    p.drawLine(QPointF(70, 48), QPointF(70, 78));
    p.drawLine(QPointF(50, 80), QPointF(90, 80));
    return image;
}

bool Capture(QWidget& window, const QString& file) {
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull() || !shot.save(file)) {
        std::cerr << "cannot save " << file.toStdString() << "\n";
        return false;
    }
    std::cout << "saved " << file.toStdString() << "\n";
    return true;
}

}  // namespace
}  // namespace tessun

int main(int argc, char** argv) {
    using namespace tessun;
    if (argc < 4) {
        std::cerr << "usage: settings_screenshots ADDRESSTEXT=ENDPOINT OUTDIR FIRMWARE [SECONDS]\n";
        return 2;
    }
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmor"));
    QApplication::setApplicationName(LoadQString(kStringAppTitle));
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 240;
    // The question of the update is answered Yes, every other box OK.
    SetMessageResponder([](int id, unsigned, const QString&) { return id == kStringAskUpdate ? IdYes : IdOk; });

    SystemClock clock;
    EndpointSocketFactory sockets;
    SettingsProfileStore store;
    QueuedNotices notices;
    XdgFolders folders;
    FirmwareFile firmware(QString::fromLocal8Bit(argv[3]));
    LinkPorts ports{&clock, &sockets, &store, &notices, &firmware, &folders};
    MeterSet meters(&ports);
    EnvMeterSource none("", sockets);
    EnvMeterSource listed(argv[1], sockets);
    PairedDeviceSource* source = &none;

    QtTimerHost timers;
    int showState = kShowShown;
    ShellEnv env;
    env.meters = &meters;
    env.store = &store;
    env.timers = &timers;
    env.showState = &showState;
    env.discover = [&] { DiscoverMeters(meters, *source, &notices); };
    CTessunDlg window(env);
    QObject::connect(&notices, &QueuedNotices::notice, &window, &CTessunDlg::OnNotice);
    window.OnInitDialog();
    window.show();
    window.OnCommand(kCmdSettingsPage);

    int phase = 0;
    bool ok = true;
    QElapsedTimer phaseTime;
    phaseTime.start();
    QElapsedTimer total;
    total.start();
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        CTessun* meter = meters.selected;
        switch (phase) {
        case 0:  // no meter listed
            if (phaseTime.elapsed() < 1500) return;
            ok &= Capture(window, out + QStringLiteral("/settings.png"));
            source = &listed;
            window.OnCommand(kCmdSearch);
            phase = 1;
            return;
        case 1:  // the stopped meter, with its name read and its picture applied
            if (meter && !meter->IsConnected() && !meter->reconnect) window.OnCommand(kCmdConnect);
            if (!meter || meter->MeasurementState() != 0 || (meter->requestFlags & ReqReadName)) break;
            SavePictureFile(StoredPicture(LampPicture(), window.SettingPage()->Control(kPictureFrame)->size()),
                            PicturePath(*meter));
            window.RefreshMainWindow(1);
            phaseTime.restart();
            phase = 2;
            return;
        case 2:
            if (phaseTime.elapsed() < 1000) return;
            ok &= Capture(window, out + QStringLiteral("/settings-meter.png"));
            window.SettingPage()->OnUpdateFirmware();
            phase = 3;
            return;
        case 3:  // half way through the transfer
            if (!meter || !(meter->updateFlags & UpdInProgress) || meter->firmwareOffset < kOffsetShown) break;
            window.RefreshMainWindow(0);
            ok &= Capture(window, out + QStringLiteral("/settings-update.png"));
            app.quit();
            return;
        default: break;
        }
        if (total.elapsed() > seconds * 1000) {
            std::cerr << "not ready in " << seconds << " s (phase " << phase << ")\n";
            ok = false;
            app.quit();
        }
    });
    step.start(100);
    app.exec();
    timers.SetHandler({});
    for (int i = 0; i < meters.meterCount; ++i) meters.meters[i].Close();
    SetMessageResponder({});
    return ok && phase == 3 ? 0 : 1;
}
