// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the sync window tests share: folder trees in a temp folder, a job list of one folder
// pair, waiting for runs, and holding a worker at one of its events.
#include <QAbstractItemModel>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "syncwindow/UFSyncMain.h"
#include "tests/common/TempTree.h"

namespace velmora::test {

// A left and a right folder, and a job list (in its own program folder) with one job on them.
class SyncFolders {
public:
    SyncFolders() : jobs(tree.Folder("program") + "/") {
        tree.Folder("L");
        tree.Folder("R");
    }

    std::string Left(const std::string& rel = "") const { return tree.Path("L/" + rel); }
    std::string Right(const std::string& rel = "") const { return tree.Path("R/" + rel); }

    static void File(const std::string& path, const std::string& bytes, std::time_t mtime) {
        TTempTree::Write(path, bytes, mtime);
    }
    static std::string Read(const std::string& path) { return TTempTree::Read(path); }

    // Adds a job on the two folders (without their trailing "/"), changed by `set` first.
    std::shared_ptr<TSyncTask> AddJob(const std::function<void(TSyncTask&)>& set = {}) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = "Job " + std::to_string(jobs.Count());
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = Left().substr(0, Left().size() - 1);
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = Right().substr(0, Right().size() - 1);
        if (set)
            set(*job);
        job->AddToTaskList(jobs);
        return job;
    }

    TTempTree tree{"syncwindow"};
    TSyncTaskList jobs;
    static constexpr std::time_t kOld = 1600000000;
    static constexpr std::time_t kNew = 1700000000;
};

// The first row named `name` below `parent`, depth first; invalid when there is none.
inline QModelIndex FindItem(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name) {
    for (int i = 0; i < model.rowCount(parent); ++i) {
        const QModelIndex child = model.index(i, 0, parent);
        if (child.data().toString() == name)
            return child;
        if (const QModelIndex below = FindItem(model, child, name); below.isValid())
            return below;
    }
    return {};
}

// Waits until the window has ended `count` runs in all (RunEnded signals seen by the spy).
inline bool WaitRuns(QSignalSpy& spy, int count, int ms = 20000) {
    while (spy.count() < count)
        if (!spy.wait(ms))
            return false;
    return true;
}

// Holds a window's worker at its n-th event (from 1) until Release(), or until the job is
// cancelled (as a worker stops at its next poll). Held() comes on the test's thread.
class WorkerHold : public QObject {
    Q_OBJECT
public:
    void Arm(TFSyncMain& window, const TSyncTask& job, int at) {
        count_ = 0;
        window.SetWorkerHookForTesting([this, &job, at] {
            if (++count_ != at)
                return;
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT Held(); }, Qt::QueuedConnection);
            while (!release_.tryAcquire(1, 5))
                if (job.Cancelled.load())
                    return;
        });
    }
    void Release() { release_.release(); }

Q_SIGNALS:
    void Held();

private:
    std::atomic<int> count_{0};
    QSemaphore release_;
};

} // namespace velmora::test
