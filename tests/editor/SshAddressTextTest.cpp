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

// Covers reading, printing and checking of addresses as plain values, with no connection made.
// Text goes through ParseSshAddress, while fields filled in one by one go through CheckSshAddress.
class SshAddressTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The editor reads an address exactly as the connection does (the forms themselves are the
    // transport's table); it only says a refusal in words of its own.
    void readsAsTheTransportDoes_data() {
        QTest::addColumn<QString>("text");
        // The rows carry no expected result: the transport's own parser supplies it in the test
        // body. The address is also the row's name, so a failure shows which one it was.
        for (const char* text : {"ssh://nas/srv/photos", "ssh://me@nas.local:2222/srv", "ssh://nas/",
                                 "ssh://nas/home/me/My Files", "ssh://me@[::1]:22/tmp", "ssh://h:65535/x",
                                 "ssh://-host/x", "ssh://-oProxyCommand=x@host/x", "ssh://[nas]/x",
                                 "ssh://::1/x", "ssh://a@b@host/x", "ssh://host:+22/x"})
            QTest::newRow(text) << S(text);
    }
    void readsAsTheTransportDoes() {
        QFETCH(QString, text);
        const auto read = ParseSshAddress(text.toStdString());
        const auto transport = TSshAddress::Parse(text.toStdString());
        QCOMPARE(read.Ok(), transport.Ok());
        // Value and printed text exist only for an address that was read. The text must come back
        // exactly, so a port that was written stays and one that was left out is not added.
        if (read.Ok()) {
            QVERIFY(*read == *transport);
            QCOMPARE(QString::fromStdString(PrintSshAddress(*read)), text);
        }
    }

    void schemeInAnyCase() {
        QVERIFY(IsSshAddress("SSH://nas/x"));
        QVERIFY(!IsSshAddress("/home/me"));
        // One slash is not enough: the scheme counts only with "://" after it.
        QVERIFY(!IsSshAddress("ssh:/nas"));
        const auto read = ParseSshAddress("SSH://nas/x");
        QVERIFY(read.Ok());
        // The scheme is printed in small letters, so this address does not come back as typed and
        // would not fit the round trip table above.
        QCOMPARE(PrintSshAddress(*read), std::string("ssh://nas/x"));
    }

    void refusesWithAMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // a part of the message
        QTest::newRow("not ssh") << S("/home/me") << S("ssh://[user@]host[:port]/path");
        QTest::newRow("no host") << S("ssh:///srv") << S("enter the host");
        QTest::newRow("no host, user only") << S("ssh://me@/srv") << S("enter the host");
        QTest::newRow("no path") << S("ssh://nas") << S("full path starting with \"/\"");
        // 0 and 65536 lie just outside the two ends of the range. A colon with nothing after it is
        // refused too, not read as a missing port.
        QTest::newRow("port 0") << S("ssh://nas:0/x") << S("from 1 to 65535");
        QTest::newRow("port too high") << S("ssh://nas:65536/x") << S("from 1 to 65535");
        QTest::newRow("port not a number") << S("ssh://nas:ab/x") << S("from 1 to 65535");
        QTest::newRow("port empty") << S("ssh://nas:/x") << S("from 1 to 65535");
        QTest::newRow("password in address") << S("ssh://me:pw@nas/x") << S("password field");
        QTest::newRow("empty user") << S("ssh://@nas/x") << S("user before");
        QTest::newRow("blank in host") << S("ssh://my nas/x") << S("not a valid host");
        QTest::newRow("open bracket") << S("ssh://[::1/x") << S("closing");
        QTest::newRow("control in path") << S("ssh://nas/a\tb") << S("control character");
        // A leading dash is refused for host and user alike, since a command line program could
        // take such a word for an option.
        QTest::newRow("host begins with -") << S("ssh://-oProxyCommand=x/x") << S("not a valid host");
        QTest::newRow("user begins with -") << S("ssh://-l@nas/x") << S("not a valid user");
        QTest::newRow("brackets, no IPv6") << S("ssh://[nas]/x") << S("not a valid host");
    }
    void refusesWithAMessage() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto read = ParseSshAddress(text.toStdString());
        // This check comes first because Error() has a message to give only when reading failed.
        QVERIFY(!read.Ok());
        const QString said = QString::fromStdString(read.Error().Message());
        QVERIFY2(said.contains(message), qPrintable(said));
    }

    void checksFieldsAsTyped() {
        // The fields are user, host, port and path. Here port 0 means that none was given and
        // passes, although "nas:0" written in an address is refused.
        QVERIFY(CheckSshAddress({"", "nas", 0, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "nas", 0, "x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "nas", 70000, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"me@other", "nas", 0, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "me@nas", 0, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"-me", "nas", 0, "/x"}).Ok());
        QVERIFY(!CheckSshAddress({"", "-nas", 0, "/x"}).Ok());
    }
};

// Nothing here uses widgets, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(SshAddressTextTest)
#include "SshAddressTextTest.moc"
