// The bridge tests need Qt's event loop (socket notifiers, timers) but no windows.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    qunsetenv("TESSUN_MQTT_PASSWORD");
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
