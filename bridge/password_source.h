// The broker password: never in the settings file. TESSUN_MQTT_PASSWORD, when set, is taken as
// it is (a session without a secret store, a test) and removed from the environment; otherwise the desktop's secret store is
// asked through QtKeychain, service "Velmor Tessun", key "MQTT". The secret store answers
// asynchronously, so the GUI thread never waits for it.
#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

namespace tessun {

inline constexpr const char* kPasswordVariable = "TESSUN_MQTT_PASSWORD";
inline constexpr const char* kKeychainService = "Velmor Tessun";
inline constexpr const char* kKeychainKey = "MQTT";

// Calls done once with the password (empty when neither source has one). The call may come
// before FetchPassword returns (from the environment) or later from the event loop; it does
// not come after receiver is destroyed.
void FetchPassword(QObject* receiver, std::function<void(QByteArray password)> done);

// Stores the password in the desktop's secret store, asynchronously; done(false) where no
// secret store answers or it refuses. As with FetchPassword, done never comes after receiver
// is destroyed.
void StorePassword(QObject* receiver, const QByteArray& password, std::function<void(bool stored)> done);

}  // namespace tessun
