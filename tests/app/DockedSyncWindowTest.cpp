// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with the real sync windows docked, as the program builds it: a user's way
// from an analysis through the Action menu, a synchronisation and a restore to closing, and
// closing while a synchronisation runs.
#include <QtTest>

#include <QAction>
#include <QTreeView>

#include <filesystem>

#include "app/USyncWindowAdapter.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "syncwindow/UItemCommands.h"
#include "syncwindow/UResultTreeModel.h"
#include "tests/app/MainWindowSteps.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

QStringList NamesIn(const std::string& path) {
    TSyncTaskList list(std::string{});
    (void)list.LoadTaskList(path); // a list that cannot be read names no jobs
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(QString::fromStdString(list.GetSyncTask(i)->SyncName));
    return names;
}

} // namespace

class DockedSyncWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SyncFolders> f;
    FakePowerOff powerOff;
    QList<QUrl> opened;

    std::unique_ptr<TQuillfenFom> MainWindow() {
        TMainWindowServices services;
        const auto opener = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        services.makeSyncWindow = [this, opener](int) { return MakeSyncWindow(f->jobs, powerOff, opener); };
        services.openUrl = opener;
        auto main = std::make_unique<TQuillfenFom>(f->jobs, std::move(services));
        main->show();
        return main;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<SyncFolders>();
        opened.clear();
        TMessageBox::ClearShown();
    }
    void cleanup() { f.reset(); }

    void analyseSwitchOffSynchroniseRestoreAndClose() {
        f->File(f->Left("a.txt"), "a one", SyncFolders::kOld);
        f->File(f->Left("b.txt"), "b", SyncFolders::kOld);
        f->AddJob([](TSyncTask& j) {
            j.SyncName = "Papers";
            j.SaveOldFile = 1;
        });
        auto main = MainWindow();
        TFSyncMain* w = SyncWindow(*main, 0);
        QVERIFY(w && w->isVisible());
        QVERIFY(Run(w, &TFSyncMain::BitBtn_AnalyzeClick));
        // b.txt off through the Action menu, then the synchronisation copies a.txt alone.
        Select(w, QStringLiteral("b.txt"));
        Trigger(*main, "Donotcopy1");
        QCOMPARE(w->ResultModel()
                     ->NodeOf(FindItem(*w->ResultModel(), {}, QStringLiteral("b.txt")))
                     ->data.Direction,
                 int(NoCopy));
        QVERIFY(Run(w, &TFSyncMain::BitBtn_SyncClick));
        QCOMPARE(SyncFolders::Read(f->Right("a.txt")), std::string("a one"));
        QVERIFY(!std::filesystem::exists(f->Right("b.txt")));

        // A newer a.txt replaces the right one, whose previous version goes to "__Save__".
        f->File(f->Left("a.txt"), "a two", SyncFolders::kNew);
        QVERIFY(Run(w, &TFSyncMain::BitBtn_AnalyzeClick));
        QVERIFY(Run(w, &TFSyncMain::BitBtn_SyncClick));
        QCOMPARE(SyncFolders::Read(f->Right("__Save__/a.txt")), std::string("a one"));

        // The item menu puts it back; the replaced version stays in "__Save__".
        Select(w, QStringLiteral("a.txt"));
        TItemCommands& commands = w->ItemCommands();
        QVERIFY(commands.Prepare());
        QVERIFY(commands.Entry(EntryRestoreRight)->isEnabled());
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        commands.Entry(EntryRestoreRight)->trigger();
        QCOMPARE(SyncFolders::Read(f->Right("a.txt")), std::string("a one"));
        QCOMPARE(SyncFolders::Read(f->Right("__Save__/a.txt")), std::string("a two"));
        QVERIFY(w->LogText().endsWith(QStringLiteral("Restoring the right file succeeded!")));
        commands.Entry(EntryOpenRightFolder)->trigger();
        QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(f->Right()).chopped(1))}));

        QVERIFY(main->close());
        QCOMPARE(NamesIn(f->jobs.TaskListPath()), QStringList{QStringLiteral("Papers")});
    }

    // The job list is written first; the window closes once the cancelled run has ended.
    void closingWhileASynchronisationRuns() {
        for (int i = 0; i < 20; ++i)
            f->File(f->Left("f" + std::to_string(i)), "x", SyncFolders::kOld);
        auto job = f->AddJob([](TSyncTask& j) { j.SyncName = "Busy"; });
        auto main = MainWindow();
        TFSyncMain* w = SyncWindow(*main, 0);
        QVERIFY(Run(w, &TFSyncMain::BitBtn_AnalyzeClick));
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        hold.Arm(*w, *job, 2);
        w->BitBtn_SyncClick();
        QVERIFY(held.wait());
        QVERIFY(!main->close());
        QCOMPARE(NamesIn(f->jobs.TaskListPath()), QStringList{QStringLiteral("Busy")});
        QVERIFY(job->Cancelled.load());
        // The held worker sees the cancel at its next poll; the window goes with the run's end.
        QTRY_VERIFY_WITH_TIMEOUT(!main->isVisible(), 20000);
        QVERIFY(!w->IsBusy());
        QVERIFY(TMessageBox::Shown().isEmpty());
    }
};

QTEST_MAIN(DockedSyncWindowTest)
#include "DockedSyncWindowTest.moc"
