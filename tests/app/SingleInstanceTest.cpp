// SPDX-License-Identifier: GPL-3.0-or-later
// One running Velmora per job list: a second start reaches the first and hands over its wish; a
// start waits for a program that is quitting, for a bounded time.
#include <QtTest>

#include <QProcess>

#include "app/USingleInstance.h"

using namespace velmora;

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString JobList(const char* name = "tasklist.qf") const {
        return tmp.filePath(QString::fromLatin1(name));
    }

    // Runs the probe for the job list and returns its exit code, while this event loop runs.
    static int Probe(const QString& jobList, int waitMs, std::function<void()> meanwhile = {}) {
        QProcess probe;
        QSignalSpy finished(&probe, &QProcess::finished);
        probe.start(QStringLiteral(PROBE), {jobList, QString::number(waitMs)});
        if (!probe.waitForStarted(5000))
            return -1;
        if (meanwhile)
            meanwhile();
        if (!finished.wait(20000))
            return -2;
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -3;
    }

private Q_SLOTS:
    void aSecondStartHandsItsWishToTheFirst() {
        TSingleInstance first(JobList());
        QCOMPARE(first.Claim(), TSingleInstance::TOutcome::First);
        QSignalSpy wishes(&first, &TSingleInstance::WishReceived);
        QCOMPARE(Probe(JobList(), 2000), 1);
        QVERIFY(wishes.count() == 1 || wishes.wait(5000));
        // A running program busy for a while still takes the wish, once.
        QCOMPARE(Probe(JobList(), 10000, [] { QThread::msleep(4000); }), 1);
        QVERIFY(wishes.count() == 2 || wishes.wait(5000));
        QTest::qWait(200);
        QCOMPARE(wishes.count(), 2);
        // Another job list is another program.
        QCOMPARE(Probe(JobList("other.qf"), 2000), 0);
        QCOMPARE(wishes.count(), 2);
    }

    void aStartWaitsForAProgramThatIsQuitting() {
        auto first = std::make_unique<TSingleInstance>(JobList());
        QCOMPARE(first->Claim(), TSingleInstance::TOutcome::First);
        // Quitting: no more wishes, but the job list is still held until the process ends.
        first->GiveUp();
        QCOMPARE(Probe(JobList(), 300), 2);
        QCOMPARE(Probe(JobList(), 15000, [&first] { QTimer::singleShot(500, [&first] { first.reset(); }); }),
                 0);
    }

    void aStaleSocketFileDoesNotStopAStart() {
        // As a killed program leaves it: the socket's file stays behind, nobody listens.
        const QString socket = TSingleInstance(JobList("stale.qf")).SocketPath();
        QFile file(socket);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(Probe(JobList("stale.qf"), 2000), 0);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
