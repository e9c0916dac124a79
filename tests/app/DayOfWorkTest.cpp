// SPDX-License-Identifier: GPL-3.0-or-later
// A user's day with the real program, offscreen: start, add a job in the editor, analyse, change
// the plan, synchronise, restore a previous version, export and import the job list, add a
// schedule (into a crontab held in memory), check for an update against a server on 127.0.0.1,
// and start again, where the job marked to run at start is analysed by itself.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include <filesystem>

#include "app/UStartup.h"
#include "common/PublicFunctionUnit.h"
#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "scheduling/ScheduleManagerUnit.h"
#include "scheduling/ScheduleTaskUnit.h"
#include "scheduling/UOptionFrm.h"
#include "syncwindow/UItemCommands.h"
#include "syncwindow/UResultTreeModel.h"
#include "tests/app/MainWindowSteps.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "tests/update/ScriptedHttpServer.h"
#include "tests/update/UpdateTestFiles.h"
#include "update/UDM.h"
#include "updatecore/UUpdateCrypto.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The user's crontab, in memory: the real one is never touched.
class TMemoryCrontab : public ICrontab {
public:
    // Returns what was last written, so a schedule added by the program is seen by its next read.
    TResult<std::string> Read() override { return table; }
    TStatus Write(const std::string& text) override {
        table = text;
        return {};
    }
    std::string table;
};

} // namespace

// One long test over one temporary tree: "program" holds the program's own files, "L" and "R" the
// two folders of the job. The members outlive both program starts, so the second start finds the
// files, settings and crontab the first one left.
class DayOfWorkTest : public QObject {
    Q_OBJECT

    TTempTree tree{"day"};
    FakePowerOff powerOff;
    // Shared with the schedule backend, so the test can look straight into the table the program
    // wrote.
    std::shared_ptr<TMemoryCrontab> crontab = std::make_shared<TMemoryCrontab>();
    TScriptedHttpServer http;
    update::TKeyPair key;

    // Ends in a slash, as file names are simply added to it.
    std::string Program() const { return tree.Path("program/"); }
    // Without an argument this is the folder with its trailing slash, which the folder choosers
    // below cut off.
    std::string Left(const std::string& rel = "") const { return tree.Path("L/" + rel); }
    std::string Right(const std::string& rel = "") const { return tree.Path("R/" + rel); }

    // Null when there is no main window or it is of another class, so callers check it before use.
    static TQuillfenFom* Main(const TVelmoraStartup& startup) {
        return qobject_cast<TQuillfenFom*>(startup.MainWindow());
    }
    // Publishes version `version` of an empty release, signed with the test's key.
    void Publish(const QString& version) {
        // The signature is made over the very bytes that are served. Any change to this text must
        // come before both Serve calls, or the two no longer match.
        const QByteArray ini = "[Version]\nVer=" + version.toUtf8() + "\n[HTTP]\n";
        http.Serve(QStringLiteral("Update.ini"), ini);
        http.Serve(QStringLiteral("Update.ini.sig"),
                   QByteArray::fromStdString(*update::SignDetached(ini.toStdString(), key.secretKey)));
    }

private Q_SLOTS:
    void initTestCase() {
        key = update::MakeKeyPair();
        // Publish signs with the secret half of this pair, so the public half has to be in place
        // before the first update check.
        update::SetTrustedUpdateKeyForTesting(key.publicKey);
        SetScheduleBackend({crontab, QString::fromStdString(Program()) + QStringLiteral("Velmora"),
                            QString::fromStdString(tree.Path("run/velmora-session"))});
        // A fixed clock keeps the schedule made below from depending on when the test runs.
        SetScheduleClockForTesting([] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0, 0)); });
        tree.Folder("program");
        tree.Folder("L");
        tree.Folder("R");
        // Cleared first so that nothing from an earlier run counts. The version set here equals
        // the first one published, which makes the first check find nothing newer.
        Settings().clear();
        Settings().setValue(QStringLiteral("UpdateFolderAddress"), http.FolderAddress());
        Settings().setValue(QStringLiteral("Version"), QStringLiteral("3.1.125"));
        Settings().sync();
        TMessageBox::ClearShown();
    }
    void cleanupTestCase() {
        // These hooks are static and outlast the test object, while some of the functions set in
        // them capture it or a local variable. Emptying them here also covers a test that stopped
        // early at a failed check.
        SetScheduleClockForTesting({});
        TCreatTaskForm::SetFolderChooserForTesting({});
        TOptionFrm::SetRunnerForTesting({});
        TOptionFrm::SetScheduleEditorRunnerForTesting({});
    }

    void aDayOfWork() {
        // Both files start with the old time, so that the a.txt written later with kNew counts as
        // the newer one.
        SyncFolders::File(Left("a.txt"), "a one", SyncFolders::kOld);
        SyncFolders::File(Left("b.txt"), "b", SyncFolders::kOld);
        const std::string taskList = Program() + "tasklist.qf";
        {
            // Held in a block of its own: the first program is destroyed at the closing brace,
            // before the job list is read from disk and the second program starts.
            auto startup = std::make_unique<TVelmoraStartup>(Program(), &powerOff);
            startup->Run();
            TQuillfenFom* main = Main(*startup);
            QVERIFY(main && main->isVisible());
            QVERIFY(ShownJobNames(*main).isEmpty());

            // Add a job in the editor: its name, both folders through Browse, previous versions
            // kept, and analysed at start.
            TCreatTaskForm::SetFolderChooserForTesting([this](QWidget*, TFolderSource& side) {
                side.DeviceType = 1;
                // Left() is ".../L/", so an empty side gets ".../L"; a side that already has a
                // folder keeps it.
                side.FolerAllName =
                    side.FolerAllName.empty() ? Left().substr(0, Left().size() - 1) : side.FolerAllName;
                return true;
            });
            Trigger(*main, "addnewjob1");
            auto* editor = main->findChild<TCreatTaskForm*>();
            QVERIFY(editor && editor->isVisible());
            auto* name = editor->findChild<QLineEdit*>(QStringLiteral("edit_taskname"));
            QTest::keyClicks(name, QStringLiteral("Papers"));
            QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("lbrowseButton")), Qt::LeftButton);
            // Replaces the chooser before the right side's button is clicked, since the first one
            // would put the left folder into any empty side.
            TCreatTaskForm::SetFolderChooserForTesting([this](QWidget*, TFolderSource& side) {
                side.DeviceType = 1;
                side.FolerAllName = Right().substr(0, Right().size() - 1);
                return true;
            });
            QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("RFolderImage")), Qt::LeftButton);
            editor->findChild<QCheckBox*>(QStringLiteral("cb_savepv"))->setChecked(true);
            editor->findChild<QCheckBox*>(QStringLiteral("cb_anaitstart"))->setChecked(true);
            QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("OkButton")), Qt::LeftButton);
            QTRY_COMPARE(ShownJobNames(*main), QStringList{QStringLiteral("Papers")});
            TFSyncMain* w = SyncWindow(*main, 0);
            QVERIFY(w && w->isVisible());
            // A job just made is analysed at once when it asks for it at start: let that end.
            if (w->IsBusy()) {
                // The spy is set up before events are handled again, so that the end of the run is
                // counted.
                QSignalSpy ended(w, &TFSyncMain::RunEnded);
                QVERIFY(WaitRuns(ended, 1));
            }

            // Analyse, leave b.txt out of the plan, synchronise.
            QVERIFY(Run(w, &TFSyncMain::BitBtn_AnalyzeClick));
            // The command works on the selected row, and there are rows to select only after the
            // analysis. b.txt exists on the left alone, so with its copy turned off it must still
            // be missing on the right after the run.
            Select(w, QStringLiteral("b.txt"));
            Trigger(*main, "Donotcopy1");
            QVERIFY(Run(w, &TFSyncMain::BitBtn_SyncClick));
            QCOMPARE(SyncFolders::Read(Right("a.txt")), std::string("a one"));
            QVERIFY(!std::filesystem::exists(Right("b.txt")));

            // A newer a.txt replaces the right one; the item menu restores the previous version.
            SyncFolders::File(Left("a.txt"), "a two", SyncFolders::kNew);
            // The plan must be made again to see the new a.txt. The run that follows overwrites "a
            // one" on the right, and that text survives only because the job keeps previous
            // versions.
            QVERIFY(Run(w, &TFSyncMain::BitBtn_AnalyzeClick));
            QVERIFY(Run(w, &TFSyncMain::BitBtn_SyncClick));
            QCOMPARE(SyncFolders::Read(Right("a.txt")), std::string("a two"));
            Select(w, QStringLiteral("a.txt"));
            TItemCommands& commands = w->ItemCommands();
            // The entries are prepared after the selection, as whether a restore is possible
            // depends on the row.
            QVERIFY(commands.Prepare());
            QVERIFY(commands.Entry(EntryRestoreRight)->isEnabled());
            // The answer is set beforehand because the question comes up inside trigger(), which
            // leaves no chance to click. The file is then read at once, without waiting.
            TMessageBox::SetNextAnswer(QMessageBox::Yes);
            commands.Entry(EntryRestoreRight)->trigger();
            QCOMPARE(SyncFolders::Read(Right("a.txt")), std::string("a one"));

            // Export the list, then import one with a second job.
            const QString exported = QString::fromStdString(tree.Path("exported.qf"));
            TFileDialog::SetNextFileName(exported);
            Trigger(*main, "ExportTaskList1");
            QCOMPARE(JobNamesIn(exported.toStdString()), QStringList{QStringLiteral("Papers")});
            {
                // A second list object, filled from the exported file, stands apart from the one
                // the running program holds.
                TSyncTaskList other(tree.Path("program/"));
                QVERIFY(other.LoadTaskList(exported.toStdString()));
                auto second = std::make_shared<TSyncTask>();
                second->SyncName = "Letters";
                second->SyncID = "Letters";
                // Letters gets the same two folders as Papers. The last check of the test rests on
                // this: an analysis of Letters would find the same files.
                second->LFolder = other.GetSyncTask(0)->LFolder;
                second->RFolder = other.GetSyncTask(0)->RFolder;
                second->AddToTaskList(other);
                QVERIFY(other.ExportTaskList(tree.Path("import.qf")));
            }
            TFileDialog::SetNextFileName(QString::fromStdString(tree.Path("import.qf")));
            Trigger(*main, "ImportTaskList1");
            // The imported file holds Papers as well as Letters, so this also shows that Papers is
            // not listed twice.
            QCOMPARE(ShownJobNames(*main),
                     (QStringList{QStringLiteral("Papers"), QStringLiteral("Letters")}));
            // Read from disk while the program still runs: the import is saved at once, not just
            // at the end.
            QCOMPARE(JobNamesIn(taskList),
                     (QStringList{QStringLiteral("Papers"), QStringLiteral("Letters")}));

            // The options: a daily schedule, whose editor names the job it will run; then an
            // update check the user asked for, which answers.
            Publish(QStringLiteral("3.1.125"));
            QString scheduleWords;
            TOptionFrm::SetScheduleEditorRunnerForTesting([&scheduleWords](TScheduleManagerForm& schedule) {
                schedule.show();
                // Read while the editor is open; the text is compared after the options have
                // closed.
                scheduleWords = schedule.StartJobsWords();
                QTest::mouseClick(schedule.findChild<TImageEx*>(QStringLiteral("OkButton")), Qt::LeftButton);
            });
            // Runs in place of the options dialog, inside the Trigger call below. The schedule is
            // added on one page, then the other page is selected for the update check.
            TOptionFrm::SetRunnerForTesting([&](TOptionFrm& options) {
                options.show();
                QTest::mouseClick(options.findChild<TImageEx*>(QStringLiteral("select2Button")),
                                  Qt::LeftButton);
                QTest::mouseClick(options.findChild<TImageEx*>(QStringLiteral("AddScheduleBtn")),
                                  Qt::LeftButton);
                QTest::mouseClick(options.findChild<TImageEx*>(QStringLiteral("select1Button")),
                                  Qt::LeftButton);
                // Spy and answer both come before the click, so neither a quick reply from the
                // local server nor its message box is missed.
                QSignalSpy checked(startup->DM(), &TDM::CheckFinished);
                TMessageBox::SetNextAnswer(QMessageBox::Ok);
                QTest::mouseClick(options.findChild<TImageEx*>(QStringLiteral("CheckUpdateBtn")),
                                  Qt::LeftButton);
                // A failure here leaves only this function; the test itself goes on to the checks
                // after Trigger.
                QVERIFY(checked.wait(15000));
            });
            // Emptied so that the count below covers this visit to the options alone: exactly one
            // box, the update answer, and none from adding the schedule.
            TMessageBox::ClearShown();
            Trigger(*main, "Log1");
            TOptionFrm::SetRunnerForTesting({});
            QCOMPARE(scheduleWords, StartJobsText({{QStringLiteral("Papers"), false}}));
            QVERIFY2(crontab->table.find("-Scan") != std::string::npos, crontab->table.c_str());
            QCOMPARE(TMessageBox::Shown().size(), 1);
            QVERIFY(TMessageBox::Shown().first().text.startsWith(QString::fromUtf8(kNoUpdateMessage)));

            // A later release is offered; No keeps the program running.
            Publish(QStringLiteral("3.2.0"));
            TMessageBox::SetNextAnswer(QMessageBox::No);
            // A new runner that only checks for updates; the earlier one would add a second
            // schedule.
            TOptionFrm::SetRunnerForTesting([&](TOptionFrm& options) {
                options.show();
                QSignalSpy checked(startup->DM(), &TDM::CheckFinished);
                QTest::mouseClick(options.findChild<TImageEx*>(QStringLiteral("CheckUpdateBtn")),
                                  Qt::LeftButton);
                QVERIFY(checked.wait(15000));
            });
            Trigger(*main, "Log1");
            TOptionFrm::SetRunnerForTesting({});
            // The list was not cleared after the first check, so the question is the last box and
            // not the only one.
            QCOMPARE(TMessageBox::Shown().last().text, QString::fromUtf8(kUpdateQuestion));
            QVERIFY(!startup->DM()->QuitRequested());
            QVERIFY(main->isVisible());
        }
        // The run is over: the list on disk holds the day's jobs.
        QCOMPARE(JobNamesIn(taskList), (QStringList{QStringLiteral("Papers"), QStringLiteral("Letters")}));

        // Start again: the jobs are back, and the one marked to run at start is analysed.
        SyncFolders::File(Left("c.txt"), "c", SyncFolders::kNew);
        // Same program folder, so the jobs come from the list on disk. c.txt is written before
        // this start so that the analysis at start can find it.
        TVelmoraStartup again(Program(), &powerOff);
        again.Run();
        TQuillfenFom* main = Main(again);
        QVERIFY(main);
        QCOMPARE(ShownJobNames(*main), (QStringList{QStringLiteral("Papers"), QStringLiteral("Letters")}));
        TFSyncMain* papers = SyncWindow(*main, 0);
        // No analysis is asked for here, and c.txt is newer than every earlier run, so its row can
        // only come from the analysis the program began by itself.
        QTRY_VERIFY_WITH_TIMEOUT(FindItem(*papers->ResultModel(), {}, QStringLiteral("c.txt")).isValid(),
                                 20000);
        QTRY_VERIFY(!papers->IsBusy());
        // Letters was never marked to run at start. As it shares its folders with Papers, a c.txt
        // row here would mean that it was analysed too.
        QVERIFY(!FindItem(*SyncWindow(*main, 1)->ResultModel(), {}, QStringLiteral("c.txt")).isValid());
    }
};

QTEST_MAIN(DayOfWorkTest)
#include "DayOfWorkTest.moc"
