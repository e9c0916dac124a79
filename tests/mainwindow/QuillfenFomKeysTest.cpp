// SPDX-License-Identifier: GPL-3.0-or-later
// The main window by keyboard alone and through a screen reader: focus order, shortcuts, the
// picture menus from the keyboard, the tabs' keys, renaming a job, and the accessibility walk.
#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/FAbout.h"
#include "mainwindow/UQuillfenFom.h"
#include "tests/common/AccessibleWalk.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;

namespace {

// Counts the commands that reach it instead of running anything. Tests set busy themselves, since
// whether Escape cancels depends on what IsBusy answers.
class TKeyFakeSyncWindow : public TSyncWindowPort {
public:
    TKeyFakeSyncWindow() : widget(new QLabel(QStringLiteral("page"))) {}
    QWidget* Widget() override { return widget; }
    void BindJob(int) override {}
    bool IsBusy() const override { return busy; }
    void Cancel() override { ++cancels; }
    void Retire() override {}
    void Analyze() override { ++analyses; }
    void Synchronize() override { ++syncs; }

    // The label has no parent at first; QPointer becomes null if the widget is deleted elsewhere.
    QPointer<QLabel> widget;
    bool busy = false;
    int cancels = 0;
    int analyses = 0;
    int syncs = 0;
};

} // namespace

class QuillfenFomKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<TSyncTaskList> jobs;
    // Raw pointers to windows handed over to the main window, in order of creation. They are valid
    // only while that main window lives, so init() empties the list.
    QList<TKeyFakeSyncWindow*> windows;
    QList<QUrl> opened;

    // Tests call this before Window(), so the main window is built over a filled list. ListState 0
    // marks a job as present; tabKeys shows it going to 1 on deletion.
    void AddJobs(const QStringList& names) {
        for (const QString& name : names) {
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = name.toStdString();
            job->AddToTaskList(*jobs);
            job->ListState = 0;
        }
    }

    // Builds the main window over the current jobs with a fake sync window for each request and a
    // recorder in place of the browser. It waits for activation because focus and shortcuts need
    // an active window; if that fails it only warns, and the test's own checks decide.
    std::unique_ptr<TQuillfenFom> Window() {
        TMainWindowServices services;
        services.makeSyncWindow = [this](int) {
            auto window = std::make_unique<TKeyFakeSyncWindow>();
            windows.append(window.get());
            return window;
        };
        services.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        auto main = std::make_unique<TQuillfenFom>(*jobs, std::move(services));
        main->show();
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main.get()))
            qWarning("the main window did not become active");
        return main;
    }

    // Returns null when no such control exists. The tests look controls up by object name, so
    // renaming one in the window breaks them.
    static TImageEx* Control(QWidget& window, const char* name) {
        return window.findChild<TImageEx*>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    // The message and input boxes keep their recorded calls and prepared answers in static state,
    // which would otherwise leak from one test into the next.
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        jobs = std::make_unique<TSyncTaskList>(tmp->path().toStdString() + "/");
        windows.clear();
        opened.clear();
        TMessageBox::ClearShown();
        TInputBox::ClearNextAnswer();
    }

    // Tab walks the header as the eye reads it, then the new job's button and the tabs.
    void tabWalksTheHeaderThenTheTabs() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B")});
        auto main = Window();
        Control(*main, "MinBtn")->setFocus(Qt::TabFocusReason);
        QStringList order;
        // Eleven stops: three window buttons, five menu buttons, the new job's button and two
        // tabs. The name is noted before Tab is pressed, so the list starts with MinBtn and the
        // last key press does not affect it.
        for (int i = 0; i < 11; ++i) {
            order.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(
            order.join(QLatin1Char(' ')),
            QStringLiteral("MinBtn BigBtn CloseBtn jobbutton actionbutton viewbutton toolsbutton HelpButton "
                           "bt_addtask Tab0 Tab1"));
    }

    // A focused picture button clicks on Space and Enter and shows its focus mark.
    void aFocusedButtonClicksOnSpaceAndEnter() {
        auto main = Window();
        TImageEx* add = Control(*main, "bt_addtask");
        add->setFocus(Qt::TabFocusReason);
        QVERIFY(add->hasFocus());
        // The focus mark is looked for at the corner pixel, so it has to reach the control's very
        // edge.
        QCOMPARE(add->grab().toImage().pixelColor(0, 0), FocusMarkColour());
        QTest::keyClick(add, Qt::Key_Space);
        QVERIFY(main->OpenEditor());
        // The editor is open without blocking the test, so it can be rejected here. OpenEditor
        // must then return null, or the second check could pass on the first editor.
        main->OpenEditor()->reject();
        QVERIFY(!main->OpenEditor());
        // Focus is set again because the editor was open in between.
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Return);
        QVERIFY(main->OpenEditor());
    }

    void shortcutsReachTheShownJob() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B")});
        auto main = Window();
        QCOMPARE(main->SelectedJob(), 0);
        // The key goes to the main window, which must pass it on to the sync window of the
        // selected job, here job 0.
        QTest::keyClick(main.get(), Qt::Key_F5);
        QCOMPARE(windows[0]->analyses, 1);
        QTest::keyClick(main.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(windows[0]->syncs, 1);
        // Escape cancels a run only.
        QTest::keyClick(main.get(), Qt::Key_Escape);
        QCOMPARE(windows[0]->cancels, 0);
        // The same key now has to cancel, since the fake reports a run. The flag is cleared again
        // so that the later keys meet an idle window.
        windows[0]->busy = true;
        QTest::keyClick(main.get(), Qt::Key_Escape);
        QCOMPARE(windows[0]->cancels, 1);
        windows[0]->busy = false;
        QTest::keyClick(main.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(main->SelectedJob(), 1);
        QTest::keyClick(main.get(), Qt::Key_F5);
        QCOMPARE(windows[1]->analyses, 1);
        // With two jobs the second Ctrl+Tab wraps round: the selection goes 0, 1, 0.
        QTest::keyClick(main.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(main->SelectedJob(), 0);
        QTest::keyClick(main.get(), Qt::Key_F1);
        QCOMPARE(opened.size(), 1);
        // The URL must be a local file, as toLocalFile gives an empty string for other schemes.
        // Only the end is compared, since the folder depends on the installation.
        QVERIFY(opened[0].toLocalFile().endsWith(TQuillfenFom::QuickStartFileName()));
        QTest::keyClick(main.get(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(main->OpenEditor());
        main->OpenEditor()->reject();
        QTest::keyClick(main.get(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(main->OpenEditor());
        main->OpenEditor()->reject();
        // Comes last because it closes the window the other keys are sent to.
        QTest::keyClick(main.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!main->isVisible());
    }

    // The menus' captions show their keys.
    void menuItemsShowTheirKeys() {
        auto main = Window();
        // Pairs of a menu action's object name and its shortcut. Qt draws an action's shortcut
        // beside its caption, so checking the property covers what the menu shows.
        const std::pair<const char*, QKeySequence> keys[] = {
            {"addnewjob1", QKeySequence(Qt::CTRL | Qt::Key_N)},
            {"addnewjobFromTemplate1", QKeySequence(Qt::CTRL | Qt::Key_E)},
            {"Rename1", QKeySequence(Qt::Key_F2)},
            {"Delete1", QKeySequence(Qt::Key_Delete)},
            {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {"QuickStart1", QKeySequence(Qt::Key_F1)}};
        for (const auto& [item, key] : keys) {
            auto* action = main->findChild<QAction*>(QString::fromLatin1(item));
            QVERIFY2(action, item);
            QCOMPARE(action->shortcut(), key);
        }
    }

    // Alt+letter and F10 open the picture menus; Left and Right move between them.
    void altLettersOpenTheMenus() {
        auto main = Window();
        const std::pair<Qt::Key, const char*> menus[] = {{Qt::Key_J, "jobbutton"},
                                                         {Qt::Key_A, "actionbutton"},
                                                         {Qt::Key_V, "viewbutton"},
                                                         {Qt::Key_T, "toolsbutton"},
                                                         {Qt::Key_H, "HelpButton"}};
        // Each menu is hidden before the next key, because an open popup would take the keyboard
        // from the main window. Its appearance is awaited rather than expected at once.
        for (const auto& [key, button] : menus) {
            QMenu* menu = main->MenuOf(QString::fromLatin1(button));
            QTest::keyClick(main.get(), key, Qt::AltModifier);
            QTRY_VERIFY2(menu->isVisible(), button);
            menu->hide();
        }
        QMenu* job = main->MenuOf(QStringLiteral("jobbutton"));
        QTest::keyClick(main.get(), Qt::Key_F10);
        QTRY_VERIFY(job->isVisible());
        // While a menu is open the arrow keys go to it, so they are sent to the menu and not to
        // the main window. The old menu must close as its neighbour opens.
        QTest::keyClick(job, Qt::Key_Right);
        QTRY_VERIFY(main->MenuOf(QStringLiteral("actionbutton"))->isVisible());
        QVERIFY(!job->isVisible());
        QTest::keyClick(main->MenuOf(QStringLiteral("actionbutton")), Qt::Key_Left);
        QTRY_VERIFY(job->isVisible());
        QTest::keyClick(job, Qt::Key_Left); // wraps to Help
        QTRY_VERIFY(main->MenuOf(QStringLiteral("HelpButton"))->isVisible());
        main->MenuOf(QStringLiteral("HelpButton"))->hide();
    }

    // Delete deletes a job only from its focused tab, after the question; arrows move along.
    void tabKeys() {
        AddJobs({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        auto main = Window();
        // No tab has been given focus yet, so Delete must not even raise the question.
        QTest::keyClick(main.get(), Qt::Key_Delete);
        QVERIFY(TMessageBox::Shown().isEmpty());
        main->TabOf(0)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(main->TabOf(0), Qt::Key_Right);
        QCOMPARE(main->SelectedJob(), 1);
        QVERIFY(main->TabOf(1)->hasFocus());
        // The answer is prepared before the key press, because the question is asked and answered
        // while the key is handled. After No the job must still have ListState 0.
        TMessageBox::SetNextAnswer(QMessageBox::No);
        QTest::keyClick(main->TabOf(1), Qt::Key_Delete);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(jobs->GetSyncTask(1)->ListState, 0);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        QTest::keyClick(main->TabOf(1), Qt::Key_Delete);
        // Deleting marks the job and leaves it at its index, so GetSyncTask(1) still finds B. The
        // selection falls back from B at 1 to A at 0.
        QCOMPARE(jobs->GetSyncTask(1)->ListState, 1);
        QCOMPARE(main->SelectedJob(), 0);
    }

    // A rename follows the editor's name rules and writes the list at once.
    void renameByF2TheMenuAndADoubleClick_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("F2") << QStringLiteral("F2");
        QTest::newRow("menu") << QStringLiteral("menu");
        QTest::newRow("double-click") << QStringLiteral("double-click");
    }
    void renameByF2TheMenuAndADoubleClick() {
        QFETCH(QString, way);
        AddJobs({QStringLiteral("A"), QStringLiteral("B")});
        auto main = Window();
        // F2 and the menu act on the selected job, while the double-click names its job by the tab
        // it hits. All three ways are therefore aimed at job B, index 1.
        const auto rename = [&] {
            if (way == QStringLiteral("F2"))
                QTest::keyClick(main.get(), Qt::Key_F2);
            else if (way == QStringLiteral("menu"))
                main->findChild<QAction*>(QStringLiteral("Rename1"))->trigger();
            else
                QTest::mouseDClick(main->TabOf(1), Qt::LeftButton);
        };
        // Select job B for the two ways that need it. The double-click starts with job A selected,
        // so the later check for selection 1 also proves that it selects the job it renames.
        if (way != QStringLiteral("double-click"))
            QTest::keyClick(main.get(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(main->SelectedJob(), way == QStringLiteral("double-click") ? 0 : 1);

        // Refused: another job's name (blanks around it count for nothing), empty, too long.
        for (const QString& bad :
             {QStringLiteral(" A "), QStringLiteral("  "), QString(51, QLatin1Char('x'))}) {
            // Cleared in each round, so the count of one below belongs to this name alone. It also
            // shows that a refusal raises a single message.
            TMessageBox::ClearShown();
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
            // The three names fail for different reasons: " A " equals job A once trimmed, two
            // blanks trim to nothing, and 51 letters are too many.
            TInputBox::SetNextAnswer(bad);
            rename();
            QCOMPARE(TMessageBox::Shown().size(), 1);
            QCOMPARE(QString::fromStdString(jobs->GetSyncTask(1)->SyncName), QStringLiteral("B"));
        }
        // Cancelled: nothing changes.
        TMessageBox::ClearShown();
        // No value stands for a cancelled input box, unlike an empty text, which is an answer and
        // gets refused.
        TInputBox::SetNextAnswer(std::nullopt);
        rename();
        QCOMPARE(QString::fromStdString(jobs->GetSyncTask(1)->SyncName), QStringLiteral("B"));

        // A valid name must raise no message and show up everywhere it is used: in the job, on the
        // tab's label and in the name a screen reader speaks.
        TInputBox::SetNextAnswer(QStringLiteral("Photos"));
        rename();
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(main->SelectedJob(), 1);
        QCOMPARE(QString::fromStdString(jobs->GetSyncTask(1)->SyncName), QStringLiteral("Photos"));
        QCOMPARE(main->LabelOf(1)->text(), QStringLiteral("Photos"));
        QCOMPARE(main->TabOf(1)->accessibleName(), QStringLiteral("Photos"));
        // Written at once.
        TSyncTaskList written(jobs->ProgramFolder());
        // A second list reads the file afresh, so this checks what is on disk and not the list in
        // memory. The main window is still open, so the write cannot have come from closing it.
        QVERIFY(written.LoadTaskList(jobs->TaskListPath()));
        QCOMPARE(written.Count(), 2);
        QCOMPARE(QString::fromStdString(written.GetSyncTask(1)->SyncName), QStringLiteral("Photos"));
    }

    // Enter confirms the About box, Escape closes it.
    void theAboutBoxTakesEnterAndEscape() {
        // Each key gets a box of its own, since the first would leave the box hidden. The key is
        // sent to the dialog and not to a button, so it must work without a button being focused.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            TAboutBox about;
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            QTest::keyClick(&about, key);
            QVERIFY(!about.isVisible());
        }
    }

    // A screen reader finds a name on everything it can act on.
    void everyControlHasAName() {
        AddJobs({QStringLiteral("A")});
        auto main = Window();
        // The walk returns the elements without a name; comparing with an empty list makes a
        // failure print the culprits.
        QCOMPARE(testing::UnnamedInteractiveElements(main.get()), QStringList());
        // The walk sees the picture buttons as buttons that can be pressed.
        QAccessibleInterface* job = QAccessible::queryAccessibleInterface(Control(*main, "jobbutton"));
        QCOMPARE(job->role(), QAccessible::Button);
        QCOMPARE(job->text(QAccessible::Name), QStringLiteral("Job"));
        QVERIFY(job->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Press through the accessibility interface, as a screen reader would, without mouse or
        // key events. It must open the same menu as a click.
        job->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(main->MenuOf(QStringLiteral("jobbutton"))->isVisible());
        main->MenuOf(QStringLiteral("jobbutton"))->hide();
        TAboutBox about;
        about.show();
        QCOMPARE(testing::UnnamedInteractiveElements(&about), QStringList());
        for (QMenu* menu : main->findChildren<QMenu*>()) {
            // Each menu is on screen while it is walked. popup() returns at once, where exec()
            // would block the test until the menu closed.
            menu->popup(QPoint(0, 0));
            QCOMPARE(testing::UnnamedInteractiveElements(menu), QStringList());
            menu->hide();
        }
    }
};

QTEST_MAIN(QuillfenFomKeysTest)
#include "QuillfenFomKeysTest.moc"
