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
