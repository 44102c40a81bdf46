/*
 * Runs a modal notice whose check box is kept in the profile. exec loads the stored value before
 * the dialog opens, and OnOK writes it back, so closing the notice without OK stores nothing.
 */
#include "settings/start_dlg.h"

#include <QCheckBox>
#include <QPushButton>

#include "platform/dialog_template.h"
#include "meterlink/settings_keys.h"

namespace tessun {
namespace {
constexpr int kCheckDontShow = 1100;
constexpr int kButtonOk = 1;
}  // namespace

CStartDlg::CStartDlg(ProfileStore* store, QWidget* parent) : QDialog(parent), store_(store) {
    const auto controls = BuildDialog(kTemplate144, this);
    dontShowAgain_ = qobject_cast<QCheckBox*>(controls.at(kCheckDontShow));
    connect(qobject_cast<QPushButton*>(controls.at(kButtonOk)), &QPushButton::clicked, this,
            &CStartDlg::OnOK);
}

void CStartDlg::OnInitDialog() {
    // Without a store the box starts clear and OnOK only closes the notice.
    const uint32_t value = store_ ? store_->GetProfileInt(kSectionSetting, kKeyStartNotice, 0) : 0;
    dontShowAgain_->setChecked(value != 0);
}

void CStartDlg::OnOK() {
    if (store_) store_->WriteProfileInt(kSectionSetting, kKeyStartNotice, dontShowAgain_->isChecked() ? 1 : 0);
    accept();
}

int CStartDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

}  // namespace tessun
