#include "settings/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/dialog_template.h"

namespace tessun {
namespace {
constexpr int kLabelVersion = 1103;
constexpr int kLabelCopyright = 1104;
constexpr int kButtonOk = 1;

const char* NonEmpty(const char* text) { return text && *text ? text : nullptr; }
}  // namespace

const char* BuildVersion() {
#ifdef TESSUN_VERSION
    return NonEmpty(TESSUN_VERSION);
#else
    return nullptr;
#endif
}

const char* BuildCopyright() {
#ifdef TESSUN_COPYRIGHT
    return NonEmpty(TESSUN_COPYRIGHT);
#else
    return nullptr;
#endif
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // The lookups below use at(), which throws for an id the template lacks, so a mismatch shows
    // at construction.
    const auto controls = BuildDialog(kTemplate145, this);
    version_ = qobject_cast<QLabel*>(controls.at(kLabelVersion));
    copyright_ = qobject_cast<QLabel*>(controls.at(kLabelCopyright));
    // The template's "1.0" and "CopyRight" stay where the build named nothing.
    if (const char* version = BuildVersion()) version_->setText(QString::fromUtf8(version));
    if (const char* copyright = BuildCopyright()) copyright_->setText(QString::fromUtf8(copyright));
    connect(qobject_cast<QPushButton*>(controls.at(kButtonOk)), &QPushButton::clicked, this,
            &QDialog::accept);
}

}  // namespace tessun
