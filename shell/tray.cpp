#include "shell/tray.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QSystemTrayIcon>

#include "shell/app_icon.h"
#include "resources/dialog_table.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

// The name Qt gives the window of a tray icon on X11.
constexpr char kTrayIconWindowName[] = "QSystemTrayIconSys";

}  // namespace

void FillTrayMenu(QMenu& menu) {
    for (const MenuRow& row : kMenu128.items) {
        if (row.command == 0) {
            menu.addSeparator();
            continue;
        }
        menu.addAction(LoadQString(row.textId))->setData(row.command);
    }
}

Tray::Tray(QWidget* owner, TimerHost* timers, int clickTimer, Window window)
    : QObject(owner), owner_(owner), timers_(timers), clickTimer_(clickTimer), window_(std::move(window)) {}

Tray::~Tray() {
    if (icon_) icon_->hide();
}

bool Tray::Shown() const { return icon_ && icon_->isVisible(); }

void Tray::SetHosts(TrayHosts hosts) {
    if (!icon_ && hosts.Any()) {
        // Qt makes its StatusNotifierItem only when the first icon is made while such a tray runs.
        statusNotifier_ = hosts.statusNotifier;
        CreateIcon();
    }
    if (!icon_) return;
    if (statusNotifier_ ? hosts.statusNotifier : hosts.xembed)
        icon_->show();
    else
        icon_->hide();
}

void Tray::CreateIcon() {
    icon_ = new QSystemTrayIcon(AppIcon(), owner_);
    icon_->setToolTip(LoadQString(kStringAppTitle).left(127));
    if (statusNotifier_) {
        exported_ = std::make_unique<QMenu>(QString::fromUtf8(kMenu128.caption));
        FillTrayMenu(*exported_);
        connect(exported_.get(), &QMenu::triggered, this, [this](QAction* action) { window_.command(action->data().toInt()); });
        icon_->setContextMenu(exported_.get());
        // The desktop opens the menu itself; activating the icon is what a double click is elsewhere.
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) window_.open();
        });
        return;
    }
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::Context: OnMouse(TrayMouse::ButtonDown); break;
        case QSystemTrayIcon::DoubleClick: OnMouse(TrayMouse::DoubleClick); break;
        default: OnMouse(TrayMouse::Other); break;
        }
    });
    qApp->installEventFilter(this);
}

bool Tray::eventFilter(QObject* watched, QEvent* event) {
    // The icon's own window on X11 reports a double click of the left button only.
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        watched->objectName() == QLatin1String(kTrayIconWindowName))
        OnMouse(TrayMouse::DoubleClick);
    return QObject::eventFilter(watched, event);
}

void Tray::OnMouse(TrayMouse mouse) {
    // Trays that report no double click report a second press within the double-click time.
    if (mouse == TrayMouse::ButtonDown && timers_->IsActive(clickTimer_)) mouse = TrayMouse::DoubleClick;
    switch (mouse) {
    case TrayMouse::ButtonDown: timers_->SetTimer(clickTimer_, QGuiApplication::styleHints()->mouseDoubleClickInterval()); break;
    case TrayMouse::DoubleClick:
        timers_->KillTimer(clickTimer_);
        window_.open();
        break;
    case TrayMouse::Other: break;
    }
}

void Tray::OnClickTimer() {
    window_.bringToFront();
    QMenu menu(QString::fromUtf8(kMenu128.caption));
    FillTrayMenu(menu);
    if (const int command = window_.track(menu)) window_.command(command);
}

}  // namespace tessun
