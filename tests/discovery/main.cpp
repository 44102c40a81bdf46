// The discovery tests run with a core application (for Qt DBus) and stop the BlueZ mock at the end.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/discovery/mock_bluez.h"

namespace {

class StopMockBluez : public ::testing::Environment {
public:
    void TearDown() override { tessun::test::MockBluez::StopIfStarted(); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new StopMockBluez);
    return RUN_ALL_TESTS();
}
