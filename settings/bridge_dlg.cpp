/*
 * Edits the MQTT settings and the reconnect switch, moving them between the widgets of template
 * 146 and a ProfileStore. The constructor builds the controls and calls Load; Apply writes the
 * fields back and then emits applied(). A password goes another way: it is never loaded, and a
 * typed one is handed to StoreBridgePassword, whose answer applied() waits for. The control map
 * must be filled before ControlAs is called, since the widget is looked up there, and the id and
 * widget class must match the template.
 */
#include "settings/bridge_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/dialog_template.h"
#include "bridge/bridge_loader.h"
#include "meterlink/settings_keys.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

// The text of each state of the bridge's link.
int LinkStateText(BridgeLinkState state) {
    // There is no default case, so a compiler can warn about a state added without a text; Off and
    // a value outside the enum both end at the off text.
    switch (state) {
        case BridgeLinkState::Connected: return kStringBridgeConnected;
        case BridgeLinkState::Connecting: return kStringBridgeConnecting;
        case BridgeLinkState::Unreachable: return kStringBridgeUnreachable;
        case BridgeLinkState::Refused: return kStringBridgeRefused;
        case BridgeLinkState::Off: break;
    }
    return kStringBridgeOff;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The fields that hold a text of the MQTT section, by key.
struct TextField {
    int control;
    const char* key;
};
// These four are loaded and stored alike, with an empty default; the prefix is kept out because it
// has a default of its own.
constexpr TextField kTextFields[] = {
    {CBridgeDlg::kEditHost, kKeyMqttHost},
    {CBridgeDlg::kEditPort, kKeyMqttPort},
    {CBridgeDlg::kEditUser, kKeyMqttUser},
    {CBridgeDlg::kEditCaFile, kKeyMqttCaFile},
};

}  // namespace

CBridgeDlg::CBridgeDlg(ProfileStore* store, QWidget* parent)
    : QDialog(parent, TemplateWindowFlags(kTemplate146)), store_(store) {
    controls_ = BuildDialog(kTemplate146, this);
    ControlAs<QLineEdit>(kEditPassword)->setEchoMode(QLineEdit::Password);
    connect(ControlAs<QPushButton>(kButtonApply), &QPushButton::clicked, this, &CBridgeDlg::Apply);
    connect(ControlAs<QPushButton>(kButtonClose), &QPushButton::clicked, this, &QDialog::reject);
    Load();
}

QWidget* CBridgeDlg::ControlWidget(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void CBridgeDlg::Load() {
    if (!store_) return;
    for (const TextField& field : kTextFields)
        ControlAs<QLineEdit>(field.control)->setText(Text(store_->GetProfileString(kSectionMqtt, field.key, "")));
    ControlAs<QLineEdit>(kEditPrefix)->setText(Text(store_->GetProfileString(kSectionMqtt, kKeyMqttPrefix, kDefaultTopicPrefix)));
    ControlAs<QLineEdit>(kEditPassword)->clear();
    // The defaults differ: TLS is on only for a stored 1, while the next two are on for any value
    // but 0, so missing keys mean TLS off, discovery and reconnect on.
    ControlAs<QCheckBox>(kCheckTls)->setChecked(store_->GetProfileInt(kSectionMqtt, kKeyMqttTls, 0) == 1);
    ControlAs<QCheckBox>(kCheckDiscovery)->setChecked(store_->GetProfileInt(kSectionMqtt, kKeyMqttDiscovery, 1) != 0);
    ControlAs<QCheckBox>(kCheckReconnect)->setChecked(store_->GetProfileInt(kSectionSetting, kKeyReconnectAtStart, 1) != 0);
}

void CBridgeDlg::Apply() {
    if (!store_) return;
    for (const TextField& field : kTextFields)
        store_->WriteProfileString(kSectionMqtt, field.key, ControlAs<QLineEdit>(field.control)->text().trimmed().toStdString());
    store_->WriteProfileString(kSectionMqtt, kKeyMqttPrefix, ControlAs<QLineEdit>(kEditPrefix)->text().trimmed().toStdString());
    store_->WriteProfileInt(kSectionMqtt, kKeyMqttTls, ControlAs<QCheckBox>(kCheckTls)->isChecked() ? 1 : 0);
    store_->WriteProfileInt(kSectionMqtt, kKeyMqttDiscovery, ControlAs<QCheckBox>(kCheckDiscovery)->isChecked() ? 1 : 0);
    store_->WriteProfileInt(kSectionSetting, kKeyReconnectAtStart, ControlAs<QCheckBox>(kCheckReconnect)->isChecked() ? 1 : 0);
    auto* password = ControlAs<QLineEdit>(kEditPassword);
    // An empty field leaves the stored password as it is, so there is no answer to wait for.
    if (password->text().isEmpty()) {
        emit applied();
        return;
    }
    // The field is emptied at once: the password is held only by the store's job from here.
    const QByteArray typed = password->text().toUtf8();
    password->clear();
    auto* said = ControlAs<QLabel>(kPasswordText);
    said->clear();
    // applied() follows either outcome, because the other settings are already written by now.
    StoreBridgePassword(this, typed, [this, said](bool stored) {
        said->setText(LoadQString(stored ? kStringPasswordStored : kStringPasswordNotStored));
        emit applied();
    });
}

void CBridgeDlg::ShowLinkState(BridgeLinkState state) {
    ControlAs<QLabel>(kStateText)->setText(LoadQString(LinkStateText(state)));
}

}  // namespace tessun
