// CAboutDlg: the version dialog (template 145) with the program's version and copyright.
#pragma once

#include <QDialog>

class QLabel;

namespace tessun {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return version_; }
    QLabel* CopyrightLabel() const { return copyright_; }

private:
    QLabel* version_ = nullptr;
    QLabel* copyright_ = nullptr;
};

// The version and copyright line the build gave; null when the build named none or an empty text.
const char* BuildVersion();
const char* BuildCopyright();

}  // namespace tessun
