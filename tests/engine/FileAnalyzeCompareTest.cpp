// SPDX-License-Identifier: GPL-3.0-or-later
// The comparison of two scanned trees: codes, pairing, counts, progress and stop.
#include "engine/UFileAnalyze.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "engine/UItemData.h"

namespace velmora {
namespace {

// Scan trees built in memory: "name" a file, "name/" a folder whose children follow in {}.
TFileAttri& Add(TFileAttri& parent, const std::string& name, std::int32_t time, bool folder = false) {
    // Callers finish filling a returned folder before they add its next sibling, because adding to
    // the same parent can move its children and leave an earlier reference dangling.
    TFileAttri node;
    node.Name = name;
    node.Time = time;
    node.IsFolder = folder ? 1 : 0;
    // A file gets size 10, which CodesAndCountsOfFiles reads back as LeftSize of a left-only row;
    // a folder gets 0.
    node.Size = folder ? 0 : 10;
    node.Parent = &parent;
    parent.AddChild(std::move(node));
    return parent.Children.back();
}

// The two trees stay beside the rows because each row carries LeftNode and RightNode, which the
// pairing tests read after the comparison has ended.
struct Compared {
    TFileAttri left, right, result;
    // Copied out of the comparer, which is local to Compare and gone when the test looks at the
    // count.
    std::int32_t rows = 0;
};

// Swallows the reports of a comparison that is judged by its rows alone; CancelAtStep builds on it
// and overrides just the progress.
class NoEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
};

// Runs one comparison to its end: the flag stays down throughout, so a short result here comes
// from the pairing and not from a stop.
void Compare(Compared& c) {
    // An atomic cannot be copied, so the comparer works with this very object; it is declared
    // first to outlive the comparer.
    std::atomic<bool> cancelled{false};
    NoEvents events;
    TTreeComparer comparer(cancelled, &events);
    comparer.CompareTrees(c.left, c.right, c.result);
    c.rows = comparer.RowCounter();
}

// Turns the rows into text so that one string comparison checks order, names, codes and nesting
// together. A file gives "n 4"; a folder adds its left changes, right changes and file count, as
// in "both/ 0 [0,2,2]", and its children follow two blanks further in.
std::string Rows(const TFileAttri& row, const std::string& indent = "") {
    std::string out;
    for (const auto& r : row.Children) {
        out += indent + r.RowName() + (r.RowIsFolder ? "/" : "") + " " + std::to_string(r.Code);
        if (r.RowIsFolder)
            out += " [" + std::to_string(r.LeftChanges) + "," + std::to_string(r.RightChanges) + "," +
                   std::to_string(r.FileCount) + "]";
        // A row without children adds an empty string here, so its line simply ends.
        out += "\n" + Rows(r, indent + "  ");
    }
    return out;
}

TEST(CompareTrees, OneRightTreeComparedWithTwoLeftTreesGivesEachItsOwnRows) {
    // The comparison keeps its pairing to itself: a right tree paired once is still whole for
    // the next comparison (the second run once lost x.txt, which the first had paired).
    TFileAttri right, first, second;
    Add(right, "x.txt", 100);
    Add(first, "x.txt", 100);
    Add(second, "y.txt", 100);
    std::atomic<bool> cancelled{false};
    TFileAttri firstRows, secondRows;
    // Passing no receiver for the events is allowed; this test needs none.
    TTreeComparer(cancelled, nullptr).CompareTrees(first, right, firstRows);
    TTreeComparer(cancelled, nullptr).CompareTrees(second, right, secondRows);
    EXPECT_EQ(Rows(firstRows), "x.txt 0\n");
    // The left-only y.txt comes first and x.txt follows as right-only, since unpaired right
    // entries are listed after all the left ones.
    EXPECT_EQ(Rows(secondRows), "y.txt 1\nx.txt 2\n");
}

// The right side lists its files in another order than the left, so pairing by position would give
// wrong codes.
TEST(CompareTrees, CodesAndCountsOfFiles) {
    Compared c;
    Add(c.left, "same", 5);
    Add(c.left, "leftnewer", 9);
    Add(c.left, "rightnewer", 3);
    Add(c.left, "leftonly", 3);
    Add(c.right, "rightonly", 3);
    Add(c.right, "same", 5);
    Add(c.right, "leftnewer", 8);
    Add(c.right, "rightnewer", 4);
    Compare(c);
    // Rows keep the left order, then come the right leftovers. By time, 5 and 5 give 0, 9 against
    // 8 gives 4 (left newer), and 3 against 4 gives 3 (right newer).
    EXPECT_EQ(Rows(c.result), "same 0\nleftnewer 4\nrightnewer 3\nleftonly 1\nrightonly 2\n");
    EXPECT_EQ(c.result.LeftChanges, 2);  // codes 1 and 3
    EXPECT_EQ(c.result.RightChanges, 2); // codes 2 and 4
    EXPECT_EQ(c.result.FileCount, 5);
    EXPECT_EQ(c.rows, 5);
    // Index 3 because leftonly was the fourth file added on the left.
    const TFileAttri& leftOnly = c.result.Children[3];
    // The getters of a missing side answer with fixed values, time -1, all attribute bits set,
    // size 0 and an empty path, although there is no node to read.
    EXPECT_EQ(leftOnly.RightTime(), -1);
    EXPECT_EQ(leftOnly.RightAttr(), 0xFFFFFFFFu);
    EXPECT_EQ(leftOnly.RightSize(), 0);
    EXPECT_EQ(leftOnly.RightPath(), "");
    EXPECT_EQ(leftOnly.LeftSize(), 10);
}

TEST(CompareTrees, EmptySides) {
    Compared c;
    Add(c.right, "a", 1);
    Add(c.right, "b", 1);
    Add(c.right, "c", 1);
    Compare(c);
    // With nothing on the left, every right file becomes a row of code 2, in the order of its own
    // listing.
    EXPECT_EQ(Rows(c.result), "a 2\nb 2\nc 2\n");
    EXPECT_EQ(c.result.RightChanges, 3);
    EXPECT_EQ(c.result.LeftChanges, 0);
    EXPECT_EQ(c.result.FileCount, 3);

    // Two empty trees must give an empty result with zero counts, not a row for the roots.
    Compared none;
    Compare(none);
    EXPECT_TRUE(none.result.Children.empty());
    EXPECT_EQ(none.result.FileCount, 0);
}

TEST(CompareTrees, FoldersCountThroughTheirContents) {
    Compared c;
    // The reference is used up before "both" is added to the same parent below.
    TFileAttri& lo = Add(c.left, "lonly", 7, true);
    Add(lo, "x", 1);
    Add(lo, "y", 1);
    TFileAttri& both = Add(c.left, "both", 7, true);
    Add(both, "n", 2);
    TFileAttri& rboth = Add(c.right, "both", 7, true);
    Add(rboth, "n", 1);
    Add(rboth, "m", 1);
    Compare(c);
    // The folder "both" has time 7 on each side and gets code 0, yet its counts show the changes
    // within: n is 2 against 1 (code 4) and m exists on the right alone (code 2). The left-only
    // folder gets code 1 and passes on the two changes of x and y.
    EXPECT_EQ(Rows(c.result), "lonly/ 1 [2,0,2]\n  x 1\n  y 1\nboth/ 0 [0,2,2]\n  n 4\n  m 2\n");
    EXPECT_EQ(c.result.LeftChanges, 2);
    EXPECT_EQ(c.result.RightChanges, 2);
    // Four files, x, y, n and m; the two folder rows are not counted, neither here nor among the
    // changes.
    EXPECT_EQ(c.result.FileCount, 4);
}

TEST(CompareTrees, FolderFacingAFileOfTheSameName) {
    Compared c;
    // Both directions of the clash are set up: x is a folder on the left and a file on the right,
    // y the reverse. The pairs still get a code from their times, 9 against 3 for x (code 4) and 1
    // against 1 for y (code 0).
    TFileAttri& folder = Add(c.left, "x", 9, true);
    Add(folder, "inner", 1);
    Add(c.right, "x", 3);
    TFileAttri& rfolder = Add(c.right, "y", 1, true);
    Add(rfolder, "hidden", 1);
    Add(c.left, "y", 1);
    Compare(c);
    // Left folder against right file: a folder row with everything inside left-only.
    // Left file against right folder: a file row; nothing inside the right folder is listed.
    EXPECT_EQ(Rows(c.result), "x/ 4 [1,0,1]\n  inner 1\ny 0\n");
    // The two files are inner and the left y. Neither the folder row x nor the entry inside the
    // right folder y is counted.
    EXPECT_EQ(c.result.FileCount, 2);
}

TEST(CompareTrees, NamesPairOnlyWhenEqualByteForByte) {
    // Names that differ by a blank or a control character at either end are different files;
    // pairing them would replace one with the other.
    for (bool sorted : {true, false}) {
        Compared c;
        // Each left name has a right counterpart that would equal it once trimmed, such as "a "
        // and "a", so any trimming before the comparison would show up as a pair.
        const std::vector<std::string> left = {"a ", "b\t", "c"}, right = {" b", "a", "c\x01"};
        for (const auto& n : left)
            Add(c.left, n, 1);
        for (const auto& n : right)
            Add(c.right, n, 1);
        if (sorted) { // the merge path of listings in byte order
            // std::string orders by unsigned byte values, which puts " b" before "a" because a
            // blank is 0x20.
            auto byName = [](const TFileAttri& a, const TFileAttri& b) { return a.Name < b.Name; };
            std::sort(c.left.Children.begin(), c.left.Children.end(), byName);
            std::sort(c.right.Children.begin(), c.right.Children.end(), byName);
        }
        Compare(c);
        std::string pairs;
        // Each row becomes "[left|right]" with nothing for a missing side, so a wrong pair is
        // visible as two names in one bracket.
        for (const auto& r : c.result.Children)
            pairs += "[" + (r.LeftNode ? r.LeftNode->Name : "") + "|" +
                     (r.RightNode ? r.RightNode->Name : "") + "]";
        EXPECT_EQ(pairs, "[a |][b\t|][c|][| b][|a][|c\x01]") << (sorted ? "merge" : "hashed");
        // Six names and no pair make six rows; each wrong pairing would lower the count by one.
        EXPECT_EQ(c.rows, 6);
    }
}

TEST(CompareTrees, CaseTwinsPairOnlyWhenTheFileSystemSeesOneEntry) {
    for (bool oneEntry : {false, true}) {
        Compared c;
        Add(c.left, "Docs", 4, true);
        Add(c.left, "Read.ME", 5);
        Add(c.left, "x", 1);
        Add(c.right, "docs", 4, true);
        Add(c.right, "read.me", 3);
        Add(c.right, "x", 1);
        std::atomic<bool> cancelled{false};
        TTreeComparer comparer(cancelled, nullptr);
        int asked = 0;
        // Stands in for the look at the disk, since these trees exist only in memory, and counts
        // the questions.
        comparer.SetSameEntryTest([&](const TFileAttri&, const TFileAttri&) {
            ++asked;
            return oneEntry;
        });
        comparer.CompareTrees(c.left, c.right, c.result);
        // The two questions are for Docs with docs and Read.ME with read.me. The name x is equal
        // on both sides and pairs without asking.
        EXPECT_EQ(asked, 2); // only the twins are asked about
        // A pair of twins shows the left spelling, and its times decide the code: 5 against 3
        // makes Read.ME 4. When the test denies it, each twin gets a row of its own, code 1 on the
        // left and 2 on the right.
        if (oneEntry)
            EXPECT_EQ(Rows(c.result), "Docs/ 0 [0,0,0]\nRead.ME 4\nx 0\n");
        else
            EXPECT_EQ(Rows(c.result), "Docs/ 1 [0,0,0]\nRead.ME 1\nx 0\ndocs/ 2 [0,0,0]\nread.me 2\n");
    }
}

// The pairing of the original nested walk, to check the linear one against.
std::string NestedPairing(const TFileAttri& left, const TFileAttri& right) {
    // Marks right entries already taken. Without it two equal left names would both pair with the
    // same right entry; with it, left a, a against right a gives "a=a" and then "a=".
    std::vector<bool> matched(right.Children.size());
    std::string out;
    for (const auto& l : left.Children) {
        bool found = false;
        // The walk takes the first free right entry of equal name, which fixes the partner when a
        // name occurs more than once.
        for (std::size_t j = 0; j < right.Children.size() && !found; ++j)
            if (!matched[j] && l.Name == right.Children[j].Name) {
                matched[j] = true;
                found = true;
                out += l.Name + "=" + right.Children[j].Name + "\n";
            }
        if (!found)
            out += l.Name + "=\n";
    }
    // What no left entry took follows in the order of the right listing.
    for (std::size_t j = 0; j < right.Children.size(); ++j)
        if (!matched[j])
            out += "=" + right.Children[j].Name + "\n";
    return out;
}

// Writes the rows in the same "left=right" form as NestedPairing, so the two strings can be
// compared directly. One level is enough because the random trees hold files only.
std::string LinearPairing(const TFileAttri& result) {
    std::string out;
    for (const auto& r : result.Children)
        out += (r.LeftNode ? r.LeftNode->Name : "") + "=" + (r.RightNode ? r.RightNode->Name : "") + "\n";
    return out;
}

TEST(CompareTrees, LinearPairingEqualsTheNestedWalk) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(42);
    const std::vector<std::string> stems = {"a", "b", "c", "d", "e"};
    const std::vector<std::string> pads = {"", " ", "\t", "  "};
    for (int round = 0; round < 300; ++round) {
        Compared c;
        const bool sorted = round % 2 == 0; // sorted and distinct: the merge path
        std::vector<std::string> names[2];
        for (auto& list : names) {
            // From 0 to 7 names, so rounds with an empty side occur as well.
            const int n = static_cast<int>(rng() % 8);
            for (int i = 0; i < n; ++i) {
                std::string name = stems[rng() % stems.size()];
                // The pads produce names that differ only at their ends, such as "a" and "a ", and
                // with few stems the same name can also occur twice in one list.
                if (!sorted)
                    name = pads[rng() % pads.size()] + name + pads[rng() % pads.size()];
                list.push_back(name);
            }
            if (sorted) {
                // std::unique removes only neighbouring equals, so the list has to be sorted
                // first.
                std::sort(list.begin(), list.end());
                list.erase(std::unique(list.begin(), list.end()), list.end());
            }
        }
        for (const auto& n : names[0])
            Add(c.left, n, 1);
        for (const auto& n : names[1])
            Add(c.right, n, 1);
        // Worked out before the comparison runs, from the trees as they were built.
        const std::string expected = NestedPairing(c.left, c.right);
        Compare(c);
        ASSERT_EQ(LinearPairing(c.result), expected) << "round " << round;
    }
}

// Sets the stop flag when the n-th progress step arrives.
class CancelAtStep : public NoEvents {
public:
    CancelAtStep(std::atomic<bool>& flag, int step) : flag_(flag), step_(step) {}
    void ProgressInfo(std::int64_t, std::int64_t) override {
        // Counting goes on after the flag is up, so the test can see whether further steps arrive.
        if (++steps_ == step_)
            flag_.store(true);
    }
    int steps_ = 0;

private:
    // Must be the flag given to the comparer, and must outlive this object.
    std::atomic<bool>& flag_;
    int step_;
};

TEST(CompareTrees, StopsAtTheNextChildOnceCancelledKeepingRowsMadeSoFar) {
    Compared c;
    for (int d = 0; d < 50; ++d) {
        // Names run from d100 to d149, all of one width, so their byte order is also their numeric
        // order.
        TFileAttri& l = Add(c.left, "d" + std::to_string(100 + d), 1, true);
        TFileAttri& r = Add(c.right, "d" + std::to_string(100 + d), 1, true);
        for (int f = 0; f < 3; ++f) {
            // Time 2 against 1 makes every file newer on the left, which adds three right changes
            // for each folder pair.
            Add(l, "f" + std::to_string(f), 2);
            Add(r, "f" + std::to_string(f), 1);
        }
    }
    std::atomic<bool> cancelled{false};
    CancelAtStep events(cancelled, 2); // the second folder pair finishes, then the flag is up
    TTreeComparer comparer(cancelled, &events);
    comparer.CompareTrees(c.left, c.right, c.result);
    EXPECT_EQ(events.steps_, 2); // no progress after the stop
    ASSERT_EQ(c.result.Children.size(), 2u);
    // Two finished folders of three files each. The rows made before the stop keep complete
    // counts, and the folder rows are not part of the 6.
    EXPECT_EQ(c.result.FileCount, 6);
    EXPECT_EQ(c.result.RightChanges, 6);
    EXPECT_EQ(comparer.RowCounter(), 6);

    Compared before;
    Add(before.left, "a", 1);
    Add(before.right, "b", 1);
    // With the flag up from the start not even the first child gets a row, so the check comes
    // before the work on a child.
    std::atomic<bool> already{true};
    TTreeComparer stopped(already, nullptr);
    stopped.CompareTrees(before.left, before.right, before.result);
    EXPECT_TRUE(before.result.Children.empty());
}

} // namespace
} // namespace velmora
