// SPDX-License-Identifier: GPL-3.0-or-later
// The plan file: the file rows of an analysis with their actions and the identities the scan saw,
// saved as JSON and read back into the rows a synchronisation runs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/UResult.h"
#include "engine/UFileIdentity.h"
#include "engine/UItemData.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

// The format's name and the one version this program writes and reads.
inline constexpr std::string_view kPlanFormat = "velmora-plan";
inline constexpr int kPlanVersion = 1;

// A larger file is refused before it is read (a plan of 200,000 rows takes about 50 MiB).
inline constexpr std::size_t kMaxPlanBytes = 1024u * 1024u * 1024u;

// One file row of a plan.
struct TPlanRow {
    // The row's place in the result tree: its names from below the root row, joined by "/".
    std::string Path;
    // Each side's file below its side's folder, empty when the side has no file. The same as Path
    // but where two names differing only in letter case were paired.
    std::string LeftPath;
    std::string RightPath;
    std::int32_t Code = Same;
    std::int32_t Action = NoCopy; // a TDirection
    // Each side's file as the scan saw it; Known() exactly when the side has a file.
    TFileIdentity LeftIdentity;
    TFileIdentity RightIdentity;
    // What the job's settings chose for a row of the record of the last run (TRowChoice): a
    // conflict's winner, "Keep both", an empty folder, a move's ends.
    std::uint8_t Choice = 0;
    // A move carried over (ChoiceMoveTarget): the file renamed, below the side the action writes,
    // as the scan saw it.
    std::string MoveFrom;
    TFileIdentity MoveFromIdentity;
};

// What a plan holds: the job or the two folders, the job's direction and whether previous versions
// are kept, and the file rows in display order.
struct TPlan {
    bool FromJobList = false; // JobName names a job of the job list
    std::string JobName;
    std::string LeftRoot; // the sides' folders (FolerAllName)
    std::string RightRoot;
    std::int32_t SyncDirection = NoCopy; // 0 two-way; 1 and 2 one-way
    bool KeepPrevious = false;
    // Each side's files as the analysis counted them, for the mass deletion check of the run; a
    // plan without them counts every deletion as one.
    std::int64_t LeftFiles = 0;
    std::int64_t RightFiles = 0;
    std::vector<TPlanRow> Rows;
};

// The plan of the file rows below `root` (a tree that BuildRows made for `job`), in display order.
TPlan MakePlan(const TItemNode& root, const TSyncTask& job, bool fromJobList);

// The plan as JSON text: one row a line; DEL and the C1 controls escaped.
std::string PlanText(const TPlan& plan);

// Reads plan text and checks everything that needs no file system: format and version, the job's
// direction, and per row its path (relative, no empty, "." or ".." component, no "__Save__" or
// "__FileSync__"), its code (0 to 10), the sides that have a file, its choice, and that its action
// is one the sync window could pick for it (no copy from a side without a file, no copy against a
// one-way job's direction, none for a row whose sides are the same; a deletion carried over or
// its copy back). A refused plan's error text is one line; a row's fault names the row.
TResult<TPlan> ParsePlan(std::string_view text);

// Reads and checks the plan file at `path`; a missing file is "there is no such file" (ENOENT).
TResult<TPlan> LoadPlan(const std::string& path);

// Writes the plan to `path` in one step (temporary file, flush, rename), readable by its owner
// only. The error carries the errno value of the step that failed.
TStatus SavePlan(const std::string& path, const TPlan& plan);

// Whether a plan of a job of the list fits that job as it is today (its folders, its direction);
// the error text says what differs.
TStatus PlanFitsJob(const TPlan& plan, const TSyncTask& job);

// The job a plan of two folders runs as: local folders, the plan's direction and keep-previous.
std::shared_ptr<TSyncTask> PlanAdHocJob(const TPlan& plan);

// The rows of the plan as BuildRows makes them for `job`: the root row of the job holding folder
// rows and file rows with each side's path, size, packed time and identity, and the plan's
// action. Attributes are not part of a plan: a copy takes its permissions from the file itself.
std::unique_ptr<TItemNode> BuildPlanRows(const TPlan& plan, const TSyncTask& job);

} // namespace velmora
