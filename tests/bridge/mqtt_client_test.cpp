// The client wrapper on its own: an attempt that the other side never answers ends by itself.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>

#include "bridge/mqtt_client.h"

namespace tessun::test {
namespace {

TEST(MqttClient, AttemptWithoutAnswerEndsAtItsLimit) {
    // Takes the connection and never says a word, as a hung broker would.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    MqttOptions options;
    options.clientId = "tessun-test";
    options.hostName = "127.0.0.1";
    options.port = silent.serverPort();
    options.willTopic = "t/availability";
    options.willPayload = "offline";
    options.connectLimitMs = 1500;  // past the first keep-alive check, which must not end it
    MqttClient client(options);
    QSignalSpy ended(&client, &MqttClient::attemptEnded);
    QString why;
    ASSERT_TRUE(client.Connect(QStringLiteral("127.0.0.1"), &why)) << why.toStdString();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
    EXPECT_EQ(ended.at(0).at(1).toString(), QStringLiteral("no answer from the broker"));
    EXPECT_FALSE(client.IsConnected());
    // A new attempt can start at once.
    EXPECT_TRUE(client.Connect(QStringLiteral("127.0.0.1"), &why));
}

}  // namespace
}  // namespace tessun::test
