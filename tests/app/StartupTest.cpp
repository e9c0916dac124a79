// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up against a temporary program folder and the test's own settings.
#include <QtTest>

#include <QSettings>

#include "app/StartUnit.h"
#include "mainwindow/UQuillfenFom.h"
#include "widgets/ImageEx.h"
#include <QLabel>

#include "app/UStartup.h"
#include "common/PublicFunctionUnit.h"
#include "jobs/USyncTaskList.h"
#include "tests/app/MainWindowSteps.h"
#include "tests/common/FakePowerOff.h"
#include "update/UDM.h"
#include "widgets/UDialogs.h"
#include <csignal>

using namespace velmora;
using namespace velmora::test;

namespace {

// Drives the whole start-up inside the test process: a test stores settings or a job list first,
// builds TVelmoraStartup on the temporary folder, calls Run, and then looks at the main window,
// the recorded message boxes and the files on disk. The settings store, RegistryInfo, the update
// check hook and the message box record outlive a single test, so init resets them before each
// one. The job list is written back when the main window goes, so tests of the saved file first
// close the window or let the startup object leave its block.
QSettings Settings() {
    // QSettings can be neither copied nor moved; the unnamed object is built straight in the
    // caller, which C++17 guarantees for such a return.
    return QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
}

bool SplashShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TStartForm*>(w) && w->isVisible())
            return true;
    }
    return false;
}

// Writes a job list with jobs of these names into the folder.
void WriteJobList(const std::string& folder, const QStringList& names) {
    TSyncTaskList list(folder);
    for (const QString& name : names) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name.toStdString();
        job->SyncID = name.toStdString();
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = "/left";
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = "/right";
        job->AddToTaskList(list);
    }
    // In a helper, a failed QVERIFY records the failure but returns only from the helper; the
    // calling test goes on.
    QVERIFY(list.SaveTaskList());
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes by the file on disk, not by a list in memory. The folder must end in "/", as the file name
// is simply appended.
QStringList JobNames(const std::string& folder) {
    return JobNamesIn(folder + "tasklist.qf");
}

} // namespace

// QtTest runs init before and cleanup after each test function, and again for each data row, so
// the members hold the state of one run.
class StartupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    // Startups get its address; as a member it outlives the startup objects, which are locals of
    // the tests.
    test::FakePowerOff powerOff;
    std::string folder; // the program's folder, with its trailing "/"
    QList<bool> checks; // verbose flags of the update checks run
    QList<bool> splashDuringCheck;
    bool acceptUpdate = false;

private Q_SLOTS:
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        folder = tmp->path().toStdString() + "/";
        Settings().clear();
        RegistryInfo = TMyRegistryInfo{};
        checks.clear();
        splashDuringCheck.clear();
        acceptUpdate = false;
        // Stands in for the update check. acceptUpdate is read when the check runs, so a test can
        // still set it after init; the splash is looked at here because it is gone once Run
        // returns.
        TDM::SetCheckHookForTesting([this](bool verbose) {
            checks.append(verbose);
            splashDuringCheck.append(SplashShown());
            return acceptUpdate;
        });
        TMessageBox::ClearShown();
    }

    // The hook holds a pointer to this object, so it is taken away even after a failed test.
    void cleanup() { TDM::SetCheckHookForTesting({}); }

    void firstRunCreatesTheSettingsAndOpensWithoutJobs() {
        TVelmoraStartup startup(folder, &powerOff);
        startup.Run();
        auto* main = qobject_cast<TQuillfenFom*>(startup.MainWindow());
        QVERIFY(main);
        QVERIFY(main->isVisible());
        QVERIFY(ShownJobNames(*main).isEmpty());
        QVERIFY(!SplashShown());
        QVERIFY(TMessageBox::Shown().isEmpty());
        QVERIFY(checks.isEmpty());
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Velmora"));

        // init emptied the store, so the values found here were written by the start-up.
        QSettings settings = Settings();
        QCOMPARE(settings.value(QStringLiteral("CheckUpdate")).toInt(), 0);
        QVERIFY(settings.value(QStringLiteral("HelpURL")).toString().endsWith(QStringLiteral("/help/")));
        QVERIFY(!settings.value(QStringLiteral("HomePage")).toString().isEmpty());
        QCOMPARE(settings.value(QStringLiteral("len_up")).toInt(), 1);
        QCOMPARE(settings.value(QStringLiteral("len_down")).toInt(), 6);
    }

    void theMainWindowShowsTheJobsAndClosingWritesThemBack() {
        WriteJobList(folder, {QStringLiteral("Photos"), QStringLiteral("Work")});
        TVelmoraStartup startup(folder, &powerOff);
        startup.Run();
        auto* main = qobject_cast<TQuillfenFom*>(startup.MainWindow());
        QVERIFY(main);
        QCOMPARE(ShownJobNames(*main), (QStringList{QStringLiteral("Photos"), QStringLiteral("Work")}));
        QCOMPARE(startup.SyncTaskList().Count(), 2);

        // Closing the main window destroys it, which writes the list again.
        QVERIFY(QFile::remove(QString::fromStdString(folder + "tasklist.qf")));
        main->close();
        // QTRY_VERIFY keeps the event loop running until the window is gone, or fails after its
        // time limit; main must not be used from then on.
        QTRY_VERIFY(!startup.MainWindow());
        QCOMPARE(JobNames(folder), (QStringList{QStringLiteral("Photos"), QStringLiteral("Work")}));
    }

    void anInstalledCopyKeepsItsJobsInTheSettingsFolder() {
        // The settings' folder does not exist yet on a first run; a list beside the programs is
        // not the installed copy's.
        const std::string programs = folder + "lib/velmora/";
        // mkpath makes the programs' folder and its parents but not config/Velmora, which the
        // start-up has to create.
        QVERIFY(QDir().mkpath(QString::fromStdString(programs)));
        WriteJobList(programs, {QStringLiteral("Beside the programs")});
        TInstallationPaths paths;
        paths.Installed = true;
        paths.ProgramFolder = programs;
        paths.GuideFolder = folder + "share/velmora/";
        paths.JobListFolder = folder + "config/Velmora/";
        {
            TVelmoraStartup startup(paths);
            startup.Run();
            auto* main = qobject_cast<TQuillfenFom*>(startup.MainWindow());
            QVERIFY(main);
            QVERIFY(ShownJobNames(*main).isEmpty());
            // The job goes only into the list in memory; it reaches the file when the startup
            // object ends with this block.
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = "Added";
            job->AddToTaskList(startup.SyncTaskList());
        }
        QCOMPARE(JobNames(paths.JobListFolder), QStringList{QStringLiteral("Added")});
        QCOMPARE(JobNames(programs), QStringList{QStringLiteral("Beside the programs")});
        // Qt's permission flags use one hex digit each for owner, user, group and others, so
        // 0x0077 keeps the bits of the last two. A folder of mode 0700 gives 0x7700 and passes;
        // 0755 gives 0x7755, leaves 0x0055 and fails.
        QCOMPARE(QFileInfo(QString::fromStdString(paths.JobListFolder)).permissions() & 0x0077, 0);
    }

    void theQuietUpdateCheckRunsWhileTheSplashShows() {
        Settings().setValue(QStringLiteral("CheckUpdate"), 1);
        Settings().sync();
        TVelmoraStartup startup(folder, &powerOff);
        startup.Run();
        QCOMPARE(checks, QList<bool>{false});
        QCOMPARE(splashDuringCheck, QList<bool>{true});
        QVERIFY(!SplashShown());
    }

    void anAcceptedUpdateEndsTheProgramAfterTheStartUp() {
        WriteJobList(folder, {QStringLiteral("Photos")});
        Settings().setValue(QStringLiteral("CheckUpdate"), 1);
        Settings().sync();
        acceptUpdate = true;
        {
            TVelmoraStartup startup(folder, &powerOff);
            startup.Run();
            // The remaining steps still ran: the jobs are read and the main window is there.
            QVERIFY(startup.DM()->QuitRequested());
            QVERIFY(startup.MainWindow());
            QCOMPARE(startup.SyncTaskList().Count(), 1);
            // With the file removed while its jobs are in memory, a list found after the block
            // must have been written by the end of the run.
            QVERIFY(QFile::remove(QString::fromStdString(folder + "tasklist.qf")));
            // The event loop ends as soon as it starts.
            QCOMPARE(QApplication::exec(), 0);
        }
        // Ending the run destroys the main window, which writes the list back.
        QCOMPARE(JobNames(folder), QStringList{QStringLiteral("Photos")});
    }

    // A logout, a shutdown or Ctrl-C in the terminal closes the program as the close button
    // does: the job list is written.
    void closingSignalsCloseTheMainWindow_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void closingSignalsCloseTheMainWindow() {
        QFETCH(int, signalNumber);
        WriteJobList(folder, {QStringLiteral("Photos")});
        TVelmoraStartup startup(folder);
        startup.Run();
        QVERIFY(startup.MainWindow());
        QVERIFY(QFile::remove(QString::fromStdString(folder + "tasklist.qf")));
        // raise() delivers the signal to the test program itself. The default action of all three
        // signals would end the process, so reaching the next line also shows that the default no
        // longer applies.
        QVERIFY(::raise(signalNumber) == 0);
        QTRY_VERIFY(!startup.MainWindow());
        QCOMPARE(JobNames(folder), QStringList{QStringLiteral("Photos")});
    }

    void aProtectedJobListIsNotWrittenAndTheWindowSaysSo() {
        WriteJobList(folder, {QStringLiteral("Photos")});
        const QString path = QString::fromStdString(folder + "tasklist.qf");
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
        const QByteArray before = ReadBytes(path);
        {
            TVelmoraStartup startup(folder, &powerOff);
            startup.Run();
            QCOMPARE(startup.SyncTaskList().Count(), 1);
            // A change in memory, so that the list differs from the stored file when the startup
            // object ends.
            startup.SyncTaskList().MarkSyncTaskDeleted(0);
            // The message comes up while the block ends, so its answer has to be set before.
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
        }
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown()[0].caption, QStringLiteral("Velmora"));
        QCOMPARE(TMessageBox::Shown()[0].text,
                 QStringLiteral("The job list was not saved: \"tasklist.qf\" is read-only."));
        QCOMPARE(ReadBytes(path), before);
        QVERIFY(!(QFile::permissions(path) & QFileDevice::WriteOwner));
    }

    // A list that could not be read whole is told once, at the start, with the file, the job and
    // the reason; the run never writes over it, and each change says so.
    void aJobListNotReadWholeIsToldAndLeftAlone_data() {
        QTest::addColumn<QByteArray>("stored"); // "GOOD": a list of the jobs Photos, Work, Music
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("a size bound past 2047 MB")
            << QByteArray("GOOD")
            << QStringLiteral("could not be read whole: job 2 (\"Work\"): "
                              "\"Filter/ExcludeFilter/FileSizeMin\" is not a 32-bit whole number")
            << QStringList{QStringLiteral("Photos")};
        QTest::newRow("a document type")
            << QByteArray("<!DOCTYPE TaskList [<!ENTITY e \"x\">]><TaskList><Tast><SyncName>&e;</SyncName>"
                          "</Tast></TaskList>")
            << QStringLiteral(
                   "could not be read: not a job list: it has a document type declaration, which a "
                   "job list never has")
            << QStringList{};
    }

    void aJobListNotReadWholeIsToldAndLeftAlone() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, problem);
        QFETCH(QStringList, shown);
        const QString path = QString::fromStdString(folder + "tasklist.qf");
        // The data rows are built before init makes a folder, so this row only names its list; the
        // real one is written here.
        if (stored == "GOOD") {
            WriteJobList(folder, {QStringLiteral("Photos"), QStringLiteral("Work"), QStringLiteral("Music")});
            stored = ReadBytes(path);
            // The second job's bound as the editor once wrote it: 2048 MB.
            const QByteArray bound("<FileSizeMin>-1</FileSizeMin>");
            // The search goes from the job's name to its ExcludeFilter and then to the bound in
            // it. Looking for the bound from the start of the text could change an earlier job's
            // instead.
            const qsizetype second =
                stored.indexOf("<ExcludeFilter>", stored.indexOf("<SyncName>Work</SyncName>"));
            // 2048 * 1024 * 1024 is 2147483648, one more than the largest 32-bit signed number,
            // 2147483647.
            stored.replace(stored.indexOf(bound, second), bound.size(),
                           "<FileSizeMin>2147483648</FileSizeMin>");
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
        file.close();
        {
            TVelmoraStartup startup(folder, &powerOff);
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
            startup.Run();
            auto* main = qobject_cast<TQuillfenFom*>(startup.MainWindow());
            QVERIFY(main);
            // Jobs before the unreadable one are kept: Photos is shown, while Work and Music,
            // which follows it, are not.
            QCOMPARE(ShownJobNames(*main), shown);
            QCOMPARE(TMessageBox::Shown().size(), 1);
            QCOMPARE(TMessageBox::Shown()[0].caption, QStringLiteral("Velmora"));
            QCOMPARE(TMessageBox::Shown()[0].icon, QMessageBox::Warning);
            // One arg() call with both values fills %1 and %2 in a single pass, so a percent sign
            // in the path is not taken for a place marker.
            QCOMPARE(
                TMessageBox::Shown()[0].text,
                QStringLiteral("The job list \"%1\" %2.\n\nVelmora does not write over the file in this run, "
                               "so changes made now are not kept. Mend or replace the file, then start "
                               "Velmora again.")
                    .arg(path, problem));
            QVERIFY(startup.SyncTaskList().StoredListHeld());
            // The added job makes the list in memory differ from the file, which must still keep
            // its bytes when the run ends.
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = "Added";
            job->AddToTaskList(startup.SyncTaskList());
        }
        QCOMPARE(TMessageBox::Shown().size(), 1); // closing says nothing more
        QCOMPARE(ReadBytes(path), stored);
    }

    void aHandSetSettingIsKept() {
        // A first run stores 1 here, so 10 can only come from this line.
        Settings().setValue(QStringLiteral("len_up"), 10);
        Settings().sync();
        TVelmoraStartup startup(folder, &powerOff);
        startup.Run();
        QCOMPARE(RegistryInfo.len_up, 10);
        QCOMPARE(Settings().value(QStringLiteral("len_up")).toInt(), 10);
        QVERIFY(checks.isEmpty());
    }
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
