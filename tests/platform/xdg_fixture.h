// Points the XDG configuration and data homes at fresh temporary folders for each test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace tessun::test {

class XdgFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        ::setenv("XDG_CONFIG_HOME", qPrintable(ConfigHome()), 1);
        ::setenv("XDG_DATA_HOME", qPrintable(DataHome()), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }

    QString ConfigHome() const { return home_.filePath(QStringLiteral("config")); }
    QString DataHome() const { return home_.filePath(QStringLiteral("data")); }

    // A home that cannot be created: its parent is a regular file.
    QString BlockedHome() const {
        const QString file = home_.filePath(QStringLiteral("blocker"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        return file + QStringLiteral("/home");
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir home_;
};

}  // namespace tessun::test
