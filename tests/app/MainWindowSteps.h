// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a test does through the real main window: reach a job's docked sync window, press one of
// its run buttons and wait for the run, select a row, trigger a menu item; and the job names a
// job list holds and the tabs show.
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UResultTreeModel.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/ImageEx.h"

namespace velmora::test {

inline TFSyncMain* SyncWindow(const TQuillfenFom& main, int jobIndex) {
    return qobject_cast<TFSyncMain*>(main.SyncWindowOf(jobIndex)->Widget());
}

inline bool Run(TFSyncMain* w, void (TFSyncMain::*button)()) {
    QSignalSpy ended(w, &TFSyncMain::RunEnded);
    (w->*button)();
    return WaitRuns(ended, 1);
}

inline void Select(TFSyncMain* w, const QString& name) {
    const QModelIndex row = FindItem(*w->ResultModel(), {}, name);
    QVERIFY2(row.isValid(), qPrintable(name));
    w->ResultTree()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

inline void Trigger(const TQuillfenFom& main, const char* item) {
    auto* action = main.findChild<QAction*>(QString::fromLatin1(item));
    QVERIFY2(action, item);
    action->trigger();
}

// The job names in the job list at `path`, in order.
inline QStringList JobNamesIn(const std::string& path) {
    TSyncTaskList list(std::string{});
    (void)list.LoadTaskList(path); // a list that cannot be read names no jobs
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(QString::fromStdString(list.GetSyncTask(i)->SyncName));
    return names;
}

// The job names on the main window's tabs, in job order.
inline QStringList ShownJobNames(const TQuillfenFom& main) {
    QStringList names;
    for (int i = 0; i < main.JobViewCount(); ++i)
        if (main.TabOf(i)->isVisibleTo(main.TabStrip()))
            names.append(main.LabelOf(i)->text());
    return names;
}

} // namespace velmora::test
