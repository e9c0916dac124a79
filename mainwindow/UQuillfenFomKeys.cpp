// SPDX-License-Identifier: GPL-3.0-or-later
// The main window by keyboard: focus order, shortcuts, menus from the keyboard, the tabs' keys,
// renaming a job, and names for screen readers.
#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include "editor/UJobName.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"
#include "widgets/UDialogs.h"

namespace velmora {
namespace {

// Turns keys into the window's job commands in two ways: BuildKeys attaches actions that work
// anywhere in the window, and eventFilter takes keys that count only while a tab has the focus or
// a menu is open. The commands act on selected_, so the filter selects the tab that got the key
// before it calls one. BuildKeys reads the header buttons, the menus and their items, so these
// must exist first; each tab is hooked in by its own MakeTabReachable call.
const QString kTitle = QStringLiteral("Velmora");

} // namespace

QAction* TQuillfenFom::AddKey(const QKeySequence& key, std::function<void()> handler) {
    auto* action = new QAction(this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // The parent only owns the action; its shortcut is live once a widget has it in its action
    // list.
    addAction(action);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    return action;
}

// Meant to run once per window: a second call would make the AddKey actions twice, and Qt triggers
// neither of two actions that share a key in one window.
void TQuillfenFom::BuildKeys() {
    // Names and hints; the hints carry the keys.
    const struct {
        TImageEx* control;
        const char* name;
        const char* hint;
    } names[] = {{MinBtn, "Minimize", "Minimize"},
                 {BigBtn, "Maximize", "Maximize or restore"},
                 {CloseBtn, "Close", "Close (Ctrl+Q)"},
                 {jobbutton, "Job", "Job menu (Alt+J, F10)"},
                 {actionbutton, "Action", "Action menu (Alt+A)"},
                 {viewbutton, "View", "View menu (Alt+V)"},
                 {toolsbutton, "Tools", "Tools menu (Alt+T)"},
                 {HelpButton, "Help", "Help menu (Alt+H); Quick Start (F1)"},
                 {bt_addtask, "Add new job", "Add new job (Ctrl+N)"}};
    for (const auto& entry : names) {
        entry.control->setToolTip(QString::fromLatin1(entry.hint));
        Describe(entry.control, QString::fromLatin1(entry.name));
    }
    for (auto [menu, name] :
         {std::pair{jobMenu_, "Job"}, std::pair{actionMenu_, "Action"}, std::pair{viewMenu_, "View"},
          std::pair{toolsMenu_, "Tools"}, std::pair{helpMenu_, "Help"}}) {
        menu->setAccessibleName(QString::fromLatin1(name));
        menu->setTitle(QString::fromLatin1(name));
        menu->installEventFilter(this);
    }

    // Focus as the eye reads the header: the window buttons, the menus, then the new job's
    // button and the tabs; the page of the shown job follows.
    QWidget* order[] = {MinBtn,     BigBtn,      CloseBtn,   jobbutton, actionbutton,
                        viewbutton, toolsbutton, HelpButton, bt_addtask};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The menus' own items show their keys; the window takes them while no menu is open.
    const struct {
        const char* item;
        QKeySequence key;
        bool fromWindow;
    } itemKeys[] = {{"addnewjob1", QKeySequence(Qt::CTRL | Qt::Key_N), true},
                    {"addnewjobFromTemplate1", QKeySequence(Qt::CTRL | Qt::Key_E), true},
                    {"Rename1", QKeySequence(Qt::Key_F2), true},
                    // Delete acts only on a focused tab (see eventFilter): a Delete in a field
                    // or the tree never deletes a job.
                    {"Delete1", QKeySequence(Qt::Key_Delete), false},
                    {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q), true},
                    {"QuickStart1", QKeySequence(Qt::Key_F1), true}};
    for (const auto& entry : itemKeys) {
        auto* item = findChild<QAction*>(QString::fromLatin1(entry.item));
        if (!item)
            continue;
        item->setShortcut(entry.key);
        item->setShortcutContext(Qt::WindowShortcut);
        if (entry.fromWindow)
            addAction(item);
    }

    AddKey(QKeySequence(Qt::Key_F5), [this] { AnalyzeShownJob(); });
    AddKey(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { SyncShownJob(); });
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are bound.
    AddKey(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { SyncShownJob(); });
    AddKey(QKeySequence(Qt::Key_Escape), [this] { CancelShownJob(); });
    AddKey(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { SelectNextJob(1); });
    // Shift+Tab arrives as Backtab or as Tab with Shift, depending on the platform; both forms are
    // bound.
    AddKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { SelectNextJob(-1); });
    AddKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { SelectNextJob(-1); });
    const std::pair<Qt::Key, TImageExButton*> menuKeys[] = {{Qt::Key_J, jobbutton},
                                                            {Qt::Key_A, actionbutton},
                                                            {Qt::Key_V, viewbutton},
                                                            {Qt::Key_T, toolsbutton},
                                                            {Qt::Key_H, HelpButton}};
    for (auto [key, button] : menuKeys) {
        // Asked once here and kept in the lambda, so a menu made later for the button would not
        // open by its key.
        QMenu* menu = MenuOf(button->objectName());
        AddKey(QKeySequence(Qt::ALT | key), [this, button, menu] { OpenMenu(button, menu); });
    }
    AddKey(QKeySequence(Qt::Key_F10), [this] { OpenMenu(jobbutton, jobMenu_); });
}

// Needs the job's record with its tab already made. Call it in job order: the search below looks
// only at lower indexes.
void TQuillfenFom::MakeTabReachable(int jobIndex) {
    TJobViews& views = records_[static_cast<std::size_t>(jobIndex)];
    views.tab->setFocusPolicy(Qt::StrongFocus);
    views.tab->installEventFilter(this);
    const auto job = jobs_.GetSyncTask(jobIndex);
    Describe(views.tab, job ? QString::fromStdString(job->SyncName) : QString(),
             QStringLiteral("Job tab: Enter shows the job, F2 renames it, Delete deletes it, Ctrl+Tab goes "
                            "to the next job"));
    // The tabs follow the new job's button, in their order.
    QWidget* before = bt_addtask;
    // Deleted jobs keep their record, so they are passed over. With job 1 deleted, job 2 looks at
    // 1, skips it and follows tab 0; job 0 has nothing before it and follows the new job's button.
    for (int i = jobIndex - 1; i >= 0; --i) {
        const TJobViews& earlier = records_[static_cast<std::size_t>(i)];
        if (earlier.tab && !earlier.deleted) {
            before = earlier.tab;
            break;
        }
    }
    setTabOrder(before, views.tab);
}

// Compares addresses only, so it also answers whether an object is a tab at all: -1 sends
// eventFilter to the default handling.
int TQuillfenFom::JobOfTab(const QObject* tab) const {
    for (int i = 0; i < JobViewCount(); ++i)
        if (records_[static_cast<std::size_t>(i)].tab == tab)
            return i;
    return -1;
}

bool TQuillfenFom::eventFilter(QObject* watched, QEvent* event) {
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right) {
                OpenNeighbourMenu(menu, key == Qt::Key_Right ? 1 : -1);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    const int jobIndex = JobOfTab(watched);
    if (jobIndex < 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) {
        SelectTab(jobIndex);
        Rename1Click();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            SelectTab(jobIndex);
            Delete1Click();
            return true;
        }
        if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
            key->modifiers() == Qt::NoModifier) {
            // The focused tab need not be the selected one. With job 0 shown and the focus on tab
            // 2, Right must lead to 3, not 1.
            SelectTab(jobIndex);
            SelectNextJob(key->key() == Qt::Key_Right ? 1 : -1);
            if (TImageEx* tab = TabOf(selected_))
                tab->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TQuillfenFom::SelectNextJob(int step) {
    const int count = JobViewCount();
    if (count == 0)
        return;
    // With nothing selected, the start lies one step before the first candidate: forward from -1
    // tries 0 first, backward from 0 tries the last job first.
    int at = selected_ < 0 ? (step > 0 ? -1 : 0) : selected_;
    for (int tried = 0; tried < count; ++tried) {
        // Adding count keeps the remainder from going negative: with 4 jobs, back from 0 gives (0
        // - 1 + 4) % 4 = 3, and forward from 3 gives 8 % 4 = 0.
        at = (at + step + count) % count;
        if (!records_[static_cast<std::size_t>(at)].deleted) {
            SelectTab(at); // a tab scrolled out of the strip comes into view
            return;
        }
    }
}

void TQuillfenFom::OpenNeighbourMenu(QMenu* from, int step) {
    TImageExButton* buttons[] = {jobbutton, actionbutton, viewbutton, toolsbutton, HelpButton};
    const int count = static_cast<int>(std::size(buttons));
    for (int i = 0; i < count; ++i) {
        if (MenuOf(buttons[i]->objectName()) != from)
            continue;
        // Wraps at both ends: Right from Help, index 4, gives (4 + 1 + 5) % 5 = 0, the Job menu;
        // Left from Job gives 4.
        TImageExButton* next = buttons[(i + step + count) % count];
        from->hide();
        OpenMenu(next, MenuOf(next->objectName()));
        return;
    }
}

void TQuillfenFom::AnalyzeShownJob() {
    if (TSyncWindowPort* window = SyncWindowOf(selected_))
        window->Analyze();
}

void TQuillfenFom::SyncShownJob() {
    if (TSyncWindowPort* window = SyncWindowOf(selected_))
        window->Synchronize();
}

void TQuillfenFom::CancelShownJob() {
    // Escape works in the whole window, so it is also pressed with no run going; Cancel is then
    // not called.
    if (TSyncWindowPort* window = SyncWindowOf(selected_); window && window->IsBusy())
        window->Cancel();
}

void TQuillfenFom::NotifyUnwatchedRun(int jobIndex) {
    // A window that is visible and not minimised counts as watched, even when others cover it.
    // Nothing is sent while closing either.
    if (!services_.notify || closing_ || (isVisible() && !isMinimized()))
        return;
    const auto job = jobs_.GetSyncTask(jobIndex);
    TSyncWindowPort* window = SyncWindowOf(jobIndex);
    if (!job || !window)
        return;
    const QString name = QString::fromStdString(job->SyncName);
    // The click can come much later, so the lambda keeps the index and not the job or its sync
    // window.
    services_.notify(QStringLiteral("Velmora: %1").arg(name), window->LastRunSummary(), [this, jobIndex] {
        // The click shows the job.
        if (isMinimized())
            showNormal();
        // For a hidden window; show() alone would leave a minimised one minimised, hence
        // showNormal() before it.
        show();
        raise();
        activateWindow();
        SelectTab(jobIndex);
    });
}

void TQuillfenFom::ShowLog1Click() {
    if (selected_ < 0 || !services_.runLogOf || !services_.openUrl)
        return;
    const QString path = services_.runLogOf(selected_);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        const auto job = jobs_.GetSyncTask(selected_);
        TMessageBox::Show(this,
                          QStringLiteral("No run of the job \"%1\" has been logged yet.")
                              .arg(job ? QString::fromStdString(job->SyncName) : QString()),
                          kTitle, QMessageBox::Information);
        return;
    }
    services_.openUrl(QUrl::fromLocalFile(path));
}

void TQuillfenFom::Rename1Click() {
    if (selected_ < 0 || OpenEditor())
        return;
    // The index is copied before the dialog opens, so the steps after it act on the same job even
    // if selected_ changes while the user types.
    const int jobIndex = selected_;
    const auto job = jobs_.GetSyncTask(jobIndex);
    if (!job)
        return;
    const QString current = QString::fromStdString(job->SyncName);
    const auto answer =
        TInputBox::Ask(this, QStringLiteral("Rename job"), QStringLiteral("New name of the job:"), current);
    if (!answer || *answer == current)
        return;
    // An empty text means the name is accepted; otherwise the job keeps its old name and nothing
    // is written.
    const QString problem = JobNameProblem(jobs_, *answer, jobIndex);
    if (!problem.isEmpty()) {
        TMessageBox::Show(this, problem, kTitle, QMessageBox::Warning);
        return;
    }
    job->SyncName = answer->toStdString();
    ShowTabName(jobIndex);
    // The name for screen readers was set when the tab was made reachable, so it has to follow the
    // caption here.
    Describe(TabOf(jobIndex), *answer);
    // The page shows the new name as after an edit; a busy run keeps its rows until its end.
    if (TSyncWindowPort* window = SyncWindowOf(jobIndex); window && !window->IsBusy())
        window->BindJob(jobIndex);
    // The list is written at once: a rename is no edit that a later Cancel could take back. The
    // write at closing still follows.
    const bool savedBefore = saved_;
    SaveJobList();
    // Puts the mark back whatever SaveJobList made of it, so that this write does not count as the
    // one at the end of the run.
    saved_ = savedBefore;
}

} // namespace velmora
