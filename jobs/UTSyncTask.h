// SPDX-License-Identifier: GPL-3.0-or-later
// TSyncTask: one job, its stored fields named after the job list file's keys, and its Cancelled
// flag.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jobs/UTFolderSource.h"

namespace velmora {

class TSyncTaskList;

// The bounds of one filter group; -1 means no bound.
struct TFilterBounds {
    std::int32_t FileTimeMin = -1; // packed DOS date-time
    std::int32_t FileTimeMax = -1;
    std::int64_t FileSizeMin = -1; // bytes
    std::int64_t FileSizeMax = -1;

    bool operator==(const TFilterBounds&) const = default;
};

// A job: one synchronisation between two folders. Field names are the keys of the job list
// file, letter for letter. A flag is on exactly when it holds 1.
class TSyncTask : public std::enable_shared_from_this<TSyncTask> {
public:
    std::string SyncName;
    std::string SyncID;
    TFolderSource LFolder;
    TFolderSource RFolder;
    std::int32_t SyncDirection = 0; // 0 two-way; 1 and 2 one-way (2: left to right, "Backup")
    std::int32_t ForcedOrVerified = 0;
    std::int32_t IsDeleteFile = 0;
    std::int32_t SaveOldFile = 0;
    std::int32_t UseTempFile = 0;
    std::int32_t CheckNoChange = 0;
    std::int32_t EstimateDiskSpace = 0;
    std::vector<std::string> IncludeFilterr;
    std::vector<std::string> ExcludeFilterr;
    std::int32_t ExcludeEmtpyFolder = 0;
    std::int32_t ExcludeHiddenFile = 0;
    std::int32_t ExcludeSystemFile = 0;
    TFilterBounds IncludeFilter;
    TFilterBounds ExcludeFilter;
    std::int32_t StartAnalyze = 0;
    std::int32_t StartSync = 0;
    std::int32_t ConnectAnalyze = 0;
    std::int32_t ConnectSync = 0;
    std::int32_t LogoffAnalyze = 0;
    std::int32_t LogoffSync = 0;
    std::int32_t PeriodAnalyze = 0;
    std::int32_t PeriodSync = 0;
    std::int32_t Hours = 0;
    std::int32_t minutes = 0;
    std::int32_t TSsync = 0;
    std::int32_t TSanalyze = 0;
    std::string TaskScheduler;
    std::int32_t Conflicts = 0;
    std::int32_t EnsureFolderTags = 0;

    std::int32_t ListState = 0;         // a TListState
    std::atomic<bool> Cancelled{false}; // run-time stop request, polled by the workers

    TSyncTask() = default;
    TSyncTask(const TSyncTask&) = delete;
    TSyncTask& operator=(const TSyncTask&) = delete;

    // Sets ListState to 2 and appends this job at the end of the list, which shares its ownership.
    void AddToTaskList(TSyncTaskList& list);

    // Equal stored fields (ListState and Cancelled are not stored).
    bool SameStoredFields(const TSyncTask& other) const;
};

// Where a job stands in the list during a run (not stored).
enum TListState : std::int32_t { ListStateRead = 0, ListStateDeleted = 1, ListStateAdded = 2 };

// A job marked deleted: it keeps its index for the run, but is neither shown, run nor saved.
inline bool IsDeleted(const TSyncTask& job) {
    return job.ListState == ListStateDeleted;
}

inline bool IsOn(std::int32_t flag) {
    return flag == 1;
}

} // namespace velmora
