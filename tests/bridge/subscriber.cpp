/*
 * Wraps one libmosquitto client that runs in the caller's thread. Pump drives the network loop,
 * which calls OnMessage for what has arrived; that appends to messages, and On and LatestJson
 * search there.
 */
#include "tests/bridge/subscriber.h"

#include <mosquitto.h>

#include <QJsonDocument>

namespace tessun::test {

Subscriber::Subscriber(uint16_t port, const char* host) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(mosq_, &Subscriber::OnMessage);
    // Success means that the requests were accepted for sending; the broker's answers are handled
    // in later Pump calls.
    ok_ = mosquitto_connect(mosq_, host, port, 30) == MOSQ_ERR_SUCCESS &&
          mosquitto_subscribe(mosq_, nullptr, "#", 1) == MOSQ_ERR_SUCCESS;
}

Subscriber::~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
}

void Subscriber::Pump(int waitMs) {
    mosquitto_loop(mosq_, waitMs, 1);
}

void Subscriber::Publish(const std::string& topic, const QByteArray& payload, bool retain) {
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.constData(), 1, retain);
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    // The payload is copied, since libmosquitto frees the message after the callback.
    static_cast<Subscriber*>(self)->messages.push_back(
        {m->topic, QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
}

std::vector<Received> Subscriber::On(const std::string& topic) const {
    std::vector<Received> found;
    for (const Received& r : messages)
        if (r.topic == topic) found.push_back(r);
    return found;
}

QJsonObject Subscriber::LatestJson(const std::string& topic) const {
    const auto found = On(topic);
    // A payload that is no JSON object gives an empty object too.
    return found.empty() ? QJsonObject() : QJsonDocument::fromJson(found.back().payload).object();
}

}  // namespace tessun::test
