// SPDX-License-Identifier: GPL-3.0-or-later
// Job list folders and jobs for the job list tests.
#pragma once
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "jobs/USyncTaskList.h"
#include "tests/common/TempTree.h"

namespace velmora::test {

// How a reading of a job list ended, as its result tells it: the kinds the callers tell apart.
enum class TLoadKind { Complete, NoFile, Unreadable, NotJobList, StoppedEarly };

inline TLoadKind LoadKind(const TResult<TJobListRead>& result) {
    if (!result)
        return result.Errno() == ENOENT ? TLoadKind::NoFile
               : result.Errno() != 0    ? TLoadKind::Unreadable
                                        : TLoadKind::NotJobList;
    return result->StoppedEarly() ? TLoadKind::StoppedEarly : TLoadKind::Complete;
}

// The reading's short reason for the user: the error's, or the early stop's.
inline std::string LoadDetail(const TResult<TJobListRead>& result) {
    return result ? result->detail : result.Error().Message();
}

// How a save of the job list ended, as its errno tells it.
enum class TSaveKind { Saved, StoredListUnreadable, ReadOnly, WriteFailed, Held };

inline TSaveKind SaveKind(const TStatus& saved) {
    if (saved)
        return TSaveKind::Saved;
    switch (saved.Errno()) {
    case kTaskListHeld:
        return TSaveKind::Held;
    case kStoredListUnreadable:
        return TSaveKind::StoredListUnreadable;
    case EACCES:
        return TSaveKind::ReadOnly;
    default:
        return TSaveKind::WriteFailed;
    }
}

inline std::string SaveDetail(const TStatus& saved) {
    return saved ? std::string() : saved.Error().Message();
}

// The program's folder of a job list test as the program is given it: with its trailing separator.
inline std::string ProgramFolder(const TTempTree& folder) {
    return folder.Root() + "/";
}

// A job whose every stored field differs from its default, with the characters that test the
// encodings: markup, non-ASCII, blanks, negative numbers and empty pattern entries.
inline std::shared_ptr<TSyncTask> MakeFullJob(const std::string& name) {
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = name;
    job->SyncID = "{id <&> " + name + "}";
    job->SyncDirection = 2;
    job->ForcedOrVerified = -7;
    job->IsDeleteFile = 1;
    job->SaveOldFile = 1;
    job->UseTempFile = 2;
    job->CheckNoChange = 3;
    job->EstimateDiskSpace = 1;
    job->LFolder = {1, "/home/ünï/left & <dir>", 4, "alice", "p\"w'd<&>", 5, 6, "-----KEY-----\nabc\n"};
    job->RFolder = {2, "/mnt/right", -1, "", "", 0, 0, ""};
    job->IncludeFilterr = {"*.txt", "", "naïve *.doc", "  spaced  "};
    job->ExcludeFilterr = {"~*"};
    job->ExcludeEmtpyFolder = 1;
    job->ExcludeHiddenFile = 1;
    job->ExcludeSystemFile = -1;
    job->IncludeFilter = {0x4A210000, 0x5A210000, 0, 2147483647};
    job->ExcludeFilter = {-1, 123, -2147483648LL, -1};
    job->StartAnalyze = 1;
    job->StartSync = 1;
    job->ConnectAnalyze = 1;
    job->ConnectSync = 1;
    job->LogoffAnalyze = 1;
    job->LogoffSync = 1;
    job->PeriodAnalyze = 1;
    job->PeriodSync = 1;
    job->Hours = 25;
    job->minutes = 59;
    job->TSsync = 8;
    job->TSanalyze = 9;
    job->TaskScheduler = "daily 03:00";
    job->Conflicts = 10;
    job->EnsureFolderTags = 11;
    return job;
}

} // namespace velmora::test
