// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's secret store through QtKeychain, on a machine whose session runs no secret
// service (the tests' own): a password is then kept nowhere, and the store says so.
#include <QtTest>

#include <QDirIterator>
#include <QFile>

#include "editor/USecretStore.h"

using namespace velmora;

class SecretStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Never the developer's own keyring: no session bus but the test's private runtime folder's.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(
            qEnvironmentVariable("XDG_RUNTIME_DIR").startsWith(QStringLiteral("/tmp/velmora-test-runtime-")));
    }

    void keyNamesTheJobAndTheSide() {
        QCOMPARE(SecretKey(QStringLiteral("Photos"), true), QStringLiteral("velmora/Photos/left"));
        QCOMPARE(SecretKey(QStringLiteral("Photos"), false), QStringLiteral("velmora/Photos/right"));
    }

    void withoutASecretServiceNothingIsKept() {
        TKeychainSecretStore store;
        const QString password = QStringLiteral("never-on-disk-7f3a");
        bool written = false;
        QString writeError;
        store.WritePassword(QStringLiteral("velmora/Test/left"), password, [&](QString error) {
            written = true;
            writeError = error;
        });
        QTRY_VERIFY_WITH_TIMEOUT(written, 30000);
        QVERIFY2(!writeError.isEmpty(), "a store without a service cannot have kept it");
        bool read = false;
        std::optional<QString> found;
        store.ReadPassword(QStringLiteral("velmora/Test/left"), [&](std::optional<QString> p, QString) {
            read = true;
            found = p;
        });
        QTRY_VERIFY_WITH_TIMEOUT(read, 30000);
        QVERIFY(!found);
        // No plain-text fallback: no file of the test's home holds the password.
        QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                QVERIFY2(!file.readAll().contains(password.toUtf8()), qPrintable(file.fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "SecretStoreTest.moc"
