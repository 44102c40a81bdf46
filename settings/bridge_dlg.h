// CBridgeDlg: the bridge settings (template 146). It reads and writes the MQTT section and
// "SETTING"/"RECONNECT"; a password typed goes to the secret store, never to the file. The
// shell rebuilds the bridge on applied() and tells the dialog the bridge's state.
#pragma once

#include <QDialog>

#include <map>

#include "bridge/bridge_config.h"
#include "meterlink/ports.h"

namespace tessun {


class CBridgeDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids of template 146.
    enum Control : int {
        kEditHost = 1201,
        kEditPort = 1202,
        kEditUser = 1203,
        kEditPassword = 1204,
        kCheckTls = 1205,
        kEditCaFile = 1206,
        kEditPrefix = 1207,
        kCheckDiscovery = 1208,
        kCheckReconnect = 1209,
        kStateText = 1210,
        kPasswordText = 1211,
        kButtonApply = 1,
        kButtonClose = 2,
    };

    explicit CBridgeDlg(ProfileStore* store, QWidget* parent = nullptr);

    // The fields as the settings hold them; the password field starts empty.
    void Load();
    // Writes the fields; a typed password is stored first, and applied() follows once the
    // secret store has answered (at once without a password).
    void Apply();
    void ShowLinkState(BridgeLinkState state);
    QWidget* ControlWidget(int id) const;
    template <typename T>
    T* ControlAs(int id) const {
        return qobject_cast<T*>(ControlWidget(id));
    }

signals:
    void applied();

private:
    ProfileStore* store_;
    std::map<int, QWidget*> controls_;
};

}  // namespace tessun
