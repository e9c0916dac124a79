// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a row becomes when each side is compared with its own state at the last run: copies,
// conflicts, deletions, moves; and today's rules where there is no record to compare with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/URecordEntry.h"

namespace velmora {

// The job's "Automatically resolve conflicts" (`Conflicts`), by its index in the list.
enum class TConflictChoice : std::int32_t {
    DontMove = 0,
    NewerWins = 1,
    LeftWins = 2,
    RightWins = 3,
    KeepBoth = 4
};

// Which way changes flow: `SyncDirection` 0, 2 ("Backup"), 1.
enum class TFlow : std::uint8_t { TwoWay, LeftToRight, RightToLeft };

struct TThreeWaySettings {
    TFlow Flow = TFlow::TwoWay;
    bool PropagateDeletions = false; // "Propagete Deletions" (`IsDeleteFile`)
    TConflictChoice Conflicts = TConflictChoice::DontMove;
};

// The settings of a job's stored fields; an unknown direction counts as two-way, an unknown
// choice as "Don't move".
TThreeWaySettings ThreeWaySettingsOf(std::int32_t syncDirection, std::int32_t isDeleteFile,
                                     std::int32_t conflicts);

enum class TRowFate : std::uint8_t {
    InStep,          // nothing to do; both sides are written to the record as they are
    CopyLeftToRight, // changed (or made) on the left only
    CopyRightToLeft,
    Conflict,     // see TConflictKind; what the run does is `Resolution`
    DeleteOnLeft, // gone from the right: the left's copy is moved into the left root's "__Save__"
    DeleteOnRight,
    DeletedOnLeft,  // gone from the left, deletions not carried over: shown, and the default copies it back
    DeletedOnRight, //   (right to left for DeletedOnLeft)
    LeftAlone,      // shown, nothing done: a change on a one-way job's receiving side; a folder made
                    // without a record (made only on the way to its files, as without a record)
    Unknown,        // hidden from the scan on a side (filter, unreadable folder): nothing done, entry kept
};

enum class TConflictKind : std::uint8_t {
    None,
    BothChanged,      // changed on both sides since the last run, and now different
    DeletedVsChanged, // gone from one side, changed on the other: the changed file is kept
    NoRecord,         // no entry, the same packed time, different sizes
    KindsDiffer,      // a file on one side, a folder on the other: never settled on its own
};

enum class TConflictWinner : std::uint8_t { None, Left, Right };

struct TRowDecision {
    TRowFate Fate = TRowFate::InStep;
    TConflictKind Conflict = TConflictKind::None;
    // For a conflict: whose version the run copies over the other's; None is "Don't move".
    TConflictWinner Winner = TConflictWinner::None;
    // "Keep both": the losing version is also copied beside the winner on both sides.
    bool KeepLoser = false;
    // The version replaced is kept in "__Save__" whatever "Save Previous Version" says (a
    // conflict's loser, a one-way job's receiving side changed as well).
    bool SaveReplaced = false;
    // Sizes equal, times differ on a row changed on both sides: identical bytes make it InStep.
    bool ContentCheck = false;

    bool operator==(const TRowDecision&) const = default;
};

// One row as the scan saw it.
struct TRowSides {
    TSideState Left;
    TSideState Right;
    bool LeftHidden = false; // excluded by the filter, or below a folder that could not be read
    bool RightHidden = false;
    std::int32_t TodayCode = 0; // the comparison's code from the packed times (TCompareCode)
};

// What the row becomes. `entry` is the record's entry for the path, nullptr for none; it counts
// only when `recordTrusted` (a record that was opened Usable), which also lets an empty folder
// made since the last run be made on the other side.
TRowDecision ClassifyRow(const TRowSides& sides, const TRecordEntry* entry, bool recordTrusted,
                         const TThreeWaySettings& settings);

// Changed since the last run: kind, size, nanosecond time or inode differ (a folder: only its
// kind); a new change time alone (chmod, a parent renamed) is no change of content.
bool ChangedSince(const TSideState& now, const TSideState& recorded);

// Pairs the entries that vanished from one side with those that appeared on it: the same inode,
// size and time, a file or link on both. An entry that could pair with more than one is left
// unpaired, and so is one without an inode (a side that tells none). Returns (index in vanished, index in
// appeared).
std::vector<std::pair<std::size_t, std::size_t>> PairMoves(const std::vector<TSideState>& vanished,
                                                           const std::vector<TSideState>& appeared);

enum class TMoveFate : std::uint8_t { None, MoveOnLeft, MoveOnRight };

// A paired move, from the decisions of its two rows: carried over as one rename on the other side
// when the vanished row deletes there and the appeared row copies there; otherwise each row goes
// its own way (copied, and the old one shown as deleted).
TMoveFate MoveOf(const TRowDecision& vanished, const TRowDecision& appeared);

// Whether moving `deletions` of a side's `files` into "__Save__" is a mass deletion, which a
// run started by the user asks about first and any other run refuses: more than half of the
// side's files, or more than 1,000.
bool IsMassDeletion(std::int64_t deletions, std::int64_t files);
// "N files would be moved to __Save__ on the right. Go on?"
std::string MassDeletionQuestion(std::int64_t deletions, bool rightSide);
// The log line of a run that refused one.
std::string MassDeletionRefusedLine(std::int64_t deletions, bool rightSide);

} // namespace velmora
