// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of a row compared with the record of the last run, and the pairing of moves.
#include "engine/UThreeWayCompare.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "engine/UItemData.h"

namespace velmora {
namespace {

// Decides what a row needs from its two sides, its recorded entry and the job's settings, and
// finds deletions and copies that are really one moved file. ClassifyRow swaps the sides of a
// right-to-left job, so that Classify holds a single set of rules, and swaps the answer back. Each
// rule in Classify relies on the cases returned above it, so their order matters. PairMoves
// matches files by identity alone, and MoveOf accepts a pair only if both rows' decisions fit. No
// state is kept between calls.
TRowDecision Fate(TRowFate fate) {
    TRowDecision d;
    d.Fate = fate;
    return d;
}

// Without a winner nothing is replaced, so both flags stay false whatever `keepLoser` says.
TRowDecision Conflict(TConflictKind kind, TConflictWinner winner, bool keepLoser = false) {
    TRowDecision d;
    d.Fate = TRowFate::Conflict;
    d.Conflict = kind;
    d.Winner = winner;
    d.KeepLoser = keepLoser && winner != TConflictWinner::None;
    d.SaveReplaced = winner != TConflictWinner::None;
    return d;
}

// A one-way job's sending side replaces the receiving side's own change, which is kept.
TRowDecision CopySaving(TRowFate fate) {
    TRowDecision d = Fate(fate);
    d.SaveReplaced = true;
    return d;
}

TConflictWinner Newer(const TSideState& left, const TSideState& right) {
    if (left.MtimeNs == right.MtimeNs)
        return TConflictWinner::None;
    return left.MtimeNs > right.MtimeNs ? TConflictWinner::Left : TConflictWinner::Right;
}

TRowDecision ChosenConflict(TConflictKind kind, const TRowSides& s, TConflictChoice choice) {
    switch (choice) {
    case TConflictChoice::NewerWins:
        return Conflict(kind, Newer(s.Left, s.Right)); // equal times: "Don't move"
    case TConflictChoice::LeftWins:
        return Conflict(kind, TConflictWinner::Left);
    case TConflictChoice::RightWins:
        return Conflict(kind, TConflictWinner::Right);
    case TConflictChoice::KeepBoth: {
        const TConflictWinner newer = Newer(s.Left, s.Right);
        // Equal times name no newer side, but keeping both needs a winner, so the left one is
        // taken.
        return Conflict(kind, newer == TConflictWinner::None ? TConflictWinner::Left : newer, true);
    }
    case TConflictChoice::DontMove:
        break;
    }
    return Conflict(kind, TConflictWinner::None);
}

// Inodes are left out: the two sides are separate files, so their numbers say nothing about equal
// content.
bool Alike(const TSideState& a, const TSideState& b) {
    return a.Kind == b.Kind && (a.Kind == TEntryKind::Folder || (a.Size == b.Size && a.MtimeNs == b.MtimeNs));
}

// The rules for a left-to-right or two-way job; a right-to-left job is this one mirrored.
TRowDecision Classify(const TRowSides& s, const TRecordEntry* e, bool trusted,
                      const TThreeWaySettings& settings) {
    const bool oneWay = settings.Flow == TFlow::LeftToRight;
    const bool deletions = settings.PropagateDeletions;
    // Tested before presence, so that a hidden side is never taken for a deleted one.
    if (s.LeftHidden || s.RightHidden)
        return Fate(TRowFate::Unknown);
    const bool lp = s.Left.Present();
    const bool rp = s.Right.Present();
    if (!lp && !rp)
        return Fate(TRowFate::InStep); // gone from both: its entry goes
    // Only a folder against something else stops here, whatever conflict choice is set; a file
    // against a link goes on to the rules below.
    if (lp && rp && s.Left.Kind != s.Right.Kind &&
        (s.Left.Kind == TEntryKind::Folder || s.Right.Kind == TEntryKind::Folder))
        return Conflict(TConflictKind::KindsDiffer, TConflictWinner::None);

    if (!trusted || !e) {
        // Today's rules: the packed times decide, except that equal times never hide a
        // difference in size.
        if (lp != rp) {
            const TSideState& only = lp ? s.Left : s.Right;
            // A lone folder is created on the other side only when a trusted record lacks it,
            // which marks it as new, and deletions are carried over; otherwise it stays where it
            // is.
            if (only.Kind == TEntryKind::Folder && !(trusted && deletions))
                return Fate(TRowFate::LeftAlone);
            if (rp && oneWay)
                return Fate(TRowFate::LeftAlone);
            return Fate(lp ? TRowFate::CopyLeftToRight : TRowFate::CopyRightToLeft);
        }
        if (s.Left.Kind == TEntryKind::Folder)
            return Fate(TRowFate::InStep);
        switch (s.TodayCode) {
        case LeftNewer:
            return Fate(TRowFate::CopyLeftToRight);
        case RightNewer:
            return Fate(oneWay ? TRowFate::LeftAlone : TRowFate::CopyRightToLeft);
        default:
            if (s.Left.Size == s.Right.Size)
                return Fate(TRowFate::InStep);
            // The two-way choice compares nanosecond times, so NewerWins can still find a winner
            // where the packed times were equal.
            return oneWay ? CopySaving(TRowFate::CopyLeftToRight)
                          : ChosenConflict(TConflictKind::NoRecord, s, settings.Conflicts);
        }
    }

    // A missing side counts as unchanged here; its absence is handled by the branches below.
    const bool lc = lp && ChangedSince(s.Left, e->Left);
    const bool rc = rp && ChangedSince(s.Right, e->Right);
    if (!lp) { // gone from the left
        // A one-way job follows the sending side, so `rc` plays no part in this answer.
        if (oneWay)
            return Fate(deletions ? TRowFate::DeleteOnRight : TRowFate::LeftAlone);
        if (!deletions)
            return Fate(TRowFate::DeletedOnLeft);
        // A change outlives a deletion without asking the conflict setting: a file deleted on the
        // left but edited on the right gives a conflict that the right wins.
        return rc ? Conflict(TConflictKind::DeletedVsChanged, TConflictWinner::Right)
                  : Fate(TRowFate::DeleteOnRight);
    }
    if (!rp) { // gone from the right
        // Only a new change on the sending side brings the file back; an unchanged one stays
        // deleted on the right, whether or not deletions are carried over.
        if (oneWay)
            return Fate(lc ? TRowFate::CopyLeftToRight : TRowFate::DeletedOnRight);
        if (!deletions)
            return Fate(TRowFate::DeletedOnRight);
        return lc ? Conflict(TConflictKind::DeletedVsChanged, TConflictWinner::Left)
                  : Fate(TRowFate::DeleteOnLeft);
    }
    // Two unchanged sides are in step even if their times differ from each other, since each is
    // measured against its own recorded state.
    if (s.Left.Kind == TEntryKind::Folder || (!lc && !rc))
        return Fate(TRowFate::InStep);
    if (lc && !rc)
        return Fate(TRowFate::CopyLeftToRight);
    // The right side must have changed here, as the case of no change has already returned.
    if (!lc)
        return Fate(oneWay ? TRowFate::LeftAlone : TRowFate::CopyRightToLeft);
    // Both sides changed but ended with the same kind, size and time, so there is nothing to
    // settle.
    if (Alike(s.Left, s.Right))
        return Fate(TRowFate::InStep);
    TRowDecision d = oneWay ? CopySaving(TRowFate::CopyLeftToRight)
                            : ChosenConflict(TConflictKind::BothChanged, s, settings.Conflicts);
    // Different sizes already prove different contents; only equal sizes leave the question open.
    d.ContentCheck = s.Left.Size == s.Right.Size;
    return d;
}

// Fates that name no side, such as InStep or Conflict, pass through as they are; a conflict's side
// is in Winner, which ClassifyRow swaps itself.
TRowFate Mirror(TRowFate fate) {
    switch (fate) {
    case TRowFate::CopyLeftToRight:
        return TRowFate::CopyRightToLeft;
    case TRowFate::CopyRightToLeft:
        return TRowFate::CopyLeftToRight;
    case TRowFate::DeleteOnLeft:
        return TRowFate::DeleteOnRight;
    case TRowFate::DeleteOnRight:
        return TRowFate::DeleteOnLeft;
    case TRowFate::DeletedOnLeft:
        return TRowFate::DeletedOnRight;
    case TRowFate::DeletedOnRight:
        return TRowFate::DeletedOnLeft;
    default:
        return fate;
    }
}

std::int32_t MirrorCode(std::int32_t code) {
    switch (code) {
    case LeftOnly:
        return RightOnly;
    case RightOnly:
        return LeftOnly;
    case LeftNewer:
        return RightNewer;
    case RightNewer:
        return LeftNewer;
    default:
        return code;
    }
}

} // namespace

TThreeWaySettings ThreeWaySettingsOf(std::int32_t syncDirection, std::int32_t isDeleteFile,
                                     std::int32_t conflicts) {
    TThreeWaySettings s;
    s.Flow = syncDirection == LeftToRight   ? TFlow::LeftToRight
             : syncDirection == RightToLeft ? TFlow::RightToLeft
                                            : TFlow::TwoWay;
    s.PropagateDeletions = isDeleteFile != 0;
    // The range check comes before the cast, so a stored number outside 0 to 4 becomes DontMove
    // instead of an enumerator that no case handles.
    s.Conflicts = conflicts >= 0 && conflicts <= 4 ? static_cast<TConflictChoice>(conflicts)
                                                   : TConflictChoice::DontMove;
    return s;
}

// Any difference counts, not just a later time: restoring an older copy is a change too. The inode
// catches a file replaced by another of the same size and time.
bool ChangedSince(const TSideState& now, const TSideState& recorded) {
    if (now.Kind != recorded.Kind)
        return true;
    if (now.Kind == TEntryKind::Folder)
        return false; // its contents are rows of their own
    return now.Size != recorded.Size || now.MtimeNs != recorded.MtimeNs || now.Inode != recorded.Inode;
}

// For example, in a right-to-left job a recorded file gone from the right is seen by Classify as
// gone from the left; with deletions on it answers DeleteOnRight, which is turned back into
// DeleteOnLeft.
TRowDecision ClassifyRow(const TRowSides& sides, const TRecordEntry* entry, bool recordTrusted,
                         const TThreeWaySettings& settings) {
    if (settings.Flow != TFlow::RightToLeft)
        return Classify(sides, entry, recordTrusted, settings);
    const TRowSides mirrored{sides.Right, sides.Left, sides.RightHidden, sides.LeftHidden,
                             MirrorCode(sides.TodayCode)};
    TRecordEntry mirroredEntry;
    if (entry)
        mirroredEntry = {entry->Path, entry->Right, entry->Left};
    TThreeWaySettings leftToRight = settings;
    // Classify treats every flow but LeftToRight as two-way, so the mirrored job must be given
    // this one.
    leftToRight.Flow = TFlow::LeftToRight;
    // A missing entry must stay null, since an empty one would read as a recorded row.
    TRowDecision d = Classify(mirrored, entry ? &mirroredEntry : nullptr, recordTrusted, leftToRight);
    d.Fate = Mirror(d.Fate);
    if (d.Winner != TConflictWinner::None)
        d.Winner = d.Winner == TConflictWinner::Left ? TConflictWinner::Right : TConflictWinner::Left;
    return d;
}

// Returns index pairs (vanished, appeared) that share inode, size and time. A key met twice in
// either list gives no pair, because hard links, for instance, leave it open which name became
// which.
std::vector<std::pair<std::size_t, std::size_t>> PairMoves(const std::vector<TSideState>& vanished,
                                                           const std::vector<TSideState>& appeared) {
    using TKey = std::tuple<std::uint64_t, std::int64_t, std::int64_t>;
    // Two values beyond any real index serve as marks: kTwice - 1 for not seen yet, kTwice for
    // seen more than once.
    constexpr std::size_t kTwice = static_cast<std::size_t>(-1);
    // Each key's one index in each list, or kTwice where it occurs more than once.
    std::map<TKey, std::pair<std::size_t, std::size_t>> byKey;
    auto note = [&](const std::vector<TSideState>& list, bool first) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const TSideState& s = list[i];
            // Without an inode (SFTP) a size and a time are no proof of one file: no move.
            if ((s.Kind != TEntryKind::File && s.Kind != TEntryKind::Link) || s.Inode == 0)
                continue;
            auto [it, added] = byKey.try_emplace(TKey{s.Inode, s.Size, s.MtimeNs}, kTwice - 1, kTwice - 1);
            (void)added;
            std::size_t& slot = first ? it->second.first : it->second.second;
            // The first sighting stores the index, the second turns it into kTwice, and further
            // ones leave it there.
            slot = slot == kTwice - 1 ? i : kTwice;
        }
    };
    note(vanished, true);
    note(appeared, false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // A single comparison drops both marks, leaving keys found exactly once in each list.
    for (const auto& [key, at] : byKey)
        if (at.first < kTwice - 1 && at.second < kTwice - 1)
            pairs.push_back(at);
    // The map runs in inode order; sorting restores the order of the vanished rows.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Both decisions must act on the same side: deleting the old name and copying in the new one there
// becomes a single move. A conflict or a row left alone on either end rules it out.
TMoveFate MoveOf(const TRowDecision& vanished, const TRowDecision& appeared) {
    if (vanished.Fate == TRowFate::DeleteOnRight && appeared.Fate == TRowFate::CopyLeftToRight)
        return TMoveFate::MoveOnRight;
    if (vanished.Fate == TRowFate::DeleteOnLeft && appeared.Fate == TRowFate::CopyRightToLeft)
        return TMoveFate::MoveOnLeft;
    return TMoveFate::None;
}

namespace {
std::string WouldBeMoved(std::int64_t deletions, bool rightSide) {
    return std::to_string(deletions) + (deletions == 1 ? " file" : " files") +
           " would be moved to __Save__ on the " + (rightSide ? "right" : "left");
}
} // namespace

// Doubling avoids rounding: 3 of 5 files count as mass deletion (6 > 5), 2 of 4 do not. More than
// 1,000 always do, however many files there are, and zero never does.
bool IsMassDeletion(std::int64_t deletions, std::int64_t files) {
    return deletions > 1000 || (deletions > 0 && deletions * 2 > files);
}

std::string MassDeletionQuestion(std::int64_t deletions, bool rightSide) {
    return WouldBeMoved(deletions, rightSide) + ". Go on?";
}

std::string MassDeletionRefusedLine(std::int64_t deletions, bool rightSide) {
    return "Not synchronised: " + WouldBeMoved(deletions, rightSide) +
           ", more than half of its files or more than 1,000; such a run asks first when started by hand.";
}

} // namespace velmora
