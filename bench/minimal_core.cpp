// The start-up benchmark's yardstick for --version: a Qt Core program that prints a line.
#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::cout << "Velmor Tessun 0.0.0\n";
    return 0;
}
