// CStartDlg: the start notice shown before a measurement starts (template 144).
#pragma once

#include <map>

#include <QDialog>

#include "meterlink/ports.h"

class QCheckBox;

namespace tessun {

class CStartDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStartDlg(ProfileStore* store, QWidget* parent = nullptr);

    // Ticks check box 1100 as kSectionSetting/kKeyStartNotice says.
    void OnInitDialog();
    // Stores the check box as kSectionSetting/kKeyStartNotice and closes the notice.
    void OnOK();
    QCheckBox* DontShowAgain() const { return dontShowAgain_; }

    int exec() override;

private:
    ProfileStore* store_;
    QCheckBox* dontShowAgain_ = nullptr;
};

}  // namespace tessun
