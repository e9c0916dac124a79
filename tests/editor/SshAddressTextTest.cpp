// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH address text: what reads, what is refused with which message, and that printing gives
// the same text back.
#include <QtTest>

#include "editor/USshAddressText.h"

using namespace velmora;

namespace {
QString S(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

class SshAddressTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsAndPrintsBack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("host and path")
            << S("ssh://nas/srv/photos") << S("") << S("nas") << 0 << S("/srv/photos");
        QTest::newRow("all parts") << S("ssh://me@nas.local:2222/srv") << S("me") << S("nas.local") << 2222
                                   << S("/srv");
        QTest::newRow("root") << S("ssh://nas/") << S("") << S("nas") << 0 << S("/");
        QTest::newRow("blank in path")
            << S("ssh://nas/home/me/My Files") << S("") << S("nas") << 0 << S("/home/me/My Files");
        QTest::newRow("ipv6") << S("ssh://me@[::1]:22/tmp") << S("me") << S("::1") << 22 << S("/tmp");
        QTest::newRow("highest port") << S("ssh://h:65535/x") << S("") << S("h") << 65535 << S("/x");
    }
    void readsAndPrintsBack() {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        const auto read = ParseSshAddress(text.toStdString());
        QVERIFY2(read.Ok(), read.Ok() ? "" : read.Error().Message().c_str());
        QCOMPARE(QString::fromStdString(read->User), user);
        QCOMPARE(QString::fromStdString(read->Host), host);
        QCOMPARE(read->Port, port);
        QCOMPARE(QString::fromStdString(read->Path), path);
        QCOMPARE(QString::fromStdString(PrintSshAddress(*read)), text);
    }

    void schemeInAnyCase() {
        QVERIFY(IsSshAddress("SSH://nas/x"));
        QVERIFY(!IsSshAddress("/home/me"));
        QVERIFY(!IsSshAddress("ssh:/nas"));
        const auto read = ParseSshAddress("SSH://nas/x");
        QVERIFY(read.Ok());
        QCOMPARE(PrintSshAddress(*read), std::string("ssh://nas/x"));
    }

    void refusesWithAMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // a part of the message
        QTest::newRow("not ssh") << S("/home/me") << S("ssh://[user@]host[:port]/path");
        QTest::newRow("no host") << S("ssh:///srv") << S("enter the host");
        QTest::newRow("no host, user only") << S("ssh://me@/srv") << S("enter the host");
        QTest::newRow("no path") << S("ssh://nas") << S("full path starting with \"/\"");
        QTest::newRow("port 0") << S("ssh://nas:0/x") << S("from 1 to 65535");
        QTest::newRow("port too high") << S("ssh://nas:65536/x") << S("from 1 to 65535");
        QTest::newRow("port not a number") << S("ssh://nas:ab/x") << S("from 1 to 65535");
        QTest::newRow("port empty") << S("ssh://nas:/x") << S("from 1 to 65535");
        QTest::newRow("password in address") << S("ssh://me:pw@nas/x") << S("password field");
        QTest::newRow("empty user") << S("ssh://@nas/x") << S("user before");
        QTest::newRow("blank in host") << S("ssh://my nas/x") << S("not a valid host");
        QTest::newRow("open bracket") << S("ssh://[::1/x") << S("closing");
        QTest::newRow("control in path") << S("ssh://nas/a\tb") << S("control character");
    }
    void refusesWithAMessage() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto read = ParseSshAddress(text.toStdString());
        QVERIFY(!read.Ok());
        const QString said = QString::fromStdString(read.Error().Message());
        QVERIFY2(said.contains(message), qPrintable(said));
    }

    void checksFieldsAsTyped() {
        QVERIFY(CheckSshAddress({"", "nas", 0, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "nas", 0, "x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "nas", 70000, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"me@other", "nas", 0, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "me@nas", 0, "/x"}).Ok());
    }
};

QTEST_GUILESS_MAIN(SshAddressTextTest)
#include "SshAddressTextTest.moc"
