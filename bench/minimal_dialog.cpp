// The start-up benchmark's yardstick for a window: the least a Qt Widgets program does to show one.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Tessun")));
    dialog.show();
    return application.exec();
}
