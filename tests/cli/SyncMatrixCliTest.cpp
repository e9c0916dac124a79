// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of change on either side, synchronised by velmora-cli with the record of the last
// run: both trees and both "__Save__" folders afterwards (the table the engine's test runs too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliProcess.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"

namespace {

using velmora::test::TTempTree;

// Runs each matrix case twice, once with the change on the left and once on the right, through
// three runs of the same command. The first run records the base state, the second must carry the
// change over as the case expects, and the third must find nothing more to copy. The words are
// indexed by the case's Conflicts value, so their order must match it: 0 gives "skip", 4
// "keep-both".
const char* const kConflictWords[] = {"skip", "newer", "left", "right", "keep-both"};

TEST(SyncMatrixCli, EveryChangeOnEitherSideThroughVelmoraCli) {
    for (const velmora::test::TMatrixCase& c : velmora::test::MatrixCases())
        for (const bool onLeft : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (onLeft ? ", on the left" : ", on the right"));
            // A new tree for each pass, so no files or saved copies carry over from the one
            // before.
            TTempTree t("matrix");
            const std::string left = t.Path("L");
            const std::string right = t.Path("R");
            velmora::test::MakeMatrixBase(left, right);
            std::vector<std::string> args = {
                "sync", "--left", left, "--right", right, "--conflicts", kConflictWords[c.Conflicts]};
            if (c.Deletions)
                args.push_back("--propagate-deletions");
            // Captures args by reference and is called only once they are complete; all three runs
            // get the same options.
            const auto run = [&] {
                return velmora::test::RunProgram(VELMORA_CLI, args, t.Path("out.txt"), t.Path("err.txt"));
            };
            const velmora::test::CliResult first = run();
            // Without a good first run the later checks mean nothing; ASSERT leaves the whole
            // test, remaining cases included.
            ASSERT_EQ(first.status, 0) << first.out << first.err;

            const velmora::test::TMatrixSides sides{onLeft ? left : right, onLeft ? right : left};
            // Taken before the change: a rename keeps the inode, whereas a copy put in place as a
            // new file would have another.
            const ino_t before = velmora::test::MatrixInode(sides.Other + "/f.txt");
            c.Change(sides);
            const velmora::test::CliResult second = run();
            EXPECT_EQ(second.status, 0) << second.out << second.err;
            EXPECT_EQ(velmora::test::MatrixListing(sides.This), c.ThisTree);
            EXPECT_EQ(velmora::test::MatrixListing(sides.Other), c.OtherTree);
            EXPECT_EQ(velmora::test::MatrixListing(sides.This + "/__Save__"), c.ThisSave);
            EXPECT_EQ(velmora::test::MatrixListing(sides.Other + "/__Save__"), c.OtherSave);
            // Null when the case expects no rename on the other side.
            if (c.RenamedOnOther) {
                EXPECT_EQ(velmora::test::MatrixInode(sides.Other + "/" + c.RenamedOnOther), before)
                    << "renamed, not copied";
            }

            // The next run copies nothing and changes nothing (a conflict left to the user stays).
            const velmora::test::CliResult third = run();
            EXPECT_EQ(third.status, 0) << third.out << third.err;
            EXPECT_NE(third.out.find("Total numbers of synched files : 0\n"), std::string::npos) << third.out;
            EXPECT_EQ(velmora::test::MatrixListing(sides.This), c.ThisTree);
            EXPECT_EQ(velmora::test::MatrixListing(sides.Other), c.OtherTree);
        }
}

} // namespace
