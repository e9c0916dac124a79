// SPDX-License-Identifier: GPL-3.0-or-later
// The main window over an in-memory job list, with fake sync windows, file dialogs and message
// boxes through their seams, and a fake desktop opener.
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

#include <sys/stat.h>

#include "common/PublicFunctionUnit.h"
#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "tests/editor/SshFakes.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"
#include "widgets/UPictureResources.h"

using namespace velmora;

namespace {

// A sync window that records what the main window asks of it; a test decides when a run ends.
class TFakeSyncWindow : public TSyncWindowPort {
public:
    // The label is made without a parent and this class never deletes it, so its life ends with
    // whatever widget takes it in.
    explicit TFakeSyncWindow(int jobIndex) : widget(new QLabel(QStringLiteral("job %1").arg(jobIndex))) {}
    QWidget* Widget() override { return widget; }
    // Keeps the last index and counts the calls, so a test can tell a repeated bind to the same
    // job from no bind at all.
    void BindJob(int jobIndex) override {
        bound = jobIndex;
        ++binds;
    }
    bool IsBusy() const override { return busy; }
    void Cancel() override { ++cancels; }
    void Retire() override { retired = true; }
    void ApplyRowAction(TRowAction action) override { actions.append(action); }
    void PlanOutdated() override { ++planDrops; }
    // The flag drops before the signal goes out, so a slot that asks IsBusy() while handling
    // RunEnded already sees an idle window.
    void EndRun() {
        busy = false;
        Q_EMIT RunEnded();
    }

    // Turns null by itself when the label is destroyed elsewhere, so the fake holds no dangling
    // pointer to it.
    QPointer<QLabel> widget;
    // Stays -1 until the first BindJob, which no real job index can be mistaken for.
    int bound = -1;
    int binds = 0;
    int cancels = 0;
    int planDrops = 0;
    // Tests set this directly to pretend a run has begun; nothing in the fake starts one.
    bool busy = false;
    bool retired = false;
    // Kept in order of arrival, so a test can compare the whole sequence and not just the last
    // action.
    QList<TRowAction> actions;
};

} // namespace

// Qt Test calls init() before every test function and every data row, so each starts with a fresh
// folder, list and counters. The main window is a local of each test and is gone before init()
// replaces the list it works on.
class QuillfenFomTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    // The main window is built on a reference to this list and changes it in place, so the list
    // has to outlive the window. Tests read it directly to see what the window did.
    std::unique_ptr<TSyncTaskList> jobs;
    // Borrowed pointers: ownership passes to the main window, and entries stay here when their
    // windows go. The size tells how many were ever made; use Fake() to reach a live one.
    QList<TFakeSyncWindow*> windows; // every one made, in order
    QList<QUrl> opened;
    int optionsShown = 0;
    int versionChecks = 0;

    // The same folder that File() resolves names in; the slash is added because
    // QTemporaryDir::path() ends without one.
    std::string Folder() const { return tmp->path().toStdString() + "/"; }
    QString File(const QString& name) const { return tmp->filePath(name); }

    // Tests call this before Window(), so that these jobs count as present at the start. Jobs
    // added while the window is open go through AddThroughEditor instead.
    void AddJobs(const QStringList& names) {
        for (const QString& name : names) {
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = name.toStdString();
            job->AddToTaskList(*jobs);
            // 0 marks a live job. Deleting sets 1 and leaves the entry where it is, which is why
            // job indexes stay valid after a delete.
            job->ListState = 0;
        }
    }

    // A job list file holding jobs of these names.
    QString WriteJobList(const QString& fileName, const QStringList& names) {
        // A list of its own, so that preparing a file for import leaves the jobs under test
        // untouched.
        TSyncTaskList list(Folder());
        for (const QString& name : names) {
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = name.toStdString();
            job->AddToTaskList(list);
        }
        const QString path = File(fileName);
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // string; qFatal ends the whole run instead.
        if (!list.ExportTaskList(path.toStdString()))
            qFatal("cannot write the job list");
        return path;
    }

    // Reads the file into a separate list, so the answer reflects what is on disk and not what the
    // window holds in memory. It filters nothing: a deleted job that had been written would show
    // up among the names.
    static QStringList NamesIn(const QString& path) {
        TSyncTaskList list(std::string{});
        (void)list.LoadTaskList(path.toStdString()); // a list that cannot be read names no jobs
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names.append(QString::fromStdString(list.GetSyncTask(i)->SyncName));
        return names;
    }

    // Replaces the services that would reach outside the test with lambdas that record the call.
    // They capture the fixture, so the window must not outlive it. The window comes back already
    // shown, over whatever jobs the list holds at that moment.
    std::unique_ptr<TQuillfenFom> Window() {
        TMainWindowServices services;
        services.makeSyncWindow = [this](int jobIndex) {
            auto window = std::make_unique<TFakeSyncWindow>(jobIndex);
            // The plain pointer is noted while the unique_ptr still owns the fake; after the
            // return the caller owns it.
            windows.append(window.get());
            return window;
        };
        // Reporting success without opening anything keeps a real browser out of the test and
        // leaves the address to be compared.
        services.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        services.showOptions = [this](QWidget*) { ++optionsShown; };
        services.checkNewVersion = [this] { ++versionChecks; };
        auto main = std::make_unique<TQuillfenFom>(*jobs, std::move(services));
        main->show();
        return main;
    }

    // The cast holds because makeSyncWindow in Window() hands out nothing but TFakeSyncWindow.
    static TFakeSyncWindow* Fake(const TQuillfenFom& main, int jobIndex) {
        return static_cast<TFakeSyncWindow*>(main.SyncWindowOf(jobIndex));
    }

    // Looks the action up by object name, not by caption. QVERIFY2 returns from this helper alone:
    // a missing action marks the test failed, but the calling test runs on to its next line.
    static void Trigger(const TQuillfenFom& main, const char* item) {
        auto* action = main.findChild<QAction*>(QString::fromLatin1(item));
        QVERIFY2(action, item);
        action->trigger();
    }

    // Sends a real click to the middle of the tab. The index is the job's place in the list, with
    // deleted jobs counted: after B of A, B, C is deleted, C is still tab 2.
    static void ClickTab(const TQuillfenFom& main, int jobIndex) {
        QTest::mouseClick(main.TabOf(jobIndex), Qt::LeftButton);
    }

    // Adds a job through the editor, as the user does.
    static void AddThroughEditor(TQuillfenFom& main, const QString& name) {
        // The whole path is walked with clicks: the + button, the name, a folder for both sides,
        // then OK. Adding a job this way also selects it.
        QTest::mouseClick(main.findChild<TImageEx*>(QStringLiteral("bt_addtask")), Qt::LeftButton);
        TCreatTaskForm* editor = main.OpenEditor();
        QVERIFY(editor);
        editor->findChild<QLineEdit*>(QStringLiteral("edit_taskname"))->setText(name);
        // Takes the place of the folder dialog, which would otherwise wait for a user. Returning
        // true counts as a folder chosen, so both sides end up with "/picked".
        TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
            side.FolerAllName = "/picked";
            return true;
        });
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("lbrowseButton")), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("RFolderImage")), Qt::LeftButton);
        // The chooser is static and would stay in force for editors opened later, so it is put
        // back once both folders are picked.
        TCreatTaskForm::SetFolderChooserForTesting({});
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("OkButton")), Qt::LeftButton);
        // A closed editor is the sign that OK accepted the job; if it refused the input, the
        // editor would still be open.
        QVERIFY(!main.OpenEditor());
    }

    // Walks the tabs in index order and passes over the hidden ones that deleted jobs leave
    // behind. Visibility is asked relative to the strip, so the result does not depend on whether
    // the window itself is on screen.
    static QStringList ShownNames(const TQuillfenFom& main) {
        QStringList names;
        for (int i = 0; i < main.JobViewCount(); ++i)
            if (main.TabOf(i)->isVisibleTo(main.TabStrip()))
                names.append(main.LabelOf(i)->text());
        return names;
    }

private Q_SLOTS:
    // A second start hands over its wish: idle jobs are bound again (their start triggers run),
    // a busy one is left to its run.
    void aSecondStartRunsTheStartTriggersOfIdleJobsOnly() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B")});
        auto main = Window();
        // Set after the window is built, since the fakes do not exist before that.
        Fake(*main, 1)->busy = true;
        // Building the window has already bound each job once, so the test compares against counts
        // taken now and not against zero.
        const int idleBinds = Fake(*main, 0)->binds;
        const int busyBinds = Fake(*main, 1)->binds;
        // Called by name through the meta-object system; invokeMethod returns false if no slot or
        // invokable method of that name exists, which would fail here rather than pass unnoticed.
        QVERIFY(QMetaObject::invokeMethod(main.get(), "RunStartTriggers"));
        QCOMPARE(Fake(*main, 0)->binds, idleBinds + 1);
        QCOMPARE(Fake(*main, 1)->binds, busyBinds);
    }

    // Qt Test finds this by its name and runs it before each test function and each row of a
    // data-driven one.
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        // Must follow the new temporary folder, because Folder() reads its path.
        jobs = std::make_unique<TSyncTaskList>(Folder());
        windows.clear();
        opened.clear();
        optionsShown = 0;
        versionChecks = 0;
        // The message log and the queued file name are static and outlive a test. Without this,
        // counts such as "one box shown" would include boxes from earlier tests.
        TMessageBox::ClearShown();
        TFileDialog::ClearNextFileName();
    }

    void layoutAndMenus() {
        auto main = Window();
        // The design's size where the screen takes it (the test screen may be narrower).
        QCOMPARE(main->size(), QSize(892, 759).boundedTo(main->screen()->availableGeometry().size()));
        // The first check allows for a small screen; from here on the exact design size is needed,
        // because the positions below are measured for a width of 892.
        main->resize(892, 759);
        struct TPlace {
            const char* name;
            QRect rect;
        };
        // The buttons of each row touch: 512 + 75 = 587 is where the next begins, and so on. Both
        // rows end at the same edge, 803 + 83 = 886 and 864 + 22 = 886, which leaves 6 pixels to
        // the window's right side.
        for (const TPlace& place :
             {TPlace{"jobbutton", {512, 39, 75, 35}}, TPlace{"actionbutton", {587, 39, 77, 35}},
              TPlace{"viewbutton", {664, 39, 69, 35}}, TPlace{"toolsbutton", {733, 39, 70, 35}},
              TPlace{"HelpButton", {803, 39, 83, 35}}, TPlace{"MinBtn", {820, 6, 22, 17}},
              TPlace{"BigBtn", {842, 6, 22, 17}}, TPlace{"CloseBtn", {864, 6, 22, 17}}}) {
            auto* button = main->findChild<TImageEx*>(QString::fromLatin1(place.name));
            QVERIFY2(button, place.name);
            QCOMPARE(button->geometry(), place.rect);
        }
        QCOMPARE(main->findChild<TImageEx*>(QStringLiteral("bt_addtask"))->size(), QSize(40, 28));
        // The header buttons follow the right edge.
        main->resize(1000, 759);
        // The window grew from 892 to 1000, so a button tied to the right edge moves by the same
        // 108, from 864 to 972.
        QCOMPARE(main->findChild<TImageEx*>(QStringLiteral("CloseBtn"))->x(), 864 + 108);

        // Captions are compared exactly, leading spaces included. Object names are no guide to
        // them: "RighttoLeft1" reads " Copy Left to Right" and "ActionmoveRight1" reads " Copy
        // Right to Left".
        const QList<QPair<const char*, QString>> captions = {
            {"addnewjob1", QStringLiteral(" add new job")},
            {"addnewjobFromTemplate1", QStringLiteral(" Edit this job")},
            {"Delete1", QStringLiteral(" Delete job")},
            {"Exit1", QStringLiteral(" Exit")},
            {"Donotcopy1", QStringLiteral(" Do not copy")},
            {"RighttoLeft1", QStringLiteral(" Copy Left to Right")},
            {"ActionmoveRight1", QStringLiteral(" Copy Right to Left")},
            {"Log1", QStringLiteral(" Option")},
            {"ExportTaskList1", QStringLiteral("Export Task List")},
            {"ImportTaskList1", QStringLiteral("Import Task List")},
            {"QuickStart1", QStringLiteral(" Quick Start")},
            {"QuillfenHome1", QStringLiteral(" Quillfen Home")},
            {"checknewversion1", QStringLiteral(" Check new version")},
            {"About2", QStringLiteral(" About")},
            {"Exit2", QStringLiteral(" Exit")}};
        for (const auto& [name, caption] : captions) {
            auto* action = main->findChild<QAction*>(QString::fromLatin1(name));
            QVERIFY2(action, name);
            QCOMPARE(action->text(), caption);
        }
        // The action exists but is hidden from the user; helpOpensTheGuideAndTheHomePage still
        // triggers it by name.
        QVERIFY(!main->findChild<QAction*>(QStringLiteral("checknewversion1"))->isVisible());
        // actions() also counts hidden items and separators, so these totals can be higher than
        // the number of entries a user sees.
        QCOMPARE(main->MenuOf(QStringLiteral("jobbutton"))->actions().size(),
                 7); // with " Rename job" and " Show log"
        QCOMPARE(main->MenuOf(QStringLiteral("HelpButton"))->actions().size(), 6);

        // A menu opens just under its button (the window back on the screen, where the menu fits).
        const QRect area = main->screen()->availableGeometry();
        main->setGeometry(QRect(area.topLeft(), QSize(892, 759).boundedTo(area.size())));
        auto* job = main->findChild<TImageEx*>(QStringLiteral("jobbutton"));
        // The click has to return while the menu is open, so a menu that blocked until it was
        // closed would hang the test here.
        QTest::mouseClick(job, Qt::LeftButton);
        QMenu* menu = main->MenuOf(QStringLiteral("jobbutton"));
        QTRY_VERIFY(menu->isVisible());
        // 35 is the height of the button, so the menu's top left corner meets the button's bottom
        // left corner.
        QCOMPARE(menu->pos(), job->mapToGlobal(QPoint(0, 35)));
        // An open popup takes the mouse input, so it is closed before the test ends.
        menu->hide();
    }

    // The first start shows how to add a job, with a + that opens the editor.
    void firstStartShowsHowToAddAJob() {
        // init() left the list empty, which is what makes this a first start.
        auto main = Window();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        auto* hint = main->findChild<QLabel*>(QStringLiteral("FirstJobHint"));
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QVERIFY(hint->text().contains(QStringLiteral("Press + to add your first job")));
        auto* add = main->findChild<TImageEx*>(QStringLiteral("bt_firstjob"));
        QVERIFY(add->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        TCreatTaskForm* editor = main->OpenEditor();
        QVERIFY(editor);
        // -1 stands for a job that is not in the list yet; editing an existing job gives its
        // index, as editRebindsAndIsRefusedWhileBusy shows.
        QCOMPARE(editor->JobIndex(), -1);
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("CancelButton")), Qt::LeftButton);
        QVERIFY(!main->OpenEditor());
        AddThroughEditor(*main, QStringLiteral("First"));
        // The pointer found at the start is still used here and after the delete, so the hint has
        // to be hidden and shown again, not destroyed and rebuilt.
        QVERIFY(!hint->isVisible());
        // Deleting the last job brings the way back.
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        QVERIFY(hint->isVisible());
    }

    // Follows the tab strip from empty to two jobs. Tabs are 126 wide and laid side by side, so
    // the second starts at x = 126.
    void noJobsThenAdd() {
        auto main = Window();
        QCOMPARE(main->ShownPage()->objectName(), QStringLiteral("Default"));
        QCOMPARE(main->TabCount(), 0);
        QCOMPARE(main->SelectedJob(), -1);
        AddThroughEditor(*main, QStringLiteral("First"));
        QCOMPARE(jobs->Count(), 1);
        QCOMPARE(main->TabCount(), 1);
        QCOMPARE(main->TabStripWidth(), 126);
        QCOMPARE(main->TabOf(0)->geometry(), QRect(0, 0, 126, 28));
        QCOMPARE(main->LabelOf(0)->text(), QStringLiteral("First"));
        QCOMPARE(main->LabelOf(0)->y(), 10);
        QCOMPARE(main->SelectedJob(), 0);
        QCOMPARE(main->ShownPage(), main->PageOf(0));
        // The new sync window is given the index of the job just added, the same index that finds
        // its tab and its page.
        QCOMPARE(Fake(*main, 0)->bound, 0);
        // isVisibleTo the main window holds just when the label has been placed inside it and no
        // widget in between is hidden.
        QVERIFY(Fake(*main, 0)->widget->isVisibleTo(main.get()));

        // The second job is selected and shown too; clicking the first tab goes back.
        AddThroughEditor(*main, QStringLiteral("Second"));
        QCOMPARE(main->TabOf(1)->x(), 126);
        QCOMPARE(main->SelectedJob(), 1);
        QCOMPARE(main->ShownPage(), main->PageOf(1));
        ClickTab(*main, 0);
        QCOMPARE(main->SelectedJob(), 0);
        QCOMPARE(main->ShownPage(), main->PageOf(0));
        // A click on the tab already selected must leave it selected rather than switch it off.
        ClickTab(*main, 0);
        QCOMPARE(main->SelectedJob(), 0);
    }

    void deleteInTheMiddle() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        auto main = Window();
        ClickTab(*main, 1);
        QCOMPARE(main->SelectedJob(), 1);
        // Measured before the delete, since the label's offset inside its tab is not a number this
        // test fixes; what counts is that it later moves by exactly one tab.
        const int labelLeft = main->LabelOf(2)->x();

        // Answering No first proves that the question comes before any change: the tab count and
        // the job's state stay as they were.
        TMessageBox::SetNextAnswer(QMessageBox::No);
        Trigger(*main, "Delete1");
        QCOMPARE(TMessageBox::Shown().last().text, QStringLiteral("Are you going to delete B ? "));
        QCOMPARE(main->TabCount(), 3);
        QCOMPARE(jobs->GetSyncTask(1)->ListState, 0);

        // Makes the deleted job a running one, so the delete also has to stop a run.
        Fake(*main, 1)->busy = true;
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        // The job is marked, not taken out. That is why index 2 still means C below, both for its
        // tab and for its label.
        QCOMPARE(jobs->GetSyncTask(1)->ListState, 1);
        QVERIFY(!main->TabOf(1)->isVisibleTo(main->TabStrip()));
        QVERIFY(main->LabelOf(1)->text().isEmpty());
        // C closes the gap and moves from 252 to 126, and the strip shrinks from 3 * 126 = 378 to
        // 252.
        QCOMPARE(main->TabOf(2)->x(), 126);
        QCOMPARE(main->LabelOf(2)->x(), labelLeft - 126);
        QCOMPARE(main->TabStripWidth(), 252);
        QCOMPARE(main->TabStrip()->width(), 252);
        QCOMPARE(main->TabStrip()->x(), 0);
        QCOMPARE(main->TabCount(), 2);
        // The selection goes to A on the left, not to C, which has moved into the deleted tab's
        // place.
        QCOMPARE(main->SelectedJob(), 0);
        QCOMPARE(main->ShownPage(), main->PageOf(0));
        // Its run is stopped and its window never runs again.
        QCOMPARE(Fake(*main, 1)->cancels, 1);
        // The window can still be looked up after the delete, so it is retired but not destroyed
        // while its run, busy to the end of this test, winds down.
        QVERIFY(Fake(*main, 1)->retired);
        QVERIFY(!Fake(*main, 0)->retired);
    }

    void deleteTheLastThenNothingIsSelected() {
        AddJobs({QStringLiteral("Only")});
        auto main = Window();
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        QCOMPARE(main->SelectedJob(), -1);
        QCOMPARE(main->ShownPage()->objectName(), QStringLiteral("Default"));
        QCOMPARE(main->TabCount(), 0);
        // Empties the log of the delete question, so that the check below speaks for the next
        // triggers alone.
        TMessageBox::ClearShown();
        // With no job selected, delete must ask nothing and edit must open no editor.
        Trigger(*main, "Delete1");
        Trigger(*main, "addnewjobFromTemplate1");
        Trigger(*main, "ExportTaskList1");
        QVERIFY(TMessageBox::Shown().isEmpty());
        QVERIFY(!main->OpenEditor());
        TFileDialog::SetNextFileName(File(QStringLiteral("x.qf")));
        QVERIFY(TFileDialog::ClearNextFileName()); // export asked for no file
    }

    // Whether the job's whole tab shows in the tab bar (not under the arrows or the bar's end).
    static bool TabShows(const TQuillfenFom& main, int jobIndex) {
        const auto* arrow = main.findChild<TImageEx*>(QStringLiteral("moveLeftButton"));
        const auto* end = main.findChild<QWidget*>(QStringLiteral("Panel4"));
        // The usable width ends at the left arrow when the arrows show, otherwise where Panel4
        // begins.
        const int limit = arrow->isVisibleTo(&main) ? arrow->x() : end->x();
        // Tab positions are relative to the strip, and scrolling moves the strip itself. With the
        // strip at -126, tab 1 lands at 126 - 126 = 0 and shows, while tab 0 lands at -126 and
        // does not.
        const QRect tab = main.TabOf(jobIndex)->geometry().translated(main.TabStrip()->pos());
        // left() + width() gives the first pixel after the tab; QRect::right() would be one less.
        return tab.left() >= 0 && tab.left() + tab.width() <= limit;
    }

    // A new tab shows at once, and every tab can be brought into view with the arrows, however
    // many jobs and however narrow the window.
    void everyTabStaysReachable_data() {
        // jobsBefore counts the jobs present before one more is added, so 5 means six tabs
        // afterwards. The last column tells whether the arrows are expected once that job is in.
        QTest::addColumn<int>("jobsBefore");
        QTest::addColumn<bool>("oneDeleted");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("arrows");
        QTest::newRow("fifth job") << 4 << false << 892 << false;
        QTest::newRow("sixth job") << 5 << false << 892 << false;
        // At a width of 892, six tabs take 6 * 126 = 756 and fit, while seven take 882 and run
        // into the space kept at the end of the bar.
        QTest::newRow("seventh job") << 6 << false << 892 << true;
        // Seven jobs in the list but six live tabs: the need for arrows follows the tabs shown,
        // not the length of the list.
        QTest::newRow("seventh job, one deleted") << 6 << true << 892 << false;
        QTest::newRow("twelve jobs") << 11 << false << 892 << true;
        // Three tabs take 378, which is less than 400, yet the arrows are needed because the whole
        // window width is not available to the strip.
        QTest::newRow("three jobs, narrow window") << 2 << false << 400 << true;
    }

    void everyTabStaysReachable() {
        QFETCH(int, jobsBefore);
        QFETCH(bool, oneDeleted);
        QFETCH(int, width);
        QFETCH(bool, arrows);
        for (int i = 0; i < jobsBefore; ++i)
            AddJobs({QStringLiteral("Job %1").arg(i)});
        auto main = Window();
        main->resize(width, 759);
        if (oneDeleted) {
            TMessageBox::SetNextAnswer(QMessageBox::Yes);
            Trigger(*main, "Delete1");
        }
        AddThroughEditor(*main, QStringLiteral("New"));
        // The new job goes to the end of the list, and a deleted one keeps its place, so the index
        // is jobsBefore with or without the delete.
        QCOMPARE(main->SelectedJob(), jobsBefore);
        QVERIFY(TabShows(*main, jobsBefore));
        auto* back = main->findChild<TImageEx*>(QStringLiteral("moveLeftButton"));
        auto* forth = main->findChild<TImageEx*>(QStringLiteral("MoveRightButton"));
        QCOMPARE(back->isVisibleTo(main.get()), arrows);
        QCOMPARE(forth->isVisibleTo(main.get()), arrows);
        // Back to the first tab and forth to the last, each tab showing on the way.
        QList<int> seen;
        // Remembers each live tab the first time it is wholly in view. Hidden tabs of deleted jobs
        // are left out, so the result can be compared with TabCount().
        const auto note = [&] {
            for (int i = 0; i < main->JobViewCount(); ++i)
                if (main->TabOf(i)->isVisibleTo(main->TabStrip()) && TabShows(*main, i) && !seen.contains(i))
                    seen.append(i);
        };
        note();
        // One click for every tab is enough to reach the end if a click moves by at least one tab.
        // Without arrows the loop is skipped, and the first note() must have found every tab.
        for (int click = 0; arrows && click < main->JobViewCount(); ++click) {
            QTest::mouseClick(back, Qt::LeftButton);
            note();
        }
        for (int click = 0; arrows && click < main->JobViewCount(); ++click) {
            QTest::mouseClick(forth, Qt::LeftButton);
            note();
        }
        QCOMPARE(seen.size(), main->TabCount());
        // Growing the window wide enough hides the arrows and shows the strip from its start.
        main->resize(892 + 126 * main->TabCount(), 759);
        // The new width adds room for every tab on top of the design width: twelve tabs give 892 +
        // 1512 = 2404.
        QVERIFY(!back->isVisibleTo(main.get()));
        // The strip may have been scrolled to the left by the clicks; with the arrows gone nobody
        // could bring it back, so it has to return to 0 by itself.
        QCOMPARE(main->TabStrip()->x(), 0);
    }

    // Equal names make sure that a delete goes by index. A lookup by name would hit the first job
    // instead of the chosen second one.
    void twoJobsOfOneNameDeleteTheChosenOne() {
        AddJobs({QStringLiteral("Same"), QStringLiteral("Same")});
        auto main = Window();
        ClickTab(*main, 1);
        QCOMPARE(main->ShownPage(), main->PageOf(1));
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        QCOMPARE(jobs->GetSyncTask(0)->ListState, 0);
        QCOMPARE(jobs->GetSyncTask(1)->ListState, 1);
        QCOMPARE(main->ShownPage(), main->PageOf(0));
    }

    // A deleted job's passwords leave the secret store with it: those of its sides over SSH,
    // unless a live job of the same name still uses the keys.
    void deletingAJobForgetsThePasswordsKeptForIt() {
        // The two jobs named Twin share the same keys, because a key is built from the job's name
        // and the side, not from its index.
        AddJobs({QStringLiteral("Far"), QStringLiteral("Twin"), QStringLiteral("Twin")});
        for (int i = 0; i < 3; ++i) {
            jobs->GetSyncTask(i)->LFolder.DeviceType = 3;
            jobs->GetSyncTask(i)->LFolder.FolerAllName = "ssh://nas/a";
            jobs->GetSyncTask(i)->RFolder.DeviceType = 3;
            jobs->GetSyncTask(i)->RFolder.FolerAllName = "ssh://nas/b";
        }
        // Shared, so that the test can still look into the store after the program has taken it as
        // its own.
        auto secrets = std::make_shared<test::TFakeSecretStore>();
        for (const char* key : {"velmora/Far/left", "velmora/Far/right", "velmora/Twin/left",
                                "velmora/Twin/right", "velmora/Other/left"})
            secrets->kept[QString::fromLatin1(key)] = QStringLiteral("pw");
        SetDefaultSecretStore(secrets);
        auto main = Window();
        ClickTab(*main, 0);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        // This is the first Twin: Far was deleted but still holds index 0.
        ClickTab(*main, 1);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        QCOMPARE(secrets->kept.count(QStringLiteral("velmora/Far/left")), 0u);
        QCOMPARE(secrets->kept.count(QStringLiteral("velmora/Far/right")), 0u);
        QCOMPARE(secrets->kept.count(QStringLiteral("velmora/Twin/left")), 1u); // the other Twin lives
        QCOMPARE(secrets->kept.count(QStringLiteral("velmora/Other/left")), 1u);
        // The last Twin goes: its passwords go with it.
        ClickTab(*main, 2);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        QCOMPARE(secrets->kept.count(QStringLiteral("velmora/Twin/left")), 0u);
        QCOMPARE(secrets->kept.count(QStringLiteral("velmora/Twin/right")), 0u);
        // What remains is the entry for Other, which belongs to no job in the list and so must not
        // be touched.
        QCOMPARE(secrets->kept.size(), 1u);
        // The default store is global, so the fake is taken out again before other tests run.
        SetDefaultSecretStore(nullptr);
    }

    // A job with an empty name still gets a tab, a page and a sync window. Were it skipped, index
    // 1 would point past the records and Named would show the wrong page.
    void aJobWithoutNameKeepsTheRecordsAligned() {
        AddJobs({QString(), QStringLiteral("Named")});
        auto main = Window();
        QCOMPARE(main->TabCount(), 2);
        QCOMPARE(main->TabOf(1)->x(), 126);
        ClickTab(*main, 1);
        QCOMPARE(main->ShownPage(), main->PageOf(1));
        QCOMPARE(Fake(*main, 1)->bound, 1);
    }

    void importAGoodFile() {
        AddJobs({QStringLiteral("Old")});
        const QString file =
            WriteJobList(QStringLiteral("other.qf"), {QStringLiteral("X"), QStringLiteral("Y")});
        auto main = Window();
        // Looked at just before the import, which replaces the windows; the pointer must not be
        // used after it.
        TFakeSyncWindow* old = Fake(*main, 0);
        QVERIFY(old->retired == false);
        TFileDialog::SetNextFileName(file);
        Trigger(*main, "ImportTaskList1");
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(ShownNames(*main), (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
        // Two and not three: an import starts the records afresh, unlike a delete, which keeps the
        // old entry and hides its tab.
        QCOMPARE(main->JobViewCount(), 2);
        QCOMPARE(main->SelectedJob(), 0);
        QCOMPARE(main->ShownPage(), main->PageOf(0));
        QCOMPARE(main->TabStrip()->x(), 0);
        QCOMPARE(main->TabStripWidth(), 252);
        QCOMPARE(Fake(*main, 1)->bound, 1);
        // The imported jobs are written at once.
        QCOMPARE(NamesIn(QString::fromStdString(jobs->TaskListPath())),
                 (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));

        // An empty list leaves only the "Default" page.
        TFileDialog::SetNextFileName(WriteJobList(QStringLiteral("empty.qf"), {}));
        // A list with no jobs is a valid file, so it replaces the two jobs like any other import.
        Trigger(*main, "ImportTaskList1");
        QCOMPARE(main->JobViewCount(), 0);
        QCOMPARE(main->ShownPage()->objectName(), QStringLiteral("Default"));
        QCOMPARE(main->SelectedJob(), -1);
    }

    // Three ways to fail at different depths: nothing to open, text that is not XML, and XML with
    // no root element.
    void importABadFileChangesNothing_data() {
        QTest::addColumn<QString>("content"); // empty: no file
        QTest::newRow("missing") << QString();
        QTest::newRow("not XML") << QStringLiteral("not a job list");
        QTest::newRow("no root") << QStringLiteral("<?xml version=\"1.0\"?>");
    }

    void importABadFileChangesNothing() {
        QFETCH(QString, content);
        AddJobs({QStringLiteral("Keep"), QStringLiteral("Me")});
        const QString file = File(QStringLiteral("bad.qf"));
        if (!content.isEmpty()) {
            // Declared inside the block so that the file is flushed and closed before the import
            // reads it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content.toUtf8());
        }
        auto main = Window();
        // Selects the second job, so that a rebuild of the window that fell back to the first
        // would be noticed.
        ClickTab(*main, 1);
        TFileDialog::SetNextFileName(file);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Trigger(*main, "ImportTaskList1");
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(TMessageBox::Shown().first().text.contains(file));
        QCOMPARE(jobs->Count(), 2);
        QCOMPARE(ShownNames(*main), (QStringList{QStringLiteral("Keep"), QStringLiteral("Me")}));
        QCOMPARE(main->SelectedJob(), 1);
        QVERIFY(!Fake(*main, 0)->retired);
        // The two fakes from the start are all that were ever made, so the bad file was turned
        // down before any window was replaced.
        QCOMPARE(windows.size(), 2);
    }

    void importIsRefusedWhileARunIsBusy() {
        AddJobs({QStringLiteral("Busy")});
        auto main = Window();
        Fake(*main, 0)->busy = true;
        // A name is queued although the import must not get that far: if it is still waiting
        // afterwards, the refusal came before the file dialog.
        TFileDialog::SetNextFileName(WriteJobList(QStringLiteral("other.qf"), {QStringLiteral("X")}));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Trigger(*main, "ImportTaskList1");
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(TFileDialog::ClearNextFileName()); // no file was asked for
        QCOMPARE(ShownNames(*main), QStringList{QStringLiteral("Busy")});
        QVERIFY(!Fake(*main, 0)->retired);
    }

    // The ending is added unless the name already has it in any mix of capitals. It is added to
    // the name, not put in place of another ending, so jobs.xml becomes jobs.xml.qf.
    void exportNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << QStringLiteral("jobs") << QStringLiteral("jobs.qf");
        QTest::newRow("other extension") << QStringLiteral("jobs.xml") << QStringLiteral("jobs.xml.qf");
        QTest::newRow(".qf") << QStringLiteral("jobs.qf") << QStringLiteral("jobs.qf");
        QTest::newRow(".QF") << QStringLiteral("jobs.QF") << QStringLiteral("jobs.QF");
        QTest::newRow(".Qf") << QStringLiteral("jobs.Qf") << QStringLiteral("jobs.Qf");
    }

    void exportNames() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        AddJobs({QStringLiteral("A")});
        auto main = Window();
        TFileDialog::SetNextFileName(File(chosen));
        Trigger(*main, "ExportTaskList1");
        QVERIFY(QFile::exists(File(written)));
        // The folder holds the exported file and nothing else: no temporary file stays behind, and
        // neither opening the window nor exporting writes the job list itself.
        QCOMPARE(QDir(tmp->path()).entryList(QDir::Files), QStringList{written});
    }

    void exportWritesTheJobsAsTheyAreNow() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B")});
        auto main = Window();
        AddThroughEditor(*main, QStringLiteral("Added"));
        ClickTab(*main, 1);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        TFileDialog::SetNextFileName(File(QStringLiteral("out")));
        Trigger(*main, "ExportTaskList1");
        QVERIFY(TMessageBox::Shown().size() == 1); // the delete question only
        // B is missing although its entry is still in the list in memory: jobs marked deleted are
        // left out on writing.
        QCOMPARE(NamesIn(File(QStringLiteral("out.qf"))),
                 (QStringList{QStringLiteral("A"), QStringLiteral("Added")}));
        struct stat info {};
        QCOMPARE(::stat(File(QStringLiteral("out.qf")).toLocal8Bit().constData(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: the owner may read and
        // write, nobody else has access.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(NamesIn(QString::fromStdString(jobs->TaskListPath())),
                 (QStringList{QStringLiteral("A"), QStringLiteral("Added")}));

        // The folder does not exist, so the write has to fail, and the user is told in a second
        // box after the delete question.
        TFileDialog::SetNextFileName(File(QStringLiteral("no/such/folder/out")));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Trigger(*main, "ExportTaskList1");
        QCOMPARE(TMessageBox::Shown().size(), 2);
        QVERIFY(TMessageBox::Shown().last().text.contains(QStringLiteral("could not be written")));
    }

    void editRebindsAndIsRefusedWhileBusy() {
        AddJobs({QStringLiteral("Job")});
        auto main = Window();
        Trigger(*main, "addnewjobFromTemplate1");
        TCreatTaskForm* editor = main->OpenEditor();
        QVERIFY(editor);
        QCOMPARE(editor->JobIndex(), 0);
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("applyButton")), Qt::LeftButton);
        // The first bind came with the building of the window, the second from Apply.
        QCOMPARE(Fake(*main, 0)->binds, 2);

        Trigger(*main, "addnewjobFromTemplate1");
        // Each opening makes an editor of its own, so the pointer is fetched again instead of
        // reusing the earlier one.
        editor = main->OpenEditor();
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("CancelButton")), Qt::LeftButton);
        // Cancel changes nothing, so the job is not bound again and the count stays at 2.
        QCOMPARE(Fake(*main, 0)->binds, 2);

        Fake(*main, 0)->busy = true;
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Trigger(*main, "addnewjobFromTemplate1");
        // The busy job is turned away before an editor opens, with one message to say why.
        QVERIFY(!main->OpenEditor());
        QCOMPARE(TMessageBox::Shown().size(), 1);
    }

    // Apply that moves a folder drops the window's plan before the window takes the job again;
    // Apply while a run began since the editor opened is refused and changes nothing.
    void applyDropsAnOutdatedPlanAndWaitsForAnIdleWindow() {
        AddJobs({QStringLiteral("Job")});
        jobs->GetSyncTask(0)->LFolder.DeviceType = 1;
        auto main = Window();
        TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
            side.FolerAllName = "/moved";
            return true;
        });
        Trigger(*main, "addnewjobFromTemplate1");
        TCreatTaskForm* editor = main->OpenEditor();
        QVERIFY(editor);
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("lbrowseButton")), Qt::LeftButton);
        // The run begins after the editor was opened, a case that the check made on opening cannot
        // catch; Apply has to look again.
        Fake(*main, 0)->busy = true;
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("applyButton")), Qt::LeftButton);
        // The editor stays open with what the user entered, so Apply can simply be pressed again
        // once the run is over.
        QCOMPARE(main->OpenEditor(), editor);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(Fake(*main, 0)->binds, 1);
        QCOMPARE(Fake(*main, 0)->planDrops, 0);
        // The folder picked so far lives in the editor alone; the job takes it over when Apply
        // succeeds.
        QVERIFY(jobs->GetSyncTask(0)->LFolder.FolerAllName.empty());

        Fake(*main, 0)->EndRun();
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("applyButton")), Qt::LeftButton);
        TCreatTaskForm::SetFolderChooserForTesting({});
        QVERIFY(!main->OpenEditor());
        QCOMPARE(jobs->GetSyncTask(0)->LFolder.FolerAllName, std::string("/moved"));
        QCOMPARE(Fake(*main, 0)->planDrops, 1);
        QCOMPARE(Fake(*main, 0)->binds, 2);

        // An Apply that changes nothing an analysis reads keeps the plan.
        Trigger(*main, "addnewjobFromTemplate1");
        QTest::mouseClick(main->OpenEditor()->findChild<TImageEx*>(QStringLiteral("applyButton")),
                          Qt::LeftButton);
        // The job is bound a third time, but the plan is not dropped again, since the folders
        // stayed the same.
        QCOMPARE(Fake(*main, 0)->planDrops, 1);
        QCOMPARE(Fake(*main, 0)->binds, 3);
    }

    void closingWhileARunIsBusy() {
        AddJobs({QStringLiteral("Idle"), QStringLiteral("Busy")});
        auto main = Window();
        Fake(*main, 1)->busy = true;
        // close() returns false because the window turns the request down for now and waits for
        // the run.
        QVERIFY(!main->close());
        QVERIFY(main->isVisible());
        // Disabled while it waits, so the user can start nothing new in the meantime.
        QVERIFY(!main->isEnabled());
        // The job list is written first, then the run is asked to stop.
        QCOMPARE(NamesIn(QString::fromStdString(jobs->TaskListPath())),
                 (QStringList{QStringLiteral("Idle"), QStringLiteral("Busy")}));
        QCOMPARE(Fake(*main, 1)->cancels, 1);
        QCOMPARE(Fake(*main, 0)->cancels, 0);
        // The end of the last busy run is what lets the window finish closing, with no second
        // request from the user.
        Fake(*main, 1)->EndRun();
        // Waits with the event loop running, as the window may close a little after the signal.
        QTRY_VERIFY(!main->isVisible());
        QVERIFY(Fake(*main, 0)->retired && Fake(*main, 1)->retired);
        QVERIFY(TMessageBox::Shown().isEmpty());
    }

    void aFailedWriteOnCloseIsReported() {
        AddJobs({QStringLiteral("A")});
        // A protected list: the user is told that this run's changes are not kept.
        const QString path = QString::fromStdString(jobs->TaskListPath());
        // Saved once first, so that there is a file to protect.
        QVERIFY(jobs->SaveTaskList());
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        auto main = Window();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // The failed write is reported but does not keep the window open.
        QVERIFY(main->close());
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text,
                 QStringLiteral("The job list was not saved: \"tasklist.qf\" is read-only."));
    }

    // Every change of the jobs is written at once, so that a crash loses none of them.
    void eachChangeWritesTheJobList() {
        const QString path = QString::fromStdString(jobs->TaskListPath());
        auto main = Window();
        // Opening the window with no jobs creates no file; the first change does.
        QVERIFY(!QFile::exists(path));

        AddThroughEditor(*main, QStringLiteral("Added"));
        QCOMPARE(NamesIn(path), QStringList{QStringLiteral("Added")});
        AddThroughEditor(*main, QStringLiteral("Second"));
        QCOMPARE(NamesIn(path), (QStringList{QStringLiteral("Added"), QStringLiteral("Second")}));

        // Adding selected the second job, and edit works on the selected one, so the first is
        // chosen again.
        ClickTab(*main, 0);
        Trigger(*main, "addnewjobFromTemplate1");
        TCreatTaskForm* editor = main->OpenEditor();
        QVERIFY(editor);
        editor->findChild<QCheckBox*>(QStringLiteral("cb_savepv"))->setChecked(true);
        QTest::mouseClick(editor->findChild<TImageEx*>(QStringLiteral("applyButton")), Qt::LeftButton);
        {
            // Read back from disk into a list of its own; the list in memory would show the change
            // even if it had never been saved.
            TSyncTaskList stored(Folder());
            QVERIFY(stored.LoadTaskList(path.toStdString()));
            QCOMPARE(stored.GetSyncTask(0)->SaveOldFile, 1);
        }

        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        Trigger(*main, "Delete1");
        // The first job was still selected from the edit above, so it is the one that goes.
        QCOMPARE(NamesIn(path), QStringList{QStringLiteral("Second")});

        TFileDialog::SetNextFileName(WriteJobList(QStringLiteral("other.qf"), {QStringLiteral("Imported")}));
        Trigger(*main, "ImportTaskList1");
        QCOMPARE(NamesIn(path), QStringList{QStringLiteral("Imported")});
        QCOMPARE(TMessageBox::Shown().size(), 1); // the delete question only
    }

    // A list held since the start (it could not be read whole) is never written; each change says so,
    // closing does not.
    void aHeldListIsNotWrittenAndEachChangeSaysSo() {
        const QString path = QString::fromStdString(jobs->TaskListPath());
        // Written under the stored list's own name in the same folder, so this is the file that
        // TaskListPath() points to.
        WriteJobList(QStringLiteral("tasklist.qf"), {QStringLiteral("Stored")});
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The reason is worked into the message as it stands, between "The job list was not saved:
        // " and a full stop, so it is passed without one.
        jobs->HoldStoredList("\"" + jobs->TaskListPath() + "\" could not be read whole when Velmora started");
        auto main = Window();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        AddThroughEditor(*main, QStringLiteral("Added"));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(
            TMessageBox::Shown().first().text,
            QStringLiteral("The job list was not saved: \"%1\" could not be read whole when Velmora started.")
                .arg(path));
        TFileDialog::SetNextFileName(WriteJobList(QStringLiteral("other.qf"), {QStringLiteral("Imported")}));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Trigger(*main, "ImportTaskList1");
        QCOMPARE(TMessageBox::Shown().size(), 2);
        // The import is refused its write for the same reason, so the message is repeated word for
        // word.
        QCOMPARE(TMessageBox::Shown().last().text, TMessageBox::Shown().first().text);
        QVERIFY(main->close());
        QCOMPARE(TMessageBox::Shown().size(), 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so even rewriting the file with the same jobs in another form
        // would be noticed.
        QCOMPARE(file.readAll(), before);
    }

    void actionMenuActsOnTheShownJob() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B")});
        auto main = Window();
        ClickTab(*main, 1);
        Trigger(*main, "Donotcopy1");
        Trigger(*main, "RighttoLeft1");
        Trigger(*main, "ActionmoveRight1");
        // The order follows the three triggers. The item named "RighttoLeft1" gives LeftToRight
        // and "ActionmoveRight1" gives RightToLeft, in line with their captions and not with their
        // names.
        QCOMPARE(Fake(*main, 1)->actions, (QList<TRowAction>{TRowAction::DoNotCopy, TRowAction::LeftToRight,
                                                             TRowAction::RightToLeft}));
        // The other job's window gets none of the actions, as it is not the one shown.
        QVERIFY(Fake(*main, 0)->actions.isEmpty());
    }

    void helpOpensTheGuideAndTheHomePage() {
        auto main = Window();
        Trigger(*main, "QuickStart1");
        Trigger(*main, "QuillfenHome1");
        QCOMPARE(opened.size(), 2);
        // The guide is looked for in the folder of the job list, here the temporary one. No such
        // file is made for the test, because the fake opener just records the address.
        QCOMPARE(opened[0], QUrl::fromLocalFile(File(QStringLiteral("QuickStart.html"))));
        QCOMPARE(opened[1], QUrl(BuiltInHomePage()));
        // Despite its name, this item opens the options.
        Trigger(*main, "Log1");
        Trigger(*main, "checknewversion1");
        QCOMPARE(optionsShown, 1);
        QCOMPARE(versionChecks, 1);
    }

    void headerButtonsShowTheirHoverPictures() {
        auto main = Window();
        // Compares the pictures themselves, pixel by pixel, and loads the expected one at the
        // button's own scale so that a high-density screen gives no false difference.
        const auto shows = [](TImageEx* button, const QString& picture) {
            return button->Picture().toImage() ==
                   LoadPictureResource(QStringLiteral("JPG"), picture, button->devicePixelRatioF()).toImage();
        };
        for (const char* name : {"jobbutton", "actionbutton", "viewbutton", "toolsbutton", "HelpButton",
                                 "MinBtn", "BigBtn", "CloseBtn", "bt_addtask"}) {
            auto* button = main->findChild<TImageEx*>(QString::fromLatin1(name));
            const QString base = QString::fromLatin1(name);
            // The event is built by hand and delivered at once, so the result does not depend on
            // where the real mouse pointer is.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
            QCoreApplication::sendEvent(button, &enter);
            // Picture names are the button's name with a digit: "MinBtn2" under the pointer,
            // "MinBtn1" without it.
            QVERIFY2(shows(button, base + QLatin1Char('2')), name);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
            QVERIFY2(shows(button, base + QLatin1Char('1')), name);
        }
    }

    void maximiseAndRestore() {
        auto main = Window();
        auto* big = main->findChild<TImageEx*>(QStringLiteral("BigBtn"));
        // A size unlike both the maximised and the restored one, so neither check can pass just
        // because nothing changed.
        main->resize(700, 600);
        QTest::mouseClick(big, Qt::LeftButton);
        // The button's Tag carries the state: 1 while maximised, 0 after restoring.
        QCOMPARE(big->Tag, 1);
        QCOMPARE(main->geometry(), main->screen()->availableGeometry());
        // While maximised the button keeps the picture it shows; restored, it hovers again.
        const auto hoverEvents = [big] {
            // Returns the picture after entering and the one after leaving. The first is copied
            // before the leave event, which may change it again.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), big->mapToGlobal(QPointF(2, 2)));
            QCoreApplication::sendEvent(big, &enter);
            const QImage entered = big->Picture().toImage();
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(big, &leave);
            return std::pair{entered, big->Picture().toImage()};
        };
        const QImage frozen = big->Picture().toImage();
        const auto [enteredFrozen, leftFrozen] = hoverEvents();
        QVERIFY(enteredFrozen == frozen);
        QVERIFY(leftFrozen == frozen);
        QTest::mouseClick(main->findChild<TImageEx*>(QStringLiteral("BigBtn")), Qt::LeftButton);
        QCOMPARE(big->Tag, 0);
        const auto [entered, left] = hoverEvents();
        QVERIFY(entered == LoadPictureResource(QStringLiteral("JPG"), QStringLiteral("BigBtn2"),
                                               big->devicePixelRatioF())
                               .toImage());
        QVERIFY(left == LoadPictureResource(QStringLiteral("JPG"), QStringLiteral("BigBtn1"),
                                            big->devicePixelRatioF())
                            .toImage());
        // Restored in the middle of the available area, never larger than it.
        const QRect area = main->screen()->availableGeometry();
        // The restored size is fixed and does not go back to 700 by 600. For an available area of
        // 1920 by 1040 the window is 1004 by 743, set in by (1920 - 1004) / 2 = 458 and (1040 -
        // 743) / 2 = 148, rounded down.
        const QSize size = QSize(1004, 743).boundedTo(area.size());
        QCOMPARE(main->geometry(),
                 QRect(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2, size.width(), size.height()));
    }
};

// Creates the application object, which widgets need, and runs the private slots. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(QuillfenFomTest)
#include "QuillfenFomTest.moc"
