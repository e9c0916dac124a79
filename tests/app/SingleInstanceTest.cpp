// SPDX-License-Identifier: GPL-3.0-or-later
// One running Velmora per job list: a second start reaches the first and hands over its wish; a
// start waits for a program that is quitting, for a bounded time.
#include <QtTest>

#include <QProcess>
#include <QWidget>

#include "app/USingleInstance.h"

using namespace velmora;

// A main window that counts the runs of its start triggers.
class TTriggerCounter : public QWidget {
    Q_OBJECT
public:
    int runs = 0;
public Q_SLOTS:
    void RunStartTriggers() { ++runs; }
};

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString JobList(const char* name = "tasklist.qf") const {
        return tmp.filePath(QString::fromLatin1(name));
    }

    // Runs the probe for the job list and returns its exit code, while this event loop runs.
    // meanwhile runs once the probe has started.
    static int Probe(const QString& jobList, int waitMs, std::function<void(QProcess&)> meanwhile = {},
                     bool scheduled = false) {
        QProcess probe;
        QSignalSpy finished(&probe, &QProcess::finished);
        QStringList arguments{jobList, QString::number(waitMs)};
        if (scheduled)
            arguments.append(QStringLiteral("-Scan"));
        probe.start(QStringLiteral(PROBE), arguments);
        if (!probe.waitForStarted(5000))
            return -1;
        if (meanwhile)
            meanwhile(probe);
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
        // A running program busy for a while still takes the wish, once: its event loop is held
        // from the moment the probe asks until past the probe's one-second steps of waiting.
        QCOMPARE(Probe(JobList(), 10000,
                       [](QProcess& probe) {
                           probe.waitForReadyRead(5000);
                           QThread::msleep(1500);
                       }),
                 1);
        QVERIFY(wishes.count() == 2 || wishes.wait(5000));
        // Once: a later start's wish comes third (a second copy of the busy one would come first).
        QCOMPARE(Probe(JobList(), 2000), 1);
        QVERIFY(wishes.count() >= 3 || wishes.wait(5000));
        QCOMPARE(wishes.count(), 3);
        // Another job list is another program.
        QCOMPARE(Probe(JobList("other.qf"), 2000), 0);
        QCOMPARE(wishes.count(), 3);
        // Plain starts only ask for the window.
        for (const QList<QVariant>& wish : wishes)
            QCOMPARE(wish.first().toBool(), false);
    }

    // A scheduled start ("-Scan") asks the running program to run the start triggers; a plain
    // one only brings its window up.
    void aScheduledSecondStartAsksForTheStartTriggers() {
        TSingleInstance first(JobList());
        QCOMPARE(first.Claim(), TSingleInstance::TOutcome::First);
        QSignalSpy wishes(&first, &TSingleInstance::WishReceived);
        QCOMPARE(Probe(JobList(), 2000, {}, true), 1);
        QVERIFY(wishes.count() == 1 || wishes.wait(5000));
        QCOMPARE(Probe(JobList(), 2000, {}, false), 1);
        QVERIFY(wishes.count() == 2 || wishes.wait(5000));
        QCOMPARE(wishes[0].first().toBool(), true);
        QCOMPARE(wishes[1].first().toBool(), false);
    }

    // The answer: a scheduled wish runs the main window's start triggers, a plain one does not;
    // both bring the window up.
    void theAnswerRunsTheTriggersOnlyForAScheduledStart() {
        TTriggerCounter window;
        window.showMinimized();
        AnswerWish(&window, false);
        QCOMPARE(window.runs, 0);
        QVERIFY(!window.isMinimized());
        window.showMinimized();
        AnswerWish(&window, true);
        QCOMPARE(window.runs, 1);
        QVERIFY(!window.isMinimized());
        AnswerWish(nullptr, true); // no main window yet: nothing to do
    }

    void aStartWaitsForAProgramThatIsQuitting() {
        auto first = std::make_unique<TSingleInstance>(JobList());
        QCOMPARE(first->Claim(), TSingleInstance::TOutcome::First);
        // Quitting: no more wishes, but the job list is still held until the process ends.
        first->GiveUp();
        QCOMPARE(Probe(JobList(), 300), 2);
        QCOMPARE(Probe(JobList(), 15000,
                       [&first](QProcess&) { QTimer::singleShot(500, [&first] { first.reset(); }); }),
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
