// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The analysis's second pass: each file row compared with the record of the last run (or by
// today's rules without one), its code and the choice the job's settings make for it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/UFileStructure.h"
#include "engine/UFolderLister.h"
#include "engine/UThreeWayCompare.h"

namespace velmora {

class TBeenTortured;
class TRecordCursor;

// The record's changes the pass found true already: rows in step whose entry is missing or stale,
// and entries of paths gone from both sides.
struct TRecordChanges {
    std::vector<const TFileAttri*> InStep; // file rows, both sides present and equal
    std::vector<std::string> Gone;         // relative paths, "/" between names
};

struct TClassifyInput {
    TThreeWaySettings Settings;
    // The record's entries, read beside the rows; null without a record.
    TRecordCursor* Cursor = nullptr;
    // Whether the entries may decide deletions, conflicts and moves (TRecordOpening::Trusted).
    bool Trusted = false;
    // The job's filter: a file gone from a side that the filter would hide there today is unknown,
    // not deleted. Null: no filter.
    const TBeenTortured* Filter = nullptr;
    // The folders the scan could not read (full paths): nothing below them counts as gone.
    const std::vector<TUnreadableFolder>* Unreadable = nullptr;
    // The scanned folders' prefixes (the scan roots' Name), to place rows in the unreadable folders.
    std::string LeftPrefix;
    std::string RightPrefix;
    // Where to note the record's changes; null: none are noted.
    TRecordChanges* Changes = nullptr;
    // Sides on another machine: nothing of theirs is looked at on this machine's disk (whether a
    // path is gone there, whether two files hold the same bytes).
    bool LeftFar = false;
    bool RightFar = false;
    // Sides that know no inodes (SFTP): compared with the record, and recorded, by size and whole
    // seconds (SideOf's `wholeSeconds`).
    bool LeftWholeSeconds = false;
    bool RightWholeSeconds = false;
};

// What the pass found, for the log's counts.
struct TClassifyCounts {
    std::int64_t Conflicts = 0;
    std::int64_t DeleteOnLeft = 0; // files whose left copy is to go into "__Save__"
    std::int64_t DeleteOnRight = 0;
    std::int64_t Deleted = 0; // gone from a side, deletions not carried over
    std::int64_t Moves = 0;   // moves carried over as one rename (not counted as deletions)

    bool operator==(const TClassifyCounts&) const = default;
};

// Sets the code (TCompareCode) and the choice (TRowChoice) of every file row below `result`, and
// counts the changes of its folder rows again. Rows are visited in tree order (names in byte
// order, each folder followed by what lies below it), as the record's entries come. Stops early,
// leaving the rest as the comparison made them, once `cancelled` is set.
TClassifyCounts ClassifyRows(TFileAttri& result, const TClassifyInput& input,
                             const std::atomic<bool>& cancelled);

// A side as the record keeps it, from a scan node (null: absent). The change time is not scanned.
// `wholeSeconds`: a side that knows no inodes, kept by size and whole seconds.
TSideState SideOf(const TFileAttri* node, bool wholeSeconds = false);

// Whether a recorded side is still the side as it stands (the change time aside).
bool SameSide(const TSideState& a, const TSideState& b);

} // namespace velmora
