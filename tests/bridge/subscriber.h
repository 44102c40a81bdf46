// A test's MQTT subscriber to every topic on a test broker, pumped by the test.
#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace tessun::test {

struct Received {
    std::string topic;
    QByteArray payload;
    bool retained;
};

class Subscriber {
public:
    // Connects (blocking: loopback, in a test) and subscribes to "#"; Ok() tells.
    explicit Subscriber(uint16_t port, const char* host = "127.0.0.1");
    ~Subscriber();
    bool Ok() const { return ok_; }
    // Handles what has arrived, waiting at most waitMs for something to arrive.
    void Pump(int waitMs = 0);
    // QoS 1, as another client of the broker (Home Assistant's birth message).
    void Publish(const std::string& topic, const QByteArray& payload, bool retain = false);
    std::vector<Received> messages;

    // Messages on topic so far, in arrival order.
    std::vector<Received> On(const std::string& topic) const;
    // The JSON object of the latest message on topic (empty when none).
    QJsonObject LatestJson(const std::string& topic) const;

private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    struct mosquitto* mosq_ = nullptr;
    bool ok_ = false;
};

}  // namespace tessun::test
