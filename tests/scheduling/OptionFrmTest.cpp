// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog over temp XDG folders and a fake crontab program: the autostart entry, the
// settings written only by Apply, the update check, and the Scheduling page's Add, Remove and
// Clear All.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QTimeEdit>
#include <QTreeWidget>

#include "FakeCrontab.h"
#include "common/PublicFunctionUnit.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "scheduling/ScheduleManagerUnit.h"
#include "scheduling/ScheduleTaskUnit.h"
#include "scheduling/UAutostartEntry.h"
#include "scheduling/UCronSchedules.h"
#include "scheduling/UOptionFrm.h"
#include "tests/common/HoverPictures.h"
#include "tests/common/TempTree.h"
#include "update/UDM.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using test::FakeCrontab;

namespace {
// Drives the options dialog as a user would, with clicks on widgets found by object name, and then
// reads the results from outside it. Before each test, init lays out a new temp tree, a fake
// crontab, an empty settings store and a fixed clock. Most tests then prepare files, open a
// Dialog, click, and compare the autostart entry, the store, the crontab table or the messages
// recorded by TMessageBox. Preparation comes before the Dialog because the form is already open
// when its constructor returns. An answer to a message is queued before the click that brings the
// message up.
QString L(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

// Qt runs each private slot as a test, with init before and cleanup after it; a slot named with
// `_data` supplies the rows for the slot of the same name. The members are set anew by init, so no
// test depends on what another left in them.
class OptionFrmTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TTempTree> tmp;
    std::unique_ptr<FakeCrontab> fake;
    // `exe` is the path the backend is told is this program, and UseProgram creates no file there.
    // `entry` is the autostart file.
    QString exe;
    QString entry;

    // Replaces the whole schedule backend, so `fake` and `tmp` must exist already. A test may call
    // it again to pose as a program at another path while keeping the same crontab.
    void UseProgram(const QString& program) {
        exe = program;
        SetScheduleBackend({std::make_shared<TCrontabProgram>(fake->Program()), exe,
                            Path(QStringLiteral("run/velmora-session"))});
    }
    QString Path(const QString& relative) const {
        return QString::fromStdString(tmp->Path(relative.toStdString()));
    }
    void WriteEntry(const std::string& text) const { test::TTempTree::Write(entry.toStdString(), text); }
    // `extra` lands inside the [Desktop Entry] group after the Exec line and must bring its own
    // line end.
    static std::string EntryFor(const QString& program, const char* extra = "") {
        return "[Desktop Entry]\nType=Application\nName=Velmora\nExec=" +
               DesktopExecValue(program.toStdString()) + "\n" + extra;
    }
    // An entry that cannot be opened gives an empty string, so a missing file and an empty one
    // compare equal here.
    QString ReadEntry() const {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // open() returns at once, so the test goes on while the dialog is showing. Get returns null
    // when no child has that name and type; Click and the other helpers use the result unchecked,
    // so their names must exist.
    struct Dialog {
        TOptionFrm form{nullptr};
        explicit Dialog(TDM* dm = nullptr) : form(dm) { form.open(); }
        template <class T> T* Get(const char* name) { return form.findChild<T*>(QString::fromLatin1(name)); }
        void Click(const char* name) { QTest::mouseClick(Get<TImageEx>(name), Qt::LeftButton); }
        QCheckBox* ChkRun() { return Get<QCheckBox>("ChkRun"); }
        QTreeWidget* List() { return Get<QTreeWidget>("ScheduleListView"); }
        // The columns are name, kind of schedule and time. `i` must be a valid index, as
        // topLevelItem gives null outside the list.
        QStringList Row(int i) {
            QTreeWidgetItem* row = List()->topLevelItem(i);
            return {row->text(0), row->text(1), row->text(2)};
        }
        QStringList Names() {
            QStringList names;
            for (int i = 0; i < List()->topLevelItemCount(); ++i)
                names.append(List()->topLevelItem(i)->text(0));
            return names;
        }
    };

    // Adds a schedule through the editor as a user would fill it.
    static void AddThroughEditor(Dialog& d, std::function<void(TScheduleManagerForm&)> fill) {
        // The runner is called during the click on Add below and receives the editor the form has
        // made. It must therefore be set before that click, and it does the whole visit: show,
        // fill, OK. Callers switch to the Scheduling page first, where the Add button is visible.
        TOptionFrm::SetScheduleEditorRunnerForTesting([fill](TScheduleManagerForm& editor) {
            editor.show();
            fill(editor);
            QTest::mouseClick(editor.findChild<TImageEx*>(QStringLiteral("OkButton")), Qt::LeftButton);
        });
        d.Click("AddScheduleBtn");
        // An empty runner drops `fill`, so a later Add does not repeat this test's input.
        TOptionFrm::SetScheduleEditorRunnerForTesting({});
    }

private Q_SLOTS:
    // The locale is fixed because the expected texts hold times such as "9:45:00 AM".
    void init() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        tmp = std::make_unique<test::TTempTree>("options");
        tmp->Folder("crontab");
        tmp->Folder("run");
        fake = std::make_unique<FakeCrontab>(Path(QStringLiteral("crontab")).toStdString());
        // The blank in the folder name makes the tests that use this path go through the quoting
        // of the Exec value as well.
        UseProgram(Path(QStringLiteral("my apps/Velmora")));
        entry = QString::fromStdString(AutostartEntryPath());
        // The check stands before the remove: an entry path outside the config folder ends init
        // here, before any file is deleted.
        QVERIFY(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QFile::remove(entry);
        // The store is kept on disk between tests. sync() writes the clearing out, so that a store
        // opened later starts empty.
        auto store = OpenSettingsStore();
        store->clear();
        store->sync();
        // This global outlives a dialog; without the reset, CheckUpdate set by one test would show
        // in the next.
        RegistryInfo = TMyRegistryInfo{};
        TMessageBox::ClearShown();
        // The clock stands still, so new schedules get predictable names: this moment becomes
        // "12-16-2026_143005".
        SetScheduleClockForTesting([] { return QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5)); });
    }
    // Runs after a failed test too. The check hook may hold a reference to a test's local list, so
    // it must not outlive that test.
    void cleanup() {
        SetScheduleClockForTesting({});
        TDM::SetCheckHookForTesting({});
    }

    // The box is checked only for an active entry whose Exec is exactly this program. The same
    // path in capitals is another file, Hidden=true makes an entry count as deleted, and an Exec
    // line in another group is not the one that starts the program.
    void chkRunShowsWhetherTheEntryStartsThisProgram_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("checked");
        QTest::newRow("no entry") << L("none") << false;
        QTest::newRow("exact path") << L("exact") << true;
        QTest::newRow("another path") << L("other") << false;
        QTest::newRow("another case") << L("case") << false;
        QTest::newRow("hidden") << L("hidden") << false;
        QTest::newRow("with an argument") << L("argument") << false;
        QTest::newRow("in another group") << L("group") << false;
    }

    void chkRunShowsWhetherTheEntryStartsThisProgram() {
        QFETCH(QString, kind);
        QFETCH(bool, checked);
        const std::string here = DesktopExecValue(exe.toStdString());
        // "none" matches no branch, so the entry removed by init stays missing.
        if (kind == L("exact"))
            WriteEntry(EntryFor(exe));
        else if (kind == L("other"))
            WriteEntry(EntryFor(Path(QStringLiteral("other/Velmora"))));
        else if (kind == L("case"))
            WriteEntry(EntryFor(exe.toUpper()));
        else if (kind == L("hidden"))
            WriteEntry(EntryFor(exe, "Hidden=true\n"));
        else if (kind == L("argument"))
            WriteEntry("[Desktop Entry]\nExec=" + here + " -x\n");
        else if (kind == L("group"))
            WriteEntry("[Desktop Action x]\nExec=" + here + "\n");
        Dialog d;
        QCOMPARE(d.ChkRun()->isChecked(), checked);
    }

    // These folder names hold characters with a meaning of their own in an Exec value, so each
    // must be escaped on writing and restored on reading.
    void applyWritesAnEntryThatReadsBack_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("blank") << L("my apps");
        QTest::newRow("dollar") << L("$HOME x");
        QTest::newRow("percent") << L("100% sure");
        QTest::newRow("quote backslash backquote") << L("a\"b\\c`d");
    }

    void applyWritesAnEntryThatReadsBack() {
        QFETCH(QString, folder);
        UseProgram(Path(folder + QStringLiteral("/Velmora")));
        // An entry for another program leaves the box unchecked at first and gives Apply an
        // existing file to replace.
        WriteEntry(EntryFor(Path(QStringLiteral("other/Velmora"))));
        Dialog d;
        QVERIFY(!d.ChkRun()->isChecked());
        d.ChkRun()->setChecked(true);
        d.Click("ApplyBtn");
        QVERIFY(!d.form.isVisible());
        QVERIFY(TMessageBox::Shown().isEmpty());
        // The file is read back twice: by the function that judges an entry, and below by a second
        // dialog, whose box must come up checked.
        QVERIFY(AutostartStartsProgram(entry.toStdString(), exe.toStdString()));
        Dialog again;
        QVERIFY(again.ChkRun()->isChecked());
    }

    void theExecLineFollowsTheDesktopEntryRules() {
        // Two layers of escaping add up. Quoting puts a backslash before `$`, the double quote,
        // the backquote and the backslash; then every backslash is doubled for the string value.
        // So `$` becomes `\\$` and one backslash becomes four. A percent sign is doubled instead,
        // as a single one starts a field code, and the blank needs only the outer quotes.
        QCOMPARE(QString::fromStdString(DesktopExecValue("/a b/$x%/V\"w`\\")),
                 QStringLiteral("\"/a b/\\\\$x%%/V\\\\\"w\\\\`\\\\\\\\\""));
    }

    void uncheckingRemovesTheEntry() {
        WriteEntry(EntryFor(exe));
        Dialog d;
        QVERIFY(d.ChkRun()->isChecked());
        d.ChkRun()->setChecked(false);
        d.Click("ImageEx1"); // the picture under Apply acts as Apply
        // Unchecking deletes the file itself; it does not leave a hidden entry behind.
        QVERIFY(!QFile::exists(entry));
    }

    void applyWritesTheUpdateSetting() {
        Dialog d;
        QVERIFY(!d.Get<QCheckBox>("cbCheckUpdate")->isChecked());
        d.Get<QCheckBox>("cbCheckUpdate")->setChecked(true);
        d.Click("ApplyBtn");
        // Apply must reach both places: the global that the running program uses, and the store,
        // where the value is kept as the number 1.
        QVERIFY(RegistryInfo.CheckUpdate);
        QCOMPARE(OpenSettingsStore()->value(QStringLiteral("CheckUpdate")).toInt(), 1);
        Dialog again;
        QVERIFY(again.Get<QCheckBox>("cbCheckUpdate")->isChecked());
    }

    // Both boxes are changed before closing, so a write of either would show. The store must not
    // even hold the key, which is stricter than finding it off.
    void theClosePictureWritesNothing() {
        WriteEntry(EntryFor(exe));
        const QString before = ReadEntry();
        Dialog d;
        d.ChkRun()->setChecked(false);
        d.Get<QCheckBox>("cbCheckUpdate")->setChecked(true);
        d.Click("SMCLoseBtn");
        QVERIFY(!d.form.isVisible());
        QCOMPARE(ReadEntry(), before);
        QVERIFY(!OpenSettingsStore()->contains(QStringLiteral("CheckUpdate")));
        QVERIFY(!RegistryInfo.CheckUpdate);
    }

    // Each row blocks one of the two folders Apply writes to and names the start of the message
    // that must follow.
    void failedWritesAreReported_data() {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("message");
        QTest::newRow("autostart entry") << L("/autostart") << L("The start at login could not be changed");
        QTest::newRow("settings") << L("/Velmora") << L("The settings could not be written");
    }

    void failedWritesAreReported() {
        QFETCH(QString, blocked);
        QFETCH(QString, message);
        // A file where the folder should be.
        const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + blocked;
        // The folder has to go first, as a file cannot be created under the name of an existing
        // folder.
        QDir(path).removeRecursively();
        {
            // Opening for writing creates the empty file, and the end of the block closes it
            // before the dialog needs the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Dialog d;
        d.ChkRun()->setChecked(true);
        d.Get<QCheckBox>("cbCheckUpdate")->setChecked(true);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        d.Click("ApplyBtn");
        // The blocking file is removed before the checks, because a failed QCOMPARE leaves the
        // function at once and the file would then disturb later tests.
        QFile::remove(path);
        // Both settings were changed but only one write was blocked, so exactly one message is
        // due.
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY2(TMessageBox::Shown()[0].text.startsWith(message), qPrintable(TMessageBox::Shown()[0].text));
    }

    // A missing or blank stored version falls back to the built-in one; a stored version is shown
    // without its outer blanks, so " 3.2.0 " gives "3.2.0".
    void versionLabel_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << QVariant() << L("Version: 3.1.125");
        QTest::newRow("blank") << QVariant(L("  ")) << L("Version: 3.1.125");
        QTest::newRow("set") << QVariant(L(" 3.2.0 ")) << L("Version: 3.2.0");
    }

    void versionLabel() {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // The invalid QVariant of the "missing" row writes no key at all, unlike the blank row.
        if (stored.isValid())
            OpenSettingsStore()->setValue(QStringLiteral("Version"), stored);
        Dialog d;
        QCOMPARE(d.Get<QLabel>("LabelVer")->text(), shown);
    }

    // The user asked: the check answers whatever it finds (only the start-up's check is quiet).
    void checkUpdateAlwaysAnswers() {
        QList<bool> asked;
        // The hook receives the check's `verbose` argument. The list must end as one `true`: asked
        // once, and not quietly.
        TDM::SetCheckHookForTesting([&asked](bool verbose) {
            asked.append(verbose);
            return false;
        });
        // Declared before the dialog, so it is destroyed after the form that holds its pointer.
        TDM dm(tmp->Root() + "/");
        Dialog d(&dm);
        d.Click("CheckUpdateBtn");
        QCOMPARE(asked, QList<bool>{true});
    }

    // The schedule editor opened from Add names the jobs the schedule will run.
    void theScheduleEditorNamesTheJobsThatRunAtStart() {
        TSyncTaskList jobs(tmp->Root() + "/");
        // The numbers are the analyse and synchronise marks. Photos has both and is expected with
        // `true`, Work only analyses and is expected with `false`. Mail has the synchronise mark
        // alone and must be left out: the analyse mark decides whether a job runs at start.
        for (const auto& [name, analyse, sync] :
             {std::tuple{"Photos", 1, 1}, std::tuple{"Mail", 0, 1}, std::tuple{"Work", 1, 0}}) {
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = name;
            job->StartAnalyze = analyse;
            job->StartSync = sync;
            job->AddToTaskList(jobs);
        }
        // Built directly, since Dialog does not pass a job list.
        TOptionFrm form(nullptr, nullptr, &jobs);
        form.open();
        QString words;
        // This runner only reads the words and does not press OK.
        TOptionFrm::SetScheduleEditorRunnerForTesting(
            [&words](TScheduleManagerForm& editor) { words = editor.StartJobsWords(); });
        QTest::mouseClick(form.findChild<TImageEx*>(QStringLiteral("select2Button")), Qt::LeftButton);
        QTest::mouseClick(form.findChild<TImageEx*>(QStringLiteral("AddScheduleBtn")), Qt::LeftButton);
        TOptionFrm::SetScheduleEditorRunnerForTesting({});
        QCOMPARE(words, StartJobsText({{QStringLiteral("Photos"), true}, {QStringLiteral("Work"), false}}));
    }

    void pagesShowTheirButtons() {
        Dialog d;
        QVERIFY(d.Get<TImageEx>("ApplyBtn")->isVisible());
        QVERIFY(!d.Get<TImageEx>("AddScheduleBtn")->isVisible());
        d.Click("select2Button");
        QVERIFY(!d.Get<TImageEx>("ApplyBtn")->isVisible());
        // ImageEx1 is visible here as well, while ApplyBtn itself is hidden.
        for (const char* b : {"AddScheduleBtn", "RemoveScheduleBtn", "ClearAllBtn", "ImageEx1"})
            QVERIFY2(d.Get<TImageEx>(b)->isVisible(), b);
        // A click on the caption reaches the page button.
        QTest::mouseClick(d.Get<QLabel>("Label1"), Qt::LeftButton);
        QVERIFY(d.Get<TImageEx>("ApplyBtn")->isVisible());
    }

    void addWeeklyCreatesANamedItemAndListsIt() {
        // A line from another program, which must still stand first and unchanged after the add.
        const std::string foreign = "0 5 * * 1 /usr/bin/backup --all\n";
        fake->SetTable(foreign);
        Dialog d;
        d.Click("select2Button");
        QCOMPARE(d.List()->topLevelItemCount(), 0);
        AddThroughEditor(d, [](TScheduleManagerForm& editor) {
            // The kind is chosen first, as changing it resets the days and the time. Weekly starts
            // with Monday checked, so Monday is cleared by hand.
            editor.findChild<QComboBox*>(QStringLiteral("comScheduleTask"))->setCurrentIndex(1);
            editor.findChild<QCheckBox*>(QStringLiteral("CheckBoxMon"))->setChecked(false);
            editor.findChild<QCheckBox*>(QStringLiteral("CheckBoxTue"))->setChecked(true);
            editor.findChild<QCheckBox*>(QStringLiteral("CheckBoxThu"))->setChecked(true);
            editor.findChild<QTimeEdit*>(QStringLiteral("dtpStartTime"))->setTime(QTime(9, 45, 30));
        });
        QCOMPARE(d.List()->topLevelItemCount(), 1);
        // The name comes from the clock, as month-day-year_time. The 30 seconds set in the editor
        // are gone, since a crontab line has no field for seconds.
        QCOMPARE(d.Row(0), (QStringList{L("12-16-2026_143005"), L("Weekly"), L("9:45:00 AM")}));
        QVERIFY(!d.List()->topLevelItem(0)->icon(0).isNull());
        const std::string table = fake->Table();
        QVERIFY(table.starts_with(foreign));
        // Cron counts weekdays from Sunday as 0, so Tuesday and Thursday are 2 and 4. The days
        // mask sets the bits of the same numbers: 4 + 16 = 20, which is 0x14.
        QVERIFY2(table.find("45 9 * * 2,4 ") != std::string::npos, table.c_str());
        QVERIFY(table.find(" days=0x14 ") != std::string::npos);

        // The same second again: a distinct name.
        AddThroughEditor(d, [](TScheduleManagerForm&) {});
        QCOMPARE(d.Names(), (QStringList{L("12-16-2026_143005"), L("12-16-2026_143005_2")}));
        QCOMPARE(d.Row(1)[1], L("Daily"));
    }

    void aFailedAddShowsItsMessageAndWritesNothing() {
        fake->SetTable("* * * * * true\n");
        Dialog d;
        d.Click("select2Button");
        // Set only after the dialog has opened and listed, so that the failure meets the add
        // alone.
        fake->FailRead(true);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        AddThroughEditor(d, [](TScheduleManagerForm&) {});
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(TMessageBox::Shown()[0].text.contains(QStringLiteral("Permission denied")));
        // Writing a crontab replaces the whole table. An add that could not read the old lines
        // must therefore not write at all, or it would lose them.
        QCOMPARE(fake->Writes(), 0);
        QCOMPARE(fake->Table(), std::string("* * * * * true\n"));
        QVERIFY(d.form.isVisible());
        // The program goes on: the next try works.
        fake->FailRead(false);
        AddThroughEditor(d, [](TScheduleManagerForm&) {});
        QCOMPARE(d.List()->topLevelItemCount(), 1);
    }

    void removeNeedsASelectionAndListsWhatIsLeft() {
        Dialog d;
        d.Click("select2Button");
        for (int i = 0; i < 2; ++i)
            AddThroughEditor(d, [](TScheduleManagerForm&) {});
        QCOMPARE(d.List()->topLevelItemCount(), 2);

        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // No row has been selected yet, so the click must bring a warning and remove nothing.
        d.Click("RemoveScheduleBtn");
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown()[0].text, L("Please select the specific item for this operation!"));
        QCOMPARE(TMessageBox::Shown()[0].caption, L("Velmora"));
        QCOMPARE(TMessageBox::Shown()[0].icon, QMessageBox::Warning);

        // Meanwhile a third item arrives from elsewhere (velmora-cli, say).
        TCrontabProgram crontab(fake->Program());
        // Written straight to the crontab under the same program path, behind the back of the open
        // dialog.
        QVERIFY(TCronSchedules(crontab, exe.toStdString(), "/run/user/0/velmora-session")
                    .Create("from-cli", MakeTrigger(kScheduleMonthly, 1, 1, 0, {2026, 12, 16}, {})));
        d.List()->setCurrentItem(d.List()->topLevelItem(0));
        d.Click("RemoveScheduleBtn");
        // The third item appears without reopening the dialog: after a removal the list is filled
        // from the crontab, not just shortened by a row.
        QCOMPARE(d.Names(), (QStringList{L("12-16-2026_143005_2"), L("from-cli")}));
    }

    // An installed copy (the marker beside the program) hides the update items and keeps its version.
    void installedCopyHidesTheUpdateItems_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("portable") << false;
        QTest::newRow("installed") << true;
    }
    void installedCopyHidesTheUpdateItems() {
        QFETCH(bool, installed);
        // Only the marker's presence counts, so it is empty. It lies in the folder of `exe` and
        // must be there before the dialog opens.
        if (installed)
            tmp->File("my apps/velmora-installed-copy", "");
        Dialog d;
        // isHidden() asks whether the widget itself was hidden; isVisible() would also be false
        // because of a hidden parent.
        QCOMPARE(d.Get<QCheckBox>("cbCheckUpdate")->isHidden(), installed);
        QCOMPARE(d.Get<TImageEx>("CheckUpdateBtn")->isHidden(), installed);
        QVERIFY(!d.Get<QLabel>("LabelVer")->isHidden());
        QCOMPARE(d.Get<QLabel>("LabelVer")->text(), L("Version: 3.1.125"));
    }

    // The Scheduling page says when no crontab program (no cron) is there.
    void withoutCronTheSchedulingPageSaysSo_data() {
        QTest::addColumn<bool>("cron");
        QTest::newRow("cron") << true;
        QTest::newRow("no cron") << false;
    }
    void withoutCronTheSchedulingPageSaysSo() {
        QFETCH(bool, cron);
        const QByteArray before = qgetenv("VELMORA_CRONTAB");
        qputenv("VELMORA_CRONTAB", cron ? QByteArray::fromStdString(fake->Program())
                                        : Path(QStringLiteral("no/crontab")).toUtf8());
        Dialog d;
        // Put back as soon as the dialog is open and before the checks, which may leave the
        // function early.
        qputenv("VELMORA_CRONTAB", before);
        d.Click("select2Button");
        auto* label = d.Get<QLabel>("NoCronLabel");
        // With a crontab program the label does not exist at all, so the pointer is tested, not
        // its visibility.
        QCOMPARE(label != nullptr, !cron);
        if (label)
            QVERIFY(label->text().contains(L("\"cron\"")));
    }

    // A line of a copy whose program is gone is listed as "program missing" and left in the
    // crontab until the user removes it; a line of another copy that is there is not listed.
    void schedulesWhoseProgramIsGoneAreListedAndRemovable() {
        TCrontabProgram crontab(fake->Program());
        // Writes a daily 9:15 line as the copy at `program` would, all into the one crontab.
        const auto add = [&](const std::string& program, const std::string& schedule) {
            QVERIFY(TCronSchedules(crontab, program, "/run/user/0/velmora-session")
                        .Create(schedule, MakeTrigger(kScheduleDaily, 1, 9, 15, {2026, 12, 16}, {})));
        };
        add(exe.toStdString(), "mine");
        // File() creates the other copy's program, so its line is not listed here. Path() below
        // only names a place, so that program counts as gone.
        add(tmp->File("other copy/Velmora", ""), "other");
        add(tmp->Path("unplugged/Velmora"), "gone");
        const std::string before = fake->Table();

        Dialog d;
        d.Click("select2Button");
        QCOMPARE(d.Names(), (QStringList{L("mine"), L("gone")}));
        // "program missing" takes the place of the kind, while the time is still shown.
        QCOMPARE(d.Row(1), (QStringList{L("gone"), L("program missing"), LongTimeText(QTime(9, 15))}));
        QVERIFY(d.List()->topLevelItem(1)->toolTip(0).contains(
            QString::fromStdString(tmp->Path("unplugged/Velmora"))));
        // Opening and listing must only read; the line without a program stays until Remove is
        // clicked.
        QCOMPARE(fake->Table(), before);

        d.List()->setCurrentItem(d.List()->topLevelItem(1));
        d.Click("RemoveScheduleBtn");
        QCOMPARE(TMessageBox::Shown().size(), 0);
        QCOMPARE(d.Names(), QStringList{L("mine")});
        // The blank after the name ends the match, so a longer name beginning with "gone" would
        // not count.
        QVERIFY(fake->Table().find("name=gone ") == std::string::npos);
        QVERIFY(fake->Table().find("name=other ") != std::string::npos);
    }

    void clearAllListsWhatTheCrontabHolds() {
        fake->SetTable("MAILTO=x\n");
        Dialog d;
        d.Click("select2Button");
        for (int i = 0; i < 3; ++i)
            AddThroughEditor(d, [](TScheduleManagerForm&) {});
        // With writes refused the table still holds three schedules, so the list must keep showing
        // three after the message.
        fake->FailWrite(true);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        d.Click("ClearAllBtn");
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(d.List()->topLevelItemCount(), 3);
        fake->FailWrite(false);
        d.Click("ClearAllBtn");
        QCOMPARE(d.List()->topLevelItemCount(), 0);
        // The comparison is exact: Clear All takes out the program's own lines and leaves the
        // foreign line byte for byte.
        QCOMPARE(fake->Table(), std::string("MAILTO=x\n"));
    }

    // The buttons show their hover pictures; the close mark and the picture under Apply stay out
    // of the Tab order.
    void buttonsShowTheirHoverPictures() {
        Dialog d;
        // Each entry gives the object name, the picture name and whether Tab reaches the button.
        // Faults come back as text, so an empty string means none.
        QCOMPARE(test::HoverFaults(d.form, {{"ApplyBtn", "apply", true},
                                            {"ImageEx1", "apply", false},
                                            {"AddScheduleBtn", "AddScheduleBtn", true},
                                            {"RemoveScheduleBtn", "RemoveScheduleBtn", true},
                                            {"ClearAllBtn", "ClearAllBtn", true},
                                            {"CheckUpdateBtn", "CheckUpdateBtn", true},
                                            {"SMCLoseBtn", "OSMCLoseBtn", false}}),
                 QString());
    }
};

// The moc file is included after the class because its generated code needs the full definition of
// this Q_OBJECT class.
QTEST_MAIN(OptionFrmTest)
#include "OptionFrmTest.moc"
