// Turns auto-start on once a line arrives on standard input, so that a test can first replace
// this program's file as a package upgrade does.
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "platform/autostart.h"

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    std::string line;
    std::getline(std::cin, line);
    tessun::StoreAutoStart(true);
    return 0;
}
