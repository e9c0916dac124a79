// SPDX-License-Identifier: GPL-3.0-or-later
// TFarSides: a job's sides on other machines as one run reaches them, opened on the run's thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "base/UResult.h"
#include "engine/UFarFolder.h"
#include "engine/USideSource.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

// The far sides of one run. Whatever holds their connections is held by these members only, so
// the connections close when the run lets the object go.
struct TFarSides {
    TSideSources Sources;                 // the analysis scans the far sides through these
    std::shared_ptr<IFarFolder> LeftFar;  // the synchronisation writes the far sides through these;
    std::shared_ptr<IFarFolder> RightFar; // null where the side cannot be written
    std::function<void()> KeepAlive;      // a word on every connection, so that none goes idle
    int KeepAliveMilliseconds = 30000;    // how often KeepAlive is called while the run goes
};

// Opens the far sides of a job on a worker's thread. It may take long (a dead host: up to the
// connect timeout) and must end soon after `cancelled` is set. Each failure is one line.
using TFarSidesOpener =
    std::function<TResult<TFarSides>(const TSyncTask& job, const std::atomic<bool>& cancelled)>;

// A side on another machine (DeviceType 3).
inline bool IsFarSide(const TFolderSource& side) {
    return side.DeviceType == 3;
}
inline bool HasFarSide(const TSyncTask& job) {
    return IsFarSide(job.LFolder) || IsFarSide(job.RFolder);
}

} // namespace velmora
