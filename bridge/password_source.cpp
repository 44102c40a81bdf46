/*
 * Both functions start a QtKeychain job that outlives the call and reports through done;
 * FetchPassword does so only when the environment variable is not set.
 */
#include "bridge/password_source.h"

#include <qt6keychain/keychain.h>

namespace tessun {

void FetchPassword(QObject* receiver, std::function<void(QByteArray)> done) {
    // A variable that is set but empty still counts: done gets an empty password and the keychain
    // is not asked.
    if (qEnvironmentVariableIsSet(kPasswordVariable)) {
        QByteArray password = qgetenv(kPasswordVariable);
        // Read once: the programs this process starts (the CSV viewer) do not inherit it.
        qunsetenv(kPasswordVariable);
        done(std::move(password));
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeychainService));
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(kKeychainKey));
    // With receiver as the context, its destruction drops the connection, and done with it.
    QObject::connect(job, &QKeychain::Job::finished, receiver, [done = std::move(done)](QKeychain::Job* finished) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        // A missing entry and a failed read both end as an empty password.
        done(read->error() == QKeychain::NoError ? read->textData().toUtf8() : QByteArray());
    });
    job->start();
}

void StorePassword(QObject* receiver, const QByteArray& password, std::function<void(bool)> done) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeychainService));
    job->setAutoDelete(true);
    job->setKey(QString::fromLatin1(kKeychainKey));
    job->setTextData(QString::fromUtf8(password));
    QObject::connect(job, &QKeychain::Job::finished, receiver, [done = std::move(done)](QKeychain::Job* finished) {
        done(finished->error() == QKeychain::NoError);
    });
    job->start();
}

}  // namespace tessun
