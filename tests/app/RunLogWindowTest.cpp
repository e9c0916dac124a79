// SPDX-License-Identifier: GPL-3.0-or-later
// The run log as the program keeps it: each run of a docked sync window appends its log lines
// to the pair's log file, and the Job menu's " Show log" opens it.
#include <QtTest>

#include <QAction>
#include <QFile>

#include "app/USyncWindowAdapter.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "platform/URunLog.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

// Drives the docked window through the main window's own key and menu item. The factory and the
// log lookup get the same folder, so the file a run writes is the one the menu opens.
class RunLogWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncFolders> f;
    FakePowerOff powerOff;
    QList<QUrl> opened;
    // Set by init() for each test; the services read it through `this` when they are called.
    std::string runFiles;

    std::unique_ptr<TQuillfenFom> MainWindow() {
        TMainWindowServices services;
        services.makeSyncWindow = [this](int) { return MakeSyncWindow(f->jobs, powerOff, {}, runFiles); };
        // Records the URL instead of starting a desktop program, and reports success to the
        // caller.
        services.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        services.runLogOf = [this](int jobIndex) { return RunLogOf(f->jobs, jobIndex, runFiles); };
        auto main = std::make_unique<TQuillfenFom>(f->jobs, std::move(services));
        main->show();
        // Qt delivers shortcuts such as F5 only in an active window. A failed activation just
        // warns here, and the test goes on.
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main.get()))
            qWarning("the main window did not become active");
        return main;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<SyncFolders>();
        runFiles = f->tree.Path("state/");
        opened.clear();
        TMessageBox::ClearShown();
    }

    void eachRunIsLoggedAndShown() {
        SyncFolders::File(f->Left("a.txt"), "left", 1700000000);
        f->AddJob();
        auto main = MainWindow();
        const QString log = RunLogOf(f->jobs, 0, runFiles);
        // Each folder path loses its last character before the log path is derived from the pair.
        QCOMPARE(log, QString::fromStdString(RunLogPath(runFiles, f->Left().substr(0, f->Left().size() - 1),
                                                        f->Right().substr(0, f->Right().size() - 1))));

        // Nothing logged yet: Show log says so.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // The answer is queued before the trigger, as nobody is there to press a button. One box
        // appears and no URL reaches the opener.
        main->findChild<QAction*>(QStringLiteral("ShowLog1"))->trigger();
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(opened.isEmpty());

        // A new spy for each round counts that run alone, and it listens before the key is
        // pressed.
        for (int run = 0; run < 2; ++run) {
            QSignalSpy ended(main->SyncWindowOf(0), &TSyncWindowPort::RunEnded);
            QTest::keyClick(main.get(), Qt::Key_F5);
            QVERIFY(WaitRuns(ended, 1));
        }
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // One such mark for each run: a second run that overwrote the file would leave one, not
        // two.
        QCOMPARE(text.count(QStringLiteral("=== ")), 2);
        QVERIFY2(text.contains(QStringLiteral("Job 0")), qPrintable(text));
        // Neither the group nor others may read the log; the mask leaves out the owner's bits.
        QCOMPARE(QFile::permissions(log) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        // The same menu item now finds a file. The list holds just this URL, since the first
        // trigger added none.
        main->findChild<QAction*>(QStringLiteral("ShowLog1"))->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(log)});
    }
};

QTEST_MAIN(RunLogWindowTest)
#include "RunLogWindowTest.moc"
