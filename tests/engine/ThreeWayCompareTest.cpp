// SPDX-License-Identifier: GPL-3.0-or-later
// What each row becomes against the record of the last run: the whole matrix of changes on each
// side, for two-way and one-way jobs, with and without deletions, under every conflict choice.
#include "engine/UThreeWayCompare.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/UItemData.h"

namespace velmora {
namespace {

// The three are ordered kT0 < kT2 < kT1. A side with kT1 or kT2 has changed since the record, and
// where the left has kT1 and the right kT2, the left is the newer.
constexpr std::int64_t kT0 = 1'600'000'000'000'000'000; // the last run's time of the file
constexpr std::int64_t kT1 = kT0 + 3'600'000'000'123;   // an edit after it
constexpr std::int64_t kT2 = kT0 + 1'800'000'000'007;   // another, older edit

// The change time defaults to the recorded one, so only rows that are about a new change time have
// to give it.
TSideState File(std::int64_t size, std::int64_t mtime, std::uint64_t inode, std::int64_t ctime = kT0) {
    return {TEntryKind::File, size, mtime, inode, ctime};
}
// Size and times are fixed, so folders made here differ in their inode alone.
TSideState Folder(std::uint64_t inode) {
    return {TEntryKind::Folder, 0, kT0, inode, kT0};
}
// A default state is one that is not present: it stands for a side where the path does not exist.
const TSideState kNone{};

// Turns a whole decision into one text, so that a table line can state it and a failed comparison
// reads plainly. A flag that was not expected shows up as extra words.
std::string Describe(const TRowDecision& d) {
    std::string s;
    switch (d.Fate) {
    case TRowFate::InStep:
        s = "in step";
        break;
    case TRowFate::CopyLeftToRight:
        s = "copy left to right";
        break;
    case TRowFate::CopyRightToLeft:
        s = "copy right to left";
        break;
    case TRowFate::Conflict:
        // Without a winner neither file moves; the notes that follow tell why the row is a
        // conflict.
        s = d.Winner == TConflictWinner::None   ? "conflict: don't move"
            : d.Winner == TConflictWinner::Left ? "conflict: left wins"
                                                : "conflict: right wins";
        if (d.KeepLoser)
            s += ", keep both";
        if (d.Conflict == TConflictKind::DeletedVsChanged)
            s += " (deleted vs changed)";
        if (d.Conflict == TConflictKind::NoRecord)
            s += " (no record)";
        if (d.Conflict == TConflictKind::KindsDiffer)
            s += " (kinds differ)";
        // A winner should come with saving the loser, and no winner with saving nothing. Only a
        // departure from that rule is written out, so the expected texts need not mention saving
        // in each conflict.
        if ((d.Winner != TConflictWinner::None) != d.SaveReplaced)
            s += " [loser not saved]";
        break;
    case TRowFate::DeleteOnLeft:
        s = "delete on left";
        break;
    case TRowFate::DeleteOnRight:
        s = "delete on right";
        break;
    case TRowFate::DeletedOnLeft:
        s = "deleted on left";
        break;
    case TRowFate::DeletedOnRight:
        s = "deleted on right";
        break;
    case TRowFate::LeftAlone:
        s = "left alone";
        break;
    case TRowFate::Unknown:
        s = "unknown";
        break;
    }
    // Outside conflicts saving is the exception, so here it is named when it happens, as for a
    // one-way copy over a file edited on the receiving side.
    if (d.Fate != TRowFate::Conflict && d.SaveReplaced)
        s += ", save replaced";
    if (d.ContentCheck)
        s += ", check content";
    return s;
}

// One row: the two sides now and the record's entry, if any.
struct TRow {
    TRowSides Sides;
    TRecordEntry Record;
    // Tells a row without an entry from one whose entry is merely empty; Record exists in either
    // case.
    bool HasEntry = false;

    // Not explicit, so that the tables can build a row from nothing but braces.
    TRow(TRowSides sides) : Sides(sides) {}
    TRow(TRowSides sides, TRecordEntry entry) : Sides(sides), Record(std::move(entry)), HasEntry(true) {}
    // Null stands for "no entry". Otherwise the pointer leads into this row, so it is good only as
    // long as the row itself.
    const TRecordEntry* Entry() const { return HasEntry ? &Record : nullptr; }
};

// Exchanges everything that names a side, in a copy of the row. Done twice it gives the first row
// back, which the one-way part of the matrix relies on.
TRow Swapped(TRow row) {
    // Indexed by the code's own value, so the order of this table must follow the values of the
    // codes. Same stays as it is, and the others change to their opposite.
    static const std::int32_t mirror[] = {Same, RightOnly, LeftOnly, LeftNewer, RightNewer};
    std::swap(row.Sides.Left, row.Sides.Right);
    std::swap(row.Sides.LeftHidden, row.Sides.RightHidden);
    row.Sides.TodayCode = mirror[row.Sides.TodayCode];
    // Harmless for a row without an entry, where two empty states trade places and HasEntry stays
    // false.
    std::swap(row.Record.Left, row.Record.Right);
    return row;
}

// The last run left a file in step: inode 1 on the left, 2 on the right.
const TRecordEntry kEntry{"f", File(100, kT0, 1), File(100, kT0, 2)};
// Like kEntry, with inode 1 on the left and 2 on the right, so a folder scenario differs from a
// file one only in its kind.
const TRecordEntry kFolderEntry{"d", Folder(1), Folder(2)};

// The rows of each case, with the change made on the left (the right's are these mirrored).
std::vector<TRow> Scenario(const std::string& name) {
    // No entry and a new inode. The two flags after the sides say whether the left or the right is
    // hidden, and the last field is the code that a comparison without the record gives.
    if (name == "created")
        return {{{File(100, kT1, 5), kNone, false, false, LeftOnly}}};
    // The inode stays 1 while size and time move away from the record's 100 and kT0: a file
    // changed in place.
    if (name == "edited")
        return {{{File(150, kT1, 1), File(100, kT0, 2)}, kEntry}};
    // The entry is what makes this a deletion: without it, the same sides would look like a file
    // created on the right.
    if (name == "deleted")
        return {{{kNone, File(100, kT0, 2)}, kEntry}};
    if (name == "edited vs deleted")
        return {{{File(150, kT1, 1), kNone}, kEntry}};
    if (name == "both edited") // the left's edit is the newer one
        return {{{File(150, kT1, 1), File(120, kT2, 2)}, kEntry}};
    // Both sides differ from the record but agree with each other in size and time. The left's
    // inode 9 instead of 1 must not turn this into a conflict.
    if (name == "both edited alike")
        return {{{File(150, kT1, 9), File(150, kT1, 2)}, kEntry}};
    // A move is two rows, the old path with its entry and the new one without. The new row has kT1
    // as its change time, since a rename may update that while leaving the rest alone.
    if (name == "moved") // "f" renamed to "g" on the left: same inode, size and time
        return {{{kNone, File(100, kT0, 2)}, kEntry},
                {{File(100, kT0, 1, kT1), kNone, false, false, LeftOnly}}};
    // Size and time differ from the entry's, so the inode alone is not enough to pair the rows,
    // and they stay a deletion and a new file.
    if (name == "moved and edited")
        return {{{kNone, File(100, kT0, 2)}, kEntry}, {{File(130, kT1, 1), kNone, false, false, LeftOnly}}};
    if (name == "folder created")
        return {{{Folder(7), kNone, false, false, LeftOnly}}};
    if (name == "folder deleted")
        return {{{kNone, Folder(2)}, kFolderEntry}};
    // A misspelt scenario is reported under its own name rather than as a puzzling empty outcome.
    ADD_FAILURE() << "no case " << name;
    return {};
}

// What the rows become, a paired move as one.
std::string Outcome(const std::vector<TRow>& rows, const TThreeWaySettings& settings) {
    // Works in two steps: each row is classified alone, then deletions and new files are paired
    // into moves. If no pair counts as a move, the separate decisions are joined in row order.
    std::vector<TRowDecision> decisions;
    for (const auto& r : rows)
        decisions.push_back(ClassifyRow(r.Sides, r.Entry(), true, settings));
    std::vector<std::string> parts;
    for (const auto& d : decisions)
        parts.push_back(Describe(d));
    // A move happens within one side, so the left's and the right's rows are paired separately.
    for (int side = 0; side < 2; ++side) {
        std::vector<TSideState> vanished, appeared;
        std::vector<std::size_t> vanishedRow, appearedRow;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TSideState& now = side == 0 ? rows[i].Sides.Left : rows[i].Sides.Right;
            // A path with an entry but nothing there now has vanished from this side; one without
            // an entry that is there now has appeared.
            if (rows[i].HasEntry && !now.Present()) {
                // The side holds nothing any more, so what the file was has to come from the
                // record.
                vanished.push_back(side == 0 ? rows[i].Record.Left : rows[i].Record.Right);
                // PairMoves returns positions in the two lists, not in rows, so the row numbers
                // are kept alongside in the same order.
                vanishedRow.push_back(i);
            } else if (!rows[i].HasEntry && now.Present()) {
                appeared.push_back(now);
                appearedRow.push_back(i);
            }
        }
        for (const auto& [v, a] : PairMoves(vanished, appeared)) {
            // A matching pair is not yet a move: the decisions must allow it too. With deletions
            // off, "moved" stays "deleted on left + copy left to right".
            const TMoveFate move = MoveOf(decisions[vanishedRow[v]], decisions[appearedRow[a]]);
            // The move stands for the whole outcome, which suits the scenarios because a moved
            // file makes up both of their rows.
            if (move != TMoveFate::None)
                return move == TMoveFate::MoveOnRight ? "move on right" : "move on left";
        }
    }
    std::string joined;
    // Two decisions read as "delete on right + copy left to right", while a single one has no
    // separator.
    for (const auto& p : parts)
        joined += (joined.empty() ? "" : " + ") + p;
    return joined;
}

// One line of the table can cover several settings through -1. "both edited" on the left, two-way,
// with deletions -1 and choice 1 holds for that choice with deletions on or off.
struct TExpect {
    const char* scenario;
    char side;     // where the change was made: 'L' or 'R'
    char flow;     // 'T' two-way, 'B' one-way left to right ("Backup")
    int deletions; // 0 off, 1 on, -1 either
    int choice;    // the conflict choice 0..4, -1 any
    const char* outcome;
};

// clang-format off
const TExpect kMatrix[] = {
    // two-way, a change on the left
    {"created",            'L', 'T', -1, -1, "copy left to right"},
    {"edited",             'L', 'T', -1, -1, "copy left to right"},
    {"deleted",            'L', 'T',  1, -1, "delete on right"},
    {"deleted",            'L', 'T',  0, -1, "deleted on left"},
    {"edited vs deleted",  'L', 'T',  1, -1, "conflict: left wins (deleted vs changed)"},
    {"edited vs deleted",  'L', 'T',  0, -1, "deleted on right"},
    {"both edited",        'L', 'T', -1,  0, "conflict: don't move"},
    {"both edited",        'L', 'T', -1,  1, "conflict: left wins"},
    {"both edited",        'L', 'T', -1,  2, "conflict: left wins"},
    {"both edited",        'L', 'T', -1,  3, "conflict: right wins"},
    {"both edited",        'L', 'T', -1,  4, "conflict: left wins, keep both"},
    {"both edited alike",  'L', 'T', -1, -1, "in step"},
    {"moved",              'L', 'T',  1, -1, "move on right"},
    {"moved",              'L', 'T',  0, -1, "deleted on left + copy left to right"},
    {"moved and edited",   'L', 'T',  1, -1, "delete on right + copy left to right"},
    {"moved and edited",   'L', 'T',  0, -1, "deleted on left + copy left to right"},
    {"folder created",     'L', 'T',  1, -1, "copy left to right"},
    {"folder created",     'L', 'T',  0, -1, "left alone"},
    {"folder deleted",     'L', 'T',  1, -1, "delete on right"},
    {"folder deleted",     'L', 'T',  0, -1, "deleted on left"},
    // two-way, a change on the right
    {"created",            'R', 'T', -1, -1, "copy right to left"},
    {"edited",             'R', 'T', -1, -1, "copy right to left"},
    {"deleted",            'R', 'T',  1, -1, "delete on left"},
    {"deleted",            'R', 'T',  0, -1, "deleted on right"},
    {"edited vs deleted",  'R', 'T',  1, -1, "conflict: right wins (deleted vs changed)"},
    {"edited vs deleted",  'R', 'T',  0, -1, "deleted on left"},
    {"both edited",        'R', 'T', -1,  0, "conflict: don't move"},
    {"both edited",        'R', 'T', -1,  1, "conflict: right wins"},
    {"both edited",        'R', 'T', -1,  2, "conflict: left wins"},
    {"both edited",        'R', 'T', -1,  3, "conflict: right wins"},
    {"both edited",        'R', 'T', -1,  4, "conflict: right wins, keep both"},
    {"both edited alike",  'R', 'T', -1, -1, "in step"},
    {"moved",              'R', 'T',  1, -1, "move on left"},
    {"moved",              'R', 'T',  0, -1, "deleted on right + copy right to left"},
    {"moved and edited",   'R', 'T',  1, -1, "delete on left + copy right to left"},
    {"moved and edited",   'R', 'T',  0, -1, "deleted on right + copy right to left"},
    {"folder created",     'R', 'T',  1, -1, "copy right to left"},
    {"folder created",     'R', 'T',  0, -1, "left alone"},
    {"folder deleted",     'R', 'T',  1, -1, "delete on left"},
    {"folder deleted",     'R', 'T',  0, -1, "deleted on right"},
    // one-way left to right, a change on the sending side
    {"created",            'L', 'B', -1, -1, "copy left to right"},
    {"edited",             'L', 'B', -1, -1, "copy left to right"},
    {"deleted",            'L', 'B',  1, -1, "delete on right"},
    {"deleted",            'L', 'B',  0, -1, "left alone"},
    {"edited vs deleted",  'L', 'B', -1, -1, "copy left to right"},
    {"both edited",        'L', 'B', -1, -1, "copy left to right, save replaced"},
    {"both edited alike",  'L', 'B', -1, -1, "in step"},
    {"moved",              'L', 'B',  1, -1, "move on right"},
    {"moved",              'L', 'B',  0, -1, "left alone + copy left to right"},
    {"moved and edited",   'L', 'B',  1, -1, "delete on right + copy left to right"},
    {"moved and edited",   'L', 'B',  0, -1, "left alone + copy left to right"},
    {"folder created",     'L', 'B',  1, -1, "copy left to right"},
    {"folder created",     'L', 'B',  0, -1, "left alone"},
    {"folder deleted",     'L', 'B',  1, -1, "delete on right"},
    {"folder deleted",     'L', 'B',  0, -1, "left alone"},
    // one-way left to right, a change on the receiving side: shown, never carried back
    {"created",            'R', 'B', -1, -1, "left alone"},
    {"edited",             'R', 'B', -1, -1, "left alone"},
    {"deleted",            'R', 'B', -1, -1, "deleted on right"},
    {"edited vs deleted",  'R', 'B',  1, -1, "delete on right"},
    {"edited vs deleted",  'R', 'B',  0, -1, "left alone"},
    {"both edited",        'R', 'B', -1, -1, "copy left to right, save replaced"},
    {"both edited alike",  'R', 'B', -1, -1, "in step"},
    {"moved",              'R', 'B', -1, -1, "deleted on right + left alone"},
    {"moved and edited",   'R', 'B', -1, -1, "deleted on right + left alone"},
    {"folder created",     'R', 'B', -1, -1, "left alone"},
    {"folder deleted",     'R', 'B', -1, -1, "deleted on right"},
};
// clang-format on

const TExpect* Expected(const std::string& scenario, char side, char flow, int deletions, int choice) {
    // The first matching line wins, so lines for the same case must not overlap: a broad one
    // placed earlier would hide a narrower one after it.
    for (const auto& e : kMatrix)
        if (scenario == e.scenario && side == e.side && flow == e.flow &&
            (e.deletions == -1 || e.deletions == deletions) && (e.choice == -1 || e.choice == choice))
            return &e;
    // Null lets the test report a gap in the table instead of leaving the combination out
    // unnoticed.
    return nullptr;
}

// Goes through 10 scenarios, 2 sides, 2 flows, 2 deletion settings and 5 conflict choices, 400
// combinations in all. The 200 one-way ones are tested a second time as their mirror image.
TEST(ThreeWayCompareTest, TheWholeMatrix) {
    const char* scenarios[] = {
        "created",           "edited", "deleted",          "edited vs deleted", "both edited",
        "both edited alike", "moved",  "moved and edited", "folder created",    "folder deleted"};
    for (const std::string scenario : scenarios)
        for (char side : {'L', 'R'})
            for (char flow : {'T', 'B'})
                for (int deletions : {0, 1})
                    for (int choice = 0; choice <= 4; ++choice) {
                        SCOPED_TRACE(scenario + " on " + side + (flow == 'T' ? ", two-way" : ", one-way") +
                                     (deletions ? ", deletions on" : ", deletions off") + ", conflicts " +
                                     std::to_string(choice));
                        const TExpect* expected = Expected(scenario, side, flow, deletions, choice);
                        ASSERT_NE(expected, nullptr) << "no expectation";
                        std::vector<TRow> rows = Scenario(scenario);
                        // Scenario describes changes on the left only, so those on the right are
                        // made by mirroring its rows.
                        if (side == 'R')
                            for (auto& r : rows)
                                r = Swapped(r);
                        // In the job's numbers 0 is two-way, 1 right to left and 2 left to right.
                        const auto settings = ThreeWaySettingsOf(flow == 'T' ? 0 : 2, deletions, choice);
                        EXPECT_EQ(Outcome(rows, settings), expected->outcome);

                        // A right-to-left job is the mirror of a left-to-right one.
                        if (flow == 'B') {
                            // Starts from the rows just tested, so for a change on the right the
                            // second mirroring brings back the scenario as it was written.
                            std::vector<TRow> mirrored = rows;
                            for (auto& r : mirrored)
                                r = Swapped(r);
                            std::string want = expected->outcome;
                            // Goes through "@" so that a word already exchanged is not exchanged
                            // back: "copy left to right" becomes "copy @ to right", then "copy @
                            // to left", then "copy right to left".
                            auto swapWords = [](std::string s) {
                                for (auto [a, b] :
                                     {std::pair{"left", "@"}, {"right", "left"}, {"@", "right"}})
                                    for (std::size_t at = 0; (at = s.find(a, at)) != std::string::npos;
                                         at += std::string(b).size())
                                        s.replace(at, std::string(a).size(), b);
                                return s;
                            };
                            want = swapWords(want);
                            // "left alone" names no side
                            for (std::size_t at = 0;
                                 (at = want.find("right alone", at)) != std::string::npos;)
                                want.replace(at, 11, "left alone");
                            // Flow 1 reverses the sending side to match the mirrored rows;
                            // deletions and the conflict choice stay the same.
                            EXPECT_EQ(Outcome(mirrored, ThreeWaySettingsOf(1, deletions, choice)), want);
                        }
                    }
}

// The finer rules around the matrix, two-way unless said.
TEST(ThreeWayCompareTest, EdgesOfTheRules) {
    // Two-way with deletions on and conflicts left unmoved; a case names other settings only where
    // its point depends on them.
    const TThreeWaySettings plain = ThreeWaySettingsOf(0, 1, 0);
    struct TCase {
        const char* name;
        TRow row;
        // Separate from the row's entry, so that a case can hold an entry and still demand that it
        // is not used.
        bool trusted;
        TThreeWaySettings settings;
        const char* outcome;
    };
    // With a trusted record, a time is tested for being different from the entry's, not for being
    // later, so an edit dated before kT0 still counts. Without one, the packed code takes part:
    // equal codes with different sizes make a conflict, and "newer wins" then goes by the full
    // times. There the right, later by 1'000'000'000, wins although the code says Same.
    const std::vector<TCase> cases = {
        {"a new change time alone (chmod, a parent renamed)",
         {{File(100, kT0, 1, kT1), File(100, kT0, 2, kT2)}, kEntry},
         true,
         plain,
         "in step"},
        {"replaced by a copy of the same size and time (another inode)",
         {{File(100, kT0, 8), File(100, kT0, 2)}, kEntry},
         true,
         plain,
         "copy left to right"},
        {"a time-zone change moved the packed times apart: unchanged sides stay in step",
         {{File(100, kT0, 1), File(100, kT0, 2), false, false, LeftNewer}, kEntry},
         true,
         plain,
         "in step"},
        {"a clock set back on the left: an edit older than the last run is still an edit",
         {{File(120, kT0 - 7'200'000'000'000, 1), File(100, kT0, 2), false, false, RightNewer}, kEntry},
         true,
         plain,
         "copy left to right"},
        {"an older version restored on one side is a change",
         {{File(90, kT0 - 86'400'000'000'000, 1), File(100, kT0, 2)}, kEntry},
         true,
         plain,
         "copy left to right"},
        {"both edited to the same size at other times: the bytes decide",
         {{File(150, kT1, 1), File(150, kT2, 2)}, kEntry},
         true,
         plain,
         "conflict: don't move, check content"},
        {"newer wins with equal times does not move",
         {{File(150, kT1, 1), File(170, kT1, 2)}, kEntry},
         true,
         ThreeWaySettingsOf(0, 1, 1),
         "conflict: don't move"},
        {"deleted on both sides", {{kNone, kNone}, kEntry}, true, plain, "in step"},
        {"a file on one side, a folder on the other, whatever the choice",
         {{File(100, kT1, 1), Folder(2)}, kEntry},
         true,
         ThreeWaySettingsOf(0, 1, 2),
         "conflict: don't move (kinds differ)"},
        {"excluded by the filter on the right",
         {{File(150, kT1, 1), kNone, false, true}, kEntry},
         true,
         plain,
         "unknown"},
        {"below an unreadable folder on the left",
         {{kNone, File(100, kT0, 2), true, false}, kEntry},
         true,
         plain,
         "unknown"},
        {"no record: equal packed times, different sizes never make 'same'",
         {{File(100, kT0, 1), File(101, kT0 + 1'000'000'000, 2), false, false, Same}},
         false,
         plain,
         "conflict: don't move (no record)"},
        {"no record: the conflict choice applies",
         {{File(100, kT0, 1), File(101, kT0 + 1'000'000'000, 2), false, false, Same}},
         false,
         ThreeWaySettingsOf(0, 1, 1),
         "conflict: right wins (no record)"},
        {"no record, one-way: the left is copied, the right's kept",
         {{File(100, kT0, 1), File(101, kT0, 2), false, false, Same}},
         false,
         ThreeWaySettingsOf(2, 0, 0),
         "copy left to right, save replaced"},
        {"no record: the newer packed time is copied, even without a change",
         {{File(100, kT0, 1), File(100, kT1, 2), false, false, RightNewer}},
         false,
         plain,
         "copy right to left"},
        {"no record: the same time and size",
         {{File(100, kT0, 1), File(100, kT0, 2), false, false, Same}},
         false,
         plain,
         "in step"},
        {"an untrusted record is not read: a deletion is copied back",
         {{kNone, File(100, kT0, 2), false, false, RightOnly}, kEntry},
         false,
         plain,
         "copy right to left"},
        {"without a record no empty folder is made",
         {{Folder(7), kNone, false, false, LeftOnly}},
         false,
         plain,
         "left alone"},
        {"folders on both sides are in step, whatever their times",
         {{Folder(1), {TEntryKind::Folder, 0, kT1, 1, kT1}}, kFolderEntry},
         true,
         plain,
         "in step"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a single row, so it is classified directly, without the pairing of moves
        // that Outcome adds.
        EXPECT_EQ(Describe(ClassifyRow(c.row.Sides, c.row.Entry(), c.trusted, c.settings)), c.outcome);
    }
}

TEST(ThreeWayCompareTest, JobFieldsOutsideTheirRangeAreTheSafeDefaults) {
    // Flow 7 and choice 9 have no meaning, and neither does the choice -1 below. Each falls back
    // by itself: to two-way, which is flow 0, and to leaving conflicts unmoved, which is choice 0.
    EXPECT_EQ(ThreeWaySettingsOf(7, 0, 9).Flow, TFlow::TwoWay);
    EXPECT_EQ(ThreeWaySettingsOf(7, 0, 9).Conflicts, TConflictChoice::DontMove);
    EXPECT_EQ(ThreeWaySettingsOf(0, 0, -1).Conflicts, TConflictChoice::DontMove);
    // The highest valid choice, 4, must still be accepted, which guards the upper end of the
    // range.
    EXPECT_EQ(ThreeWaySettingsOf(1, 1, 4).Flow, TFlow::RightToLeft);
    EXPECT_EQ(ThreeWaySettingsOf(1, 1, 4).Conflicts, TConflictChoice::KeepBoth);
    EXPECT_TRUE(ThreeWaySettingsOf(1, 1, 4).PropagateDeletions);
}

TEST(ThreeWayCompareTest, MovesPairOnlyWhereTheyCannotBeMistaken) {
    // The expected pairs are positions in this list and the next, so adding or moving an entry
    // changes the numbers below.
    const std::vector<TSideState> vanished = {
        File(100, kT0, 1),      // moved
        File(200, kT0, 2),      // moved and edited: not a move
        File(300, kT0, 3),      // two appeared with its identity (a copy kept its inode? a hard link)
        Folder(4),              // folders do not move as one
        File(500, kT0, 5),      // gone for good
        File(600, kT0, 6, kT1), // moved: a new change time does not matter
    };
    // The order differs from the list above on purpose of the match: the pairs must come from
    // inode, size and time, not from position. Inode 7 has no vanished partner at all.
    const std::vector<TSideState> appeared = {
        File(600, kT0, 6, kT2), File(201, kT0, 2), File(300, kT0, 3), File(300, kT0, 3), Folder(4),
        File(100, kT0, 1),      File(700, kT0, 7),
    };
    // Vanished 0 is found at appeared 5 (inode 1), and vanished 5 at appeared 0 (inode 6) despite
    // its change time of kT2 instead of kT1. Inode 2 drops out because its size went from 200 to
    // 201, and inode 3 because two entries fit it. The result is expected in the order of the
    // vanished list.
    EXPECT_EQ(PairMoves(vanished, appeared),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {5, 0}}));
    EXPECT_TRUE(PairMoves({}, appeared).empty());
}

TEST(ThreeWayCompareTest, AMassDeletionIsMoreThanHalfOfASidesFilesOrMoreThanAThousand) {
    // Both limits are exclusive. 5 of 10 is exactly half and passes, 6 of 10 does not; 1000 of
    // 2000 meets both limits without exceeding either, while 1000 of 1999 is over half. 1001 of
    // 100'000 is caught by the count alone. There is no lower bound, so 1 of 1 is a mass deletion.
    const struct {
        std::int64_t deletions, files;
        bool mass;
    } cases[] = {
        {0, 0, false},         {0, 10, false},     {5, 10, false},      {6, 10, true},
        {1, 1, true},          {1, 3, false},      {2, 3, true},        {1000, 100'000, false},
        {1001, 100'000, true}, {1000, 1999, true}, {1000, 2000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMassDeletion(c.deletions, c.files), c.mass) << c.deletions << " of " << c.files;
    // The flag chooses the side named in the question, true for the right; a count of one takes
    // the singular "file".
    EXPECT_EQ(MassDeletionQuestion(1200, true), "1200 files would be moved to __Save__ on the right. Go on?");
    EXPECT_EQ(MassDeletionQuestion(1, false), "1 file would be moved to __Save__ on the left. Go on?");
    // Only the beginning of the line is fixed by this check, so the words after it can change
    // freely.
    EXPECT_EQ(MassDeletionRefusedLine(7, true).rfind(
                  "Not synchronised: 7 files would be moved to __Save__ on the right", 0),
              0u);
}

} // namespace
} // namespace velmora
