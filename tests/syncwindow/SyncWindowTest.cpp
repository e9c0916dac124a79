// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window: folder check, triggers, power-off, unreachable sides, cancel, the log of a
// synchronisation, Browse, FormShow, and destroying a busy window.
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/ULogLines.h"
#include "engine/URowCopy.h"
#include "jobs/UTFolderSource.h"
#include "syncwindow/UPowerOffGate.h"
#include "syncwindow/UResultTreeModel.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/ImageEx.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The enabled state of the window's three run buttons at one moment. ButtonsOf fills it by
// position, so the order analyze, sync, cancel has to stay the same in both places.
struct Buttons {
    bool analyze, sync, cancel;
};

// Finds the buttons by object name, so a button renamed in the window has to be renamed here too:
// findChild gives null for a name it does not find, and the result is used directly.
Buttons ButtonsOf(const TFSyncMain& w) {
    return {w.findChild<TImageEx*>(QStringLiteral("BitBtn_Analyze"))->isEnabled(),
            w.findChild<TImageEx*>(QStringLiteral("BitBtn_Sync"))->isEnabled(),
            w.findChild<TImageEx*>(QStringLiteral("BitBtn_cancel"))->isEnabled()};
}

// A macro and not a function, because QCOMPARE reports the line it stands on and leaves the
// function it stands in: this way a mismatch names the test's own line and ends that test. The
// state is read once, so the three comparisons speak of the same moment. The do/while makes the
// whole a single statement.
#define COMPARE_BUTTONS(window, a, s, c)                                                                     \
    do {                                                                                                     \
        const Buttons b = ButtonsOf(window);                                                                 \
        QCOMPARE(b.analyze, a);                                                                              \
        QCOMPARE(b.sync, s);                                                                                 \
        QCOMPARE(b.cancel, c);                                                                               \
    } while (false)

// Counts the lines that begin with `start`; the same text further along a line does not count. The
// tests use it to count runs: each "Loading Files: " line stands for an analysis that began, each
// "Sync Done!" line for a synchronisation that finished.
int CountLines(const QString& log, const QString& start) {
    int n = 0;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.startsWith(start))
            ++n;
    return n;
}

// The colour of the log's last line.
QColor LastLineColour(const TFSyncMain& w) {
    // The colour is taken from the first fragment of the last block, that is from the character
    // format the text was written with. The last line therefore needs some text; an empty block
    // has no fragment to ask.
    const QTextBlock last = w.findChild<QPlainTextEdit*>(QStringLiteral("memo1"))->document()->lastBlock();
    return last.begin().fragment().charFormat().foreground().color();
}

// Counts the rows directly below the root row, not those further down: a folder counts as one row
// however much it holds. 0 therefore means that the root row stands alone.
int TreeRows(const TFSyncMain& w) {
    const QAbstractItemModel* model = w.ResultTree()->model();
    return model->rowCount(model->index(0, 0));
}

} // namespace

// Each private slot is a test of its own, and a slot ending in _data supplies the rows for the
// test of the same name. The tests call the window's click and timer handlers directly, then let
// the event loop run inside QSignalSpy::wait until RunEnded has come often enough. The folders and
// the fake power-off are declared before the window, which keeps references to them and so must be
// destroyed first.
class SyncWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test and every data row. The chooser is static and outlives
    // the window, and the one set by the Browse test captures that test's local variables, so it
    // must not survive into the next test.
    void init() { TFSyncMain::SetFolderChooserForTesting({}); }

    // The column `line` is the whole log expected after the click. An empty `line` marks the row
    // where the folder check has to pass.
    void folderCheckFailuresLogARedLineAndStartNothing_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("line");
        QTest::newRow("same text") << "/a"
                                   << "/a"
                                   << "Left and right folders are the same";
        QTest::newRow("nested") << "/a"
                                << "/a/b"
                                << "Cannot Analyze nested folders.";
        // Two blanks and not an empty text: a folder name of blanks alone has to count as empty.
        QTest::newRow("right empty") << "/a"
                                     << "  "
                                     << "Folders is empty.";
        // "/nowhere/a" is the beginning of the text "/nowhere/ab" but not a parent folder of it. A
        // check that compared the texts without regard to the "/" would refuse this pair as
        // nested.
        QTest::newRow("prefix, not nested") << "/nowhere/a"
                                            << "/nowhere/ab"
                                            << "";
    }
    void folderCheckFailuresLogARedLineAndStartNothing() {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, line);
        SyncFolders f;
        // The callback runs after AddJob has filled in the temp folders, so the row's paths
        // replace them. They go in as plain text; a refusal has to come from the text alone.
        f.AddJob([&](TSyncTask& j) {
            j.LFolder.FolerAllName = left.toStdString();
            j.RFolder.FolerAllName = right.toStdString();
        });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        if (line.isEmpty()) {
            // The check passes; the missing folders stop the run later.
            QVERIFY(WaitRuns(ended, 1));
            QVERIFY(!w.LogText().contains(QStringLiteral("nested")));
            return;
        }
        // There is no wait before these checks: a refused job never gets a worker, so the line is
        // in the log as soon as the click handler returns.
        QVERIFY(!w.IsBusy());
        QCOMPARE(w.LogText(), line);
        QCOMPARE(LastLineColour(w), QColor(Qt::red));
        // After a refusal the buttons stand as they do during a run although nothing is running:
        // Analyze is off and Cancel is on. The Cancel click below brings Analyze back; Sync stays
        // off because there is no result to work on.
        COMPARE_BUTTONS(w, false, false, true);
        QVERIFY(w.findChild<QWidget*>(QStringLiteral("Panel3"))->isHidden());
        w.BitBtn_cancelClick();
        COMPARE_BUTTONS(w, true, false, false);
        // The next line is black again.
        w.BitBtn_AnalyzeClick();
        QCOMPARE(w.LogText(), line + QLatin1Char('\n') + line);
    }

    // Three pairs of files: a.txt differs on the two sides, same.txt is equal on both, and
    // sub/b.txt exists on the right alone.
    void analysisShowsTheChangesAndTheirCounts() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "old", f.kOld);
        f.File(f.Right("a.txt"), "a", f.kNew);
        f.File(f.Left("same.txt"), "s", f.kOld);
        f.File(f.Right("same.txt"), "s", f.kOld);
        f.File(f.Right("sub/b.txt"), "b", f.kOld);
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        // Checked before the event loop runs again, so this is the state the click itself has set,
        // not one that came from the worker.
        COMPARE_BUTTONS(w, false, false, true);
        QVERIFY(WaitRuns(ended, 1));
        COMPARE_BUTTONS(w, true, true, false);
        // The total counts files on both sides, not pairs: two on the left (a.txt, same.txt) and
        // three on the right (a.txt, same.txt, sub/b.txt) make 5. The folder sub is not counted.
        QCOMPARE(w.LogText(), QStringLiteral("Loading Files: \n"
                                             "Start to analyze files, files total: 5\n"
                                             "Files loading done\n"
                                             "Changed files in the left folders: 1\n"
                                             "Changed files in the right folders: 1"));
        // These two numbers count pairs: a.txt, same.txt and sub/b.txt make 3, and without the
        // equal same.txt there are 2 changes.
        QCOMPARE(w.findChild<QRadioButton*>(QStringLiteral("rb_all"))->text(), QStringLiteral("All(3)"));
        QCOMPARE(w.findChild<QRadioButton*>(QStringLiteral("rb_changed"))->text(),
                 QStringLiteral("Changes(2)"));
        QVERIFY(w.findChild<QGroupBox*>(QStringLiteral("ResultsFilter"))->isEnabled());
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("Label_ActionStatus"))->text(),
                 QStringLiteral("Files loading done:"));
        QCOMPARE(TreeRows(w), 2); // a.txt and the folder sub; same.txt is left out
    }

    // With no files on either side the analysis still runs to its end and sends RunEnded; it
    // leaves out the line with the total, and both counters show 0.
    void twoEmptyFoldersGiveNoStartLine() {
        SyncFolders f;
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY(!w.LogText().contains(QStringLiteral("Start to analyze")));
        QCOMPARE(w.findChild<QRadioButton*>(QStringLiteral("rb_all"))->text(), QStringLiteral("All(0)"));
        QCOMPARE(w.findChild<QRadioButton*>(QStringLiteral("rb_changed"))->text(),
                 QStringLiteral("Changes(0)"));
    }

    void anUnreachableSideLeavesTheRootRowAndNoSync_data() {
        QTest::addColumn<bool>("leftMissing");
        QTest::addColumn<QString>("line");
        QTest::newRow("left") << true << "Cann't connect the left folder!";
        QTest::newRow("right") << false << "Cann't connect the right folder!";
    }
    void anUnreachableSideLeavesTheRootRowAndNoSync() {
        QFETCH(bool, leftMissing);
        QFETCH(QString, line);
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        // Both flags are set so that the failed run later on has something to suppress: an
        // automatic synchronisation and a power-off.
        auto job = f.AddJob([](TSyncTask& j) {
            j.StartSync = 1;
            j.LogoffAnalyze = 1;
        });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        // A first analysis leaves rows behind.
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 2)); // the analysis and the synchronisation it started
        QCOMPARE(powerOff.calls, 1);
        QVERIFY(TreeRows(w) > 0);
        // A StartSync taken over by BindJob serves one analysis, and the first one has used it up.
        // Setting it and binding again asks for another automatic synchronisation, which the
        // unreachable folder then has to prevent.
        job->StartSync = 1;
        w.BindJob(0);
        (leftMissing ? job->LFolder : job->RFolder).FolerAllName += "-gone";
        // The path was changed on the shared job after BindJob, with no new binding. The test
        // relies on the window reading the folders from the job at the click.
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 3));
        QVERIFY(w.LogText().endsWith(line));
        // The rows of the first analysis must be gone, or the tree would offer a result that no
        // longer belongs to the folders.
        QCOMPARE(TreeRows(w), 0);
        QVERIFY(!w.IsBusy());
        COMPARE_BUTTONS(w, true, false, false);
        // Still the one call from the first pair of runs: LogoffAnalyze is set, but an analysis
        // that could not reach a side does not switch the computer off.
        QCOMPARE(powerOff.calls, 1);
        // No automatic synchronisation later either.
        (leftMissing ? job->LFolder : job->RFolder)
            .FolerAllName.resize((leftMissing ? job->LFolder : job->RFolder).FolerAllName.size() - 5);
        // Cutting five characters has taken "-gone" off again, so this analysis succeeds. Had the
        // request for a synchronisation outlived the failed run, the window would be busy after
        // the fourth end and the log would get a second "Sync Done!".
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 4));
        QVERIFY(!w.IsBusy());
        QCOMPARE(CountLines(w.LogText(), QStringLiteral("Sync Done!")), 1);
    }

    // BindJob with StartAnalyze and StartSync; StartSync alone; the period timer.
    void triggersStartTheRunsTheJobAsks() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        // Job 0 starts on its own when bound; job 1 below has StartSync alone and has to wait for
        // a click on Analyze.
        f.AddJob([](TSyncTask& j) {
            j.StartAnalyze = 1;
            j.StartSync = 1;
        });
        f.AddJob([](TSyncTask& j) { j.StartSync = 1; });
        FakePowerOff powerOff;
        {
            TFSyncMain w(f.jobs, powerOff);
            QSignalSpy ended(&w, &TFSyncMain::RunEnded);
            w.BindJob(0);
            QVERIFY(w.IsBusy());
            QVERIFY(WaitRuns(ended, 1));
            // The synchronisation has to be under way by the time the end of the analysis has been
            // seen, with no idle gap in between.
            QVERIFY(w.IsSynchronising());
            QVERIFY(WaitRuns(ended, 2));
            QCOMPARE(f.Read(f.Right("a.txt")), std::string("a"));
            QVERIFY(w.LogText().contains(QStringLiteral("Sync Done!")));
        }
        // The first block has already copied a.txt. The second job works on the same two folders,
        // so it needs a new file to show that its synchronisation really copies.
        f.File(f.Left("b.txt"), "b", f.kOld);
        {
            TFSyncMain w(f.jobs, powerOff);
            QSignalSpy ended(&w, &TFSyncMain::RunEnded);
            w.BindJob(1);
            QVERIFY(!w.IsBusy());
            w.BitBtn_AnalyzeClick();
            QVERIFY(WaitRuns(ended, 1));
            QVERIFY(w.IsSynchronising());
            QVERIFY(WaitRuns(ended, 2));
            QCOMPARE(f.Read(f.Right("b.txt")), std::string("b"));
            // Only the first analysis is followed by a synchronisation.
            w.BitBtn_AnalyzeClick();
            QVERIFY(WaitRuns(ended, 3));
            QVERIFY(!w.IsBusy());
        }
    }

    // The test stands in for the timer by calling its handler, one call for each minute of the
    // period. With minutes = 5 the 13 ticks give runs at 5 and 10; the next would be at 15.
    void aPeriodOfFiveMinutesAnalysesAtTicksFiveAndTen() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.AddJob([](TSyncTask& j) {
            j.PeriodAnalyze = 1;
            j.minutes = 5;
        });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        QList<int> analysedAt;
        for (int tick = 1; tick <= 13; ++tick) {
            w.PeriodTimerTimer();
            if (w.IsBusy()) {
                analysedAt.append(tick);
                // Each analysis is waited for before the next tick, so no tick falls into a
                // running one. With PeriodSync off there is one RunEnded for each analysis, so the
                // number of recorded ticks is also the number of ends to wait for.
                QVERIFY(WaitRuns(ended, static_cast<int>(analysedAt.size())));
            }
        }
        QCOMPARE(analysedAt, (QList<int>{5, 10}));
        QVERIFY(!w.LogText().contains(QStringLiteral("Sync Done!"))); // PeriodSync is off
    }

    void aPeriodOfZeroIsNoPeriodicRun() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        // PeriodAnalyze is on but minutes keeps its default. The handler is called by hand as
        // well, because a stopped timer alone would not show that the handler itself starts
        // nothing for such a job.
        f.AddJob([](TSyncTask& j) { j.PeriodAnalyze = 1; });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        w.BindJob(0);
        QVERIFY(!w.findChild<QTimer*>(QStringLiteral("PeriodTimer"))->isActive());
        for (int tick = 1; tick <= 3; ++tick) {
            w.PeriodTimerTimer();
            QVERIFY(!w.IsBusy());
        }
    }

    void aPeriodicTriggerDuringAHeldSynchronisationWaitsForItsEnd() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.File(f.Left("b.txt"), "b", f.kOld);
        auto job = f.AddJob([](TSyncTask& j) {
            j.PeriodAnalyze = 1;
            j.PeriodSync = 1;
            j.minutes = 1; // every tick
        });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        // The hold counts events across both runs, so event 3 lies inside the synchronisation,
        // after its first event.
        hold.Arm(w, *job, 3); // the analysis sends one event; the synchronisation's first is the 2nd
        w.PeriodTimerTimer();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY(w.IsSynchronising());
        QVERIFY(held.wait());
        // Ticks while the synchronisation is held start nothing.
        w.PeriodTimerTimer();
        w.PeriodTimerTimer();
        QVERIFY(w.IsSynchronising());
        // One "Loading Files: " line means that no second analysis has begun, neither beside the
        // synchronisation nor in its place.
        QCOMPARE(CountLines(w.LogText(), QStringLiteral("Loading Files: ")), 1);
        QVERIFY(!w.findChild<QGroupBox*>(QStringLiteral("ResultsFilter"))->isEnabled());
        hold.Release();
        QVERIFY(WaitRuns(ended, 2));
        // The missed trigger is not made up for at the moment the run ends; the window is idle
        // until the next tick.
        QVERIFY(!w.IsBusy());
        // The trigger that fell meanwhile runs at the first tick after the end.
        w.PeriodTimerTimer();
        QVERIFY(w.IsBusy());
        QCOMPARE(CountLines(w.LogText(), QStringLiteral("Loading Files: ")), 2);
        QVERIFY(WaitRuns(ended, 3));
    }

    // `runs` is how many RunEnded signals to wait for and `calls` how many power-offs are
    // expected. A synchronisation that follows an analysis makes 2 runs but still at most 1 call,
    // even with both flags set. In the fifth row LogoffSync finds no synchronisation to follow, so
    // there are 0 calls.
    void powerOffComesOnceAfterTheLastRunAndNeverAfterACancel_data() {
        QTest::addColumn<bool>("logoffAnalyze");
        QTest::addColumn<bool>("logoffSync");
        QTest::addColumn<bool>("startSync");
        QTest::addColumn<bool>("cancelAnalysis");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("calls");
        QTest::newRow("after an analysis") << true << false << false << false << 1 << 1;
        QTest::newRow("after its synchronisation") << true << false << true << false << 2 << 1;
        QTest::newRow("both asked, once") << true << true << true << false << 2 << 1;
        QTest::newRow("after a synchronisation") << false << true << true << false << 2 << 1;
        QTest::newRow("analysis only, no synchronisation asked") << false << true << false << false << 1 << 0;
        QTest::newRow("cancelled analysis") << true << true << true << true << 1 << 0;
    }
    void powerOffComesOnceAfterTheLastRunAndNeverAfterACancel() {
        QFETCH(bool, logoffAnalyze);
        QFETCH(bool, logoffSync);
        QFETCH(bool, startSync);
        QFETCH(bool, cancelAnalysis);
        QFETCH(int, runs);
        QFETCH(int, calls);
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        auto job = f.AddJob([&](TSyncTask& j) {
            j.LogoffAnalyze = logoffAnalyze ? 1 : 0;
            j.LogoffSync = logoffSync ? 1 : 0;
            j.StartSync = startSync ? 1 : 0;
        });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        // Starts as true so that the check further down can pass only if the callback ran and
        // found the window idle. A power-off asked for between the analysis and its
        // synchronisation would leave it true.
        bool busyAtPowerOff = true;
        powerOff.whenCalled = [&] { busyAtPowerOff = w.IsBusy(); };
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        if (cancelAnalysis)
            hold.Arm(w, *job, 1);
        w.BitBtn_AnalyzeClick();
        if (cancelAnalysis) {
            // Held is queued to the test's thread, so it cannot arrive between the click and this
            // line; it comes while wait runs the event loop. After the cancel no Release is
            // needed, since the hold lets the worker go once the job is marked cancelled.
            QVERIFY(held.wait());
            w.Cancel();
        }
        // A cancelled analysis sends RunEnded too, and its automatic synchronisation does not
        // follow: 1 run although startSync is set.
        QVERIFY(WaitRuns(ended, runs));
        QVERIFY(!w.IsBusy());
        QCOMPARE(powerOff.calls, calls);
        if (calls > 0) {
            QVERIFY(!busyAtPowerOff);
            QVERIFY(QFile::exists(QString::fromStdString(f.jobs.TaskListPath())));
        }
        // The gate is asked without an instance: its state is shared by all windows, and a request
        // left waiting here would reach into the next test.
        QVERIFY(!TPowerOffGate::Waiting());
    }

    // Window a is held in the middle of its synchronisation while window b finishes an analysis
    // that asks for the power-off. The request has to wait in the shared gate and be carried out
    // when a ends, although a's own job asks for none.
    void powerOffWaitsForEveryWindowsSynchronisation() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.File(f.Left("b.txt"), "b", f.kOld);
        auto syncing = f.AddJob([](TSyncTask& j) { j.StartSync = 1; });
        f.AddJob([](TSyncTask& j) {
            j.LogoffAnalyze = 1;
            j.SyncName = "other";
        });
        FakePowerOff powerOff;
        TFSyncMain a(f.jobs, powerOff);
        TFSyncMain b(f.jobs, powerOff);
        QSignalSpy endedA(&a, &TFSyncMain::RunEnded);
        QSignalSpy endedB(&b, &TFSyncMain::RunEnded);
        a.BindJob(0);
        b.BindJob(1);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        // Only window a gets the hook, so b's analysis runs through to its end while a stands
        // still.
        hold.Arm(a, *syncing, 3);
        a.BitBtn_AnalyzeClick();
        QVERIFY(held.wait());
        QVERIFY(a.IsSynchronising());
        b.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(endedB, 1));
        QCOMPARE(powerOff.calls, 0);
        QVERIFY(TPowerOffGate::Waiting());
        hold.Release();
        QVERIFY(WaitRuns(endedA, 2));
        QCOMPARE(powerOff.calls, 1);
        QCOMPARE(f.Read(f.Right("b.txt")), std::string("b")); // the copy was not cut short
    }

    void aRefusedPowerOffIsOneLogLine() {
        SyncFolders f;
        // Empty folders are enough here: the analysis still ends, and its end asks for the
        // power-off.
        f.AddJob([](TSyncTask& j) { j.LogoffAnalyze = 1; });
        FakePowerOff powerOff;
        powerOff.failure = QStringLiteral("Operation inhibited by \"backup\"");
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QCOMPARE(powerOff.calls, 1);
        // The attempt counts as a call even though it was refused. The log gets one line with the
        // fixed beginning, and the reason given by the fake has to appear in the log unchanged.
        QCOMPARE(CountLines(w.LogText(), QStringLiteral("The computer could not be switched off: ")), 1);
        QVERIFY(w.LogText().contains(powerOff.failure));
    }

    // Cancel gives Analyze back at once, while the worker may still be winding down. An analysis
    // asked for in that time is kept and started when the cancelled run has ended. The cancel also
    // uses up StartSync: the second analysis completes and enables Sync, but nothing is copied by
    // itself.
    void cancelDuringAnAnalysisLeavesSyncOnThePartialResult() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        auto job = f.AddJob([](TSyncTask& j) { j.StartSync = 1; });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        // The hold stops at the first event alone. Its counter then goes on past 1, so the second
        // analysis runs through without being held.
        hold.Arm(w, *job, 1);
        w.BitBtn_AnalyzeClick();
        QVERIFY(held.wait());
        w.BitBtn_cancelClick();
        COMPARE_BUTTONS(w, true, false, false);
        // Analyze pressed before the cancelled run has ended waits for that end.
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY(w.IsBusy()); // the waiting analysis, not a synchronisation
        QVERIFY(!w.IsSynchronising());
        QVERIFY(WaitRuns(ended, 2));
        COMPARE_BUTTONS(w, true, true, false);
        QVERIFY(!w.LogText().contains(QStringLiteral("Sync Done!")));
        QVERIFY(!QFile::exists(QString::fromStdString(f.Right("a.txt"))));
    }

    // The worker is held inside the synchronisation and then cancelled. The run has to end early,
    // with the log, its totals and the progress bar agreeing on how many files were copied, and
    // with no power-off although LogoffSync is set.
    void cancelDuringASynchronisationStopsBeforeTheNextRow() {
        SyncFolders f;
        // More files than the copy threads take ahead of the reported one.
        for (int i = 0; i < 300; ++i)
            f.File(f.Left("f" + std::to_string(i)), "x", f.kOld);
        auto job = f.AddJob([](TSyncTask& j) {
            j.StartSync = 1;
            j.LogoffSync = 1;
        });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        hold.Arm(w, *job, 3);
        w.BitBtn_AnalyzeClick();
        QVERIFY(held.wait());
        w.Cancel();
        COMPARE_BUTTONS(w, true, false, false);
        QVERIFY(WaitRuns(ended, 2));
        // The number of copied files differs from run to run, so it is read from the log and the
        // other figures are compared with it. If 12 files were moved, the totals have to say 12
        // and the bar has to stand at 12 of 300.
        const int copied = CountLines(w.LogText(), QStringLiteral("Move the file "));
        QVERIFY2(copied >= 1 && copied < 300, qPrintable(QString::number(copied)));
        // It says that it was cancelled, with the totals so far, and the bar shows what was done.
        QVERIFY(w.LogText().endsWith(
            QStringLiteral(
                "Sync Cancelled!\nTotal numbers of error files : 0 ; Total numbers of synched files : %1")
                .arg(copied)));
        QVERIFY(!w.LogText().contains(QStringLiteral("Sync Done!")));
        const auto* bar = w.findChild<QProgressBar*>(QStringLiteral("pb_action"));
        QCOMPARE(bar->value(), copied);
        QCOMPARE(bar->maximum(), 300);
        QCOMPARE(powerOff.calls, 0);
        // Sync stays off after a cancelled synchronisation: part of the plan has been carried out,
        // and a new analysis is needed first.
        COMPARE_BUTTONS(w, true, false, false);
    }

    // One file for each outcome: a.txt is newer on the left and goes right, sub/b.txt exists on
    // the right alone and goes left, and gone.txt is in the plan but no longer there to be read.
    // That makes 2 synched files and 1 error.
    void aSynchronisationLogsEveryFileAndItsTotals() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "left", f.kNew);
        f.File(f.Right("a.txt"), "right", f.kOld);
        f.File(f.Right("sub/b.txt"), "b", f.kOld);
        f.File(f.Left("gone.txt"), "g", f.kOld);
        f.AddJob([](TSyncTask& j) { j.StartSync = 1; });
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        // The hook runs at each worker event, the first of which belongs to the analysis. Removing
        // a file that is already gone is no error for std::filesystem::remove, so the repeats do
        // no harm.
        w.SetWorkerHookForTesting([&] { std::filesystem::remove(f.Left("gone.txt")); });
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 2));
        const QString log = w.LogText();
        const QString today = QString::fromStdString(DateStamp(std::time(nullptr)));
        const QString l = QString::fromStdString(f.Left());
        const QString r = QString::fromStdString(f.Right());
        QVERIFY2(log.contains(QStringLiteral("Move the file a.txt : %1a.txt -> %2a.txt Succeeded,time: %3")
                                  .arg(l, r, today)),
                 qPrintable(log));
        // The roots are passed in the opposite order to the a.txt line because this file is copied
        // from right to left.
        QVERIFY(log.contains(
            QStringLiteral("Move the file b.txt : %1sub/b.txt -> %2sub/b.txt Succeeded,time: ").arg(r, l)));
        QVERIFY(log.contains(QStringLiteral("%1gone.txt File reading error!! ").arg(l)));
        QVERIFY(log.endsWith(QStringLiteral(
            "Sync Done!\nTotal numbers of error files : 1 ; Total numbers of synched files : 2")));
        QCOMPARE(f.Read(f.Left("sub/b.txt")), std::string("b"));
        COMPARE_BUTTONS(w, true, false, false);
        QVERIFY(w.findChild<QGroupBox*>(QStringLiteral("ResultsFilter"))->isEnabled());
    }

    // Another run holds a folder this one writes into: the log says once that it waits, as the
    // command line does, and the run goes on when the other ends.
    void aSynchronisationWaitingForAnotherRunsFolderLogsItOnce() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "left", f.kNew);
        f.File(f.Right("a.txt"), "right", f.kOld);
        f.AddJob([](TSyncTask& j) { j.StartSync = 1; });
        // The other run: a lock on the right folder, let go at the latest when the test ends.
        struct THeld {
            int fd;
            void Release() {
                if (fd >= 0)
                    ::close(fd);
                // With -1 in place a second Release does nothing. The test calls it once by hand
                // and the destructor calls it again; without this the same number, perhaps given
                // to another file by then, would be closed twice.
                fd = -1;
            }
            ~THeld() { Release(); }
        } held{::open(f.Right().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        QVERIFY(held.fd >= 0);
        // A flock belongs to the opened file and not to the process, so a lock taken here blocks
        // the window's worker in the same process just as another program's would. LOCK_NB makes
        // the test fail at once instead of hanging if the folder is already locked.
        QCOMPARE(::flock(held.fd, LOCK_EX | LOCK_NB), 0);
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        // The expected line is built with the program's own function and the normalised root, so
        // the test does not depend on the wording.
        const QString waiting =
            QString::fromStdString(LogWaitingForRoot(TRowCopier::NormalizeRoot(f.Right())));
        QTRY_VERIFY_WITH_TIMEOUT(w.LogText().contains(waiting), 20000);
        held.Release();
        QVERIFY(WaitRuns(ended, 2));
        const QString log = w.LogText();
        // Counted after the end of the run, so a line repeated while the worker was still waiting
        // would show up here.
        QCOMPARE(CountLines(log, waiting), 1);
        QVERIFY(log.endsWith(QStringLiteral(
            "Sync Done!\nTotal numbers of error files : 0 ; Total numbers of synched files : 1")));
        QCOMPARE(f.Read(f.Right("a.txt")), std::string("left"));
    }

    void formShowKeepsTheRowsTheirChoicesAndSync() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.File(f.Left("b.txt"), "b", f.kOld);
        auto job = f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.FormShow();
        QCOMPARE(TreeRows(w), 0); // the root row alone before the first analysis
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        hold.Arm(w, *job, 1);
        w.BitBtn_AnalyzeClick();
        QVERIFY(held.wait());
        // Shown again while the analysis is held: the result arriving afterwards still has to fill
        // the tree.
        w.FormShow();
        hold.Release();
        QVERIFY(WaitRuns(ended, 1));
        QCOMPARE(TreeRows(w), 2);
        // A choice made on a row, then another job's tab and back: the rows, the choice and
        // Sync all stay.
        TResultTreeModel& model = *w.ResultModel();
        // Writes the choice straight into the row's data, in place of a user's click. NoCopy on
        // a.txt makes the two files part ways in the synchronisation below: b.txt is copied and
        // a.txt is not.
        model.NodeOf(FindItem(model, {}, QStringLiteral("a.txt")))->data.Direction = NoCopy;
        w.FormShow();
        QCOMPARE(TreeRows(w), 2);
        QCOMPARE(model.NodeOf(FindItem(model, {}, QStringLiteral("a.txt")))->data.Direction, NoCopy);
        COMPARE_BUTTONS(w, true, true, false);
        w.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 2));
        QVERIFY(w.LogText().contains(QStringLiteral("Sync Done!")));
        QVERIFY(!QFile::exists(QString::fromStdString(f.Right("a.txt"))));
        QVERIFY(QFile::exists(QString::fromStdString(f.Right("b.txt"))));
        // The copied row's outcome reached the model as a value: it shows the same content and
        // names the file it made; the row left alone keeps its choice.
        const QModelIndex b = FindItem(model, {}, QStringLiteral("b.txt"));
        QCOMPARE(b.siblingAtColumn(5).data(TResultTreeModel::ImageIndexRole).toInt(), int{ImgSame});
        QCOMPARE(model.NodeOf(b)->data.RightPath, f.Right("b.txt"));
        const QModelIndex a = FindItem(model, {}, QStringLiteral("a.txt"));
        QCOMPARE(model.NodeOf(a)->data.Direction, NoCopy);
        QVERIFY(model.NodeOf(a)->data.RightPath.empty());
    }

    void browseChangesTheSideOnlyWhenIdleAndThenSyncWaits() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        auto job = f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        int asked = 0;
        // Takes the place of the folder dialog: it counts how often it is asked, puts a new path
        // into the side it is given, and returns true for a folder that was chosen.
        TFSyncMain::SetFolderChooserForTesting([&](TFolderSource& side, QWidget*) {
            ++asked;
            side.FolerAllName = "/elsewhere";
            return true;
        });
        w.BindJob(0);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        hold.Arm(w, *job, 1);
        w.BitBtn_AnalyzeClick();
        QVERIFY(held.wait());
        QVERIFY(!w.findChild<TImageEx*>(QStringLiteral("bt_RBrowse"))->isEnabled());
        // The handler is called although the button is disabled, so the refusal during a run has
        // to come from the handler too.
        w.bt_RBrowseClick();
        QCOMPARE(asked, 0);
        hold.Release();
        QVERIFY(WaitRuns(ended, 1));
        COMPARE_BUTTONS(w, true, true, false);
        w.bt_RBrowseClick();
        QCOMPARE(asked, 1);
        QCOMPARE(job->RFolder.FolerAllName, std::string("/elsewhere"));
        QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Edit_RFolder"))->text(),
                 QStringLiteral("/elsewhere"));
        // The result shown belongs to the old right folder, so Sync goes off until the next
        // analysis.
        COMPARE_BUTTONS(w, true, false, false);
        // A side that is not a local folder is not browsed.
        job->LFolder.DeviceType = 0;
        w.bt_LBrowseClick();
        QCOMPARE(asked, 1);
    }

    // A synchronisation tells the truth: the status line names the copying and its end, the
    // copied rows show the written side's date and size beside their "=", and the time shows
    // the run's milliseconds (a run under a second is not "00:00:00").
    void aSynchronisationShowsWhatItDid() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "left", f.kOld);
        f.File(f.Right("b.txt"), "bb", f.kOld);
        auto job = f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        auto* status = w.findChild<QLabel*>(QStringLiteral("Label_ActionStatus"));
        auto* elapsed = w.findChild<QLabel*>(QStringLiteral("Label_lasttime"));
        // Matches times under ten seconds with three decimals, such as "00:00:03.412", and rejects
        // the plain "00:00:00" that shows while a run is going on.
        const QRegularExpression measured(QStringLiteral("^00:00:0\\d\\.\\d{3}$"));
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY2(measured.match(elapsed->text()).hasMatch(), qPrintable(elapsed->text()));
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        // Arm sets the counter back to 0, so event 1 is now the first of the synchronisation and
        // not, as in the tests that arm before the analysis, the analysis's own.
        hold.Arm(w, *job, 1);
        w.BitBtn_SyncClick();
        QVERIFY(held.wait());
        QCOMPARE(status->text(), QStringLiteral("Synchronizing files:"));
        QCOMPARE(elapsed->text(), QStringLiteral("00:00:00"));
        hold.Release();
        QVERIFY(WaitRuns(ended, 2));
        QCOMPARE(status->text(), QStringLiteral("Synchronization done:"));
        QVERIFY2(measured.match(elapsed->text()).hasMatch(), qPrintable(elapsed->text()));
        // Columns: 1 and 2 the left date and size, 8 and 9 the right ones.
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            const QModelIndex row = FindItem(*w.ResultModel(), {}, name);
            QVERIFY2(row.isValid(), qPrintable(name));
            QCOMPARE(row.siblingAtColumn(1).data().toString(), row.siblingAtColumn(8).data().toString());
            QCOMPARE(row.siblingAtColumn(2).data().toString(), row.siblingAtColumn(9).data().toString());
            // Without this check the equal dates above would also hold if both sides still showed
            // the text for a file that has never been seen.
            QVERIFY(row.siblingAtColumn(1).data().toString() != QStringLiteral("not seen before"));
            QCOMPARE(w.ResultModel()->NodeOf(row)->data.Code, int(Same));
        }
    }

    // The end of an analysis and of a synchronisation is in sight in the log, however long it is.
    void theLogShowsTheEndOfEachRun() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "left", f.kOld);
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        w.resize(900, 700);
        w.show();
        // The window has to be really on screen: the check below compares positions inside the
        // log's viewport, which need a finished layout.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        auto* log = w.findChild<QPlainTextEdit*>();
        QVERIFY(log);
        // True when the place of a cursor at the very end of the document lies inside the visible
        // part of the log. It uses a cursor of its own, so the log's cursor and scroll position
        // are not moved by looking.
        const auto endInSight = [log] {
            QTextCursor end(log->document());
            end.movePosition(QTextCursor::End);
            return log->viewport()->rect().contains(log->cursorRect(end));
        };
        w.BindJob(0);
        for (const bool sync : {false, true}) {
            // 200 lines make the log longer than its view, and scrolling to the top puts the end
            // out of sight, so the run itself has to bring it back. The analysis comes first in
            // the loop because Sync needs its result.
            for (int i = 0; i < 200; ++i)
                log->appendPlainText(QStringLiteral("line %1").arg(i));
            log->verticalScrollBar()->setValue(0);
            if (sync)
                w.BitBtn_SyncClick();
            else
                w.BitBtn_AnalyzeClick();
            QVERIFY(WaitRuns(ended, sync ? 2 : 1));
            QVERIFY2(endInSight(), sync ? "after the synchronisation" : "after the analysis");
        }
    }

    // The editor changed what an analysis reads: as after Browse, Sync waits for the next analysis.
    void anOutdatedPlanDisablesSync() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        COMPARE_BUTTONS(w, true, true, false);
        w.PlanOutdated();
        // Binding the same job again must not bring Sync back; that takes a new analysis.
        w.BindJob(0);
        COMPARE_BUTTONS(w, true, false, false);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 2));
        COMPARE_BUTTONS(w, true, true, false);
    }

    void theElapsedTimeCountsPastTwoDigitsOfHours() {
        SyncFolders f;
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        auto* label = w.findChild<QLabel*>(QStringLiteral("Label_lasttime"));
        QCOMPARE(label->text(), QStringLiteral("00:00:00"));
        for (int i = 0; i < 65; ++i)
            w.Timer1Timer();
        QCOMPARE(label->text(), QStringLiteral("00:01:05"));
        // Goes on from the 65 ticks already made, for 360000 in all. At one second a tick that is
        // 100 hours of 3600 seconds, and the hours grow to three digits instead of starting again
        // or being cut off.
        for (int i = 65; i < 360000; ++i)
            w.Timer1Timer();
        QCOMPARE(label->text(), QStringLiteral("100:00:00"));
    }

    // Event 1 falls into the analysis and event 3 into the synchronisation that StartSync lets
    // follow, so the window is destroyed once in each kind of run.
    void destroyingABusyWindowNeitherHangsNorTouchesFreedMemory_data() {
        QTest::addColumn<int>("holdAt");
        QTest::newRow("analysing") << 1;
        QTest::newRow("synchronising") << 3;
    }
    void destroyingABusyWindowNeitherHangsNorTouchesFreedMemory() {
        QFETCH(int, holdAt);
        SyncFolders f;
        for (int i = 0; i < 20; ++i)
            f.File(f.Left("f" + std::to_string(i)), "x", f.kOld);
        auto job = f.AddJob([](TSyncTask& j) {
            j.StartSync = 1;
            j.LogoffSync = 1;
        });
        FakePowerOff powerOff;
        auto w = std::make_unique<TFSyncMain>(f.jobs, powerOff);
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        hold.Arm(*w, *job, holdAt);
        w->BindJob(0);
        w->BitBtn_AnalyzeClick();
        QVERIFY(held.wait());
        QVERIFY(w->IsBusy());
        // Nothing calls Release, so the held worker gets free only when the job is cancelled: a
        // destructor that waited for it without cancelling would hang here. The window is
        // destroyed by hand at this point because the hold, declared after it, would otherwise go
        // first while the worker still uses it.
        w.reset();
        // The events the worker queued before its end go nowhere.
        QCoreApplication::sendPostedEvents();
        // The job asked for a power-off after its synchronisation, but a run cut off by the end of
        // its window neither triggers one nor leaves a request in the gate.
        QCOMPARE(powerOff.calls, 0);
        QVERIFY(!TPowerOffGate::Waiting());
    }

    // No job is added or bound here, so these are the texts and states the window has straight
    // from its constructor.
    void theHintsAreThoseOfTheControls() {
        SyncFolders f;
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("BitBtn_Sync"))->toolTip(),
                 QStringLiteral(
                     "When you click on \"Sync\", all changes of your files\r\nwill be synched from left "
                     "to right, or from right to left."));
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("bt_LBrowse"))->toolTip(),
                 w.findChild<QWidget*>(QStringLiteral("bt_RBrowse"))->toolTip());
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("rb_errors"))->toolTip(),
                 QStringLiteral("When you choose it, it will only display the error files."));
        QCOMPARE(w.ResultTree()->model()->headerData(9, Qt::Horizontal).toString(), QStringLiteral("R Szie"));
        QVERIFY(!w.ResultTree()->model()->headerData(5, Qt::Horizontal, Qt::ToolTipRole).isValid());
        COMPARE_BUTTONS(w, true, false, false);
        QVERIFY(!w.findChild<QGroupBox*>(QStringLiteral("ResultsFilter"))->isEnabled());
        QVERIFY(w.findChild<QRadioButton*>(QStringLiteral("rb_changed"))->isChecked());
    }

    // Docked into a job's page of the main window (892 wide less its two edges, 10 and 19), the
    // window never pushes the main window wider.
    void theWindowFitsAJobsPage() {
        SyncFolders f;
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        // The page leaves 892 - 10 - 19 = 863 pixels. A larger minimum width would be passed up
        // through the layouts and widen the main window. The legend strip gets 10 less, 853.
        QVERIFY2(w.minimumSizeHint().width() <= 892 - 10 - 19,
                 qPrintable(QString::number(w.minimumSizeHint().width())));
        QVERIFY(w.findChild<QWidget*>(QStringLiteral("LegendStrip"))->minimumSizeHint().width() <=
                892 - 10 - 19 - 10);
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SyncWindowTest)
#include "SyncWindowTest.moc"
