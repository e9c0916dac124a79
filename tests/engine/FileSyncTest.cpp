// SPDX-License-Identifier: GPL-3.0-or-later
// Copy behaviour of the synchronisation: blocks, previous versions, folders on the way, times
// and permissions, skipped rows, symbolic links, the temporary names.
#include "SyncFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFile.h"
#include "engine/UWinFileCopy.h"
#include "platform/UDosTime.h"

namespace velmora::synctest {
namespace {

// Both times have even seconds, so packing them into two-second steps loses nothing. kNew lies a
// day later, and the side stamped with it counts as the newer one.
const std::time_t kOld = At(2024, 5, 1, 10, 0, 0);
const std::time_t kNew = At(2024, 5, 2, 11, 30, 4);

// Repeatable filler: the same n and seed give the same bytes, and unsigned arithmetic wraps
// without undefined behaviour. Bits 16 to 23 of x are used because the lowest bits of such a
// generator repeat quickly. With seed 1, x becomes 1103527590, x >> 16 is 0x41C6 and the first
// byte is 0xC6. Swapped or repeated blocks therefore show up in a comparison.
std::string Bytes(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The expected number of transfers, blocks, is size divided by kBlockSize, rounded up.
struct BlockCase {
    const char* name;
    std::int64_t size;
    std::size_t blocks;
};

TEST(FileSyncCopy, CopiesByteForByteInBlocksOfOneMebibyte) {
    // 2.5 MiB needs two full blocks and a half one, so 3; 1 MiB + 1 needs a second transfer for a
    // single byte. Empty expects 0 and exactly 2 MiB expects 2, so a final call that moves nothing
    // must not appear among the recorded lengths.
    const BlockCase cases[] = {
        {"empty", 0, 0},
        {"one byte", 1, 1},
        {"exactly 2 MiB", 2 * kBlockSize, 2},
        {"2.5 MiB", 2 * kBlockSize + kBlockSize / 2, 3},
        {"1 MiB + 1", kBlockSize + 1, 2},
    };
    // Through the kernel or a buffer; replacing a file, or making a new one with or without a
    // name until it is complete.
    struct Way {
        const char* name;
        bool kernelCopy, replacing, anonymous;
    };
    const Way ways[] = {{"kernel, replacing", true, true, false},
                        {"read/write, replacing", false, true, false},
                        {"kernel, new unnamed", true, false, true},
                        {"read/write, new named", false, false, false}};
    for (const auto& way : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            // A new tree per combination keeps the destination or a leftover of one case from
            // affecting the next.
            TSyncTree tree;
            const std::string bytes = Bytes(static_cast<std::size_t>(c.size));
            tree.Write(tree.Left("f.bin"), bytes, kNew);
            if (way.replacing)
                tree.Write(tree.Right("f.bin"), "old content", kOld);
            tree.AddFile(tree.root, "f.bin");
            TFaultyFileOps ops;
            // The switches are negative: a way that wants a feature has to leave its switch off.
            ops.noKernelCopy = !way.kernelCopy;
            ops.noAnonymous = !way.anonymous;
            TRecorder recorder;
            const TRunResult r = RunSync(tree, recorder, {.FileOps = &ops});
            EXPECT_EQ(r.copied, 1);
            EXPECT_EQ(r.errors, 0);
            // Comparing inside EXPECT_TRUE instead of using EXPECT_EQ keeps a failure from
            // printing megabytes of binary data.
            EXPECT_TRUE(TSyncTree::Read(tree.Right("f.bin")) == bytes);
            // Kernel copies are recorded in copyLengths and buffered ones in readLengths, so the
            // block count is taken from the route under test.
            const auto& lengths = way.kernelCopy ? ops.copyLengths : ops.readLengths;
            EXPECT_EQ(lengths.size(), c.blocks);
            for (const auto length : lengths)
                EXPECT_LE(length, static_cast<std::size_t>(kBlockSize));
            EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
        }
    }
}

TEST(FileSyncCopy, KeepsTheNewestPreviousVersionInSave) {
    TSyncTree tree;
    tree.job.SaveOldFile = 1;
    // Offsets from kOld put the three versions in order: "old 0" at kOld, "new 1" 100 seconds
    // later, "new 2" 200 seconds later. The left side is thus the newer one in both runs.
    tree.Write(tree.Left("sub/f.txt"), "new 1", kOld + 100);
    tree.Write(tree.Right("sub/f.txt"), "old 0", kOld);
    TItemNode& sub = tree.AddFolder(tree.root, "sub");
    tree.AddFile(sub, "sub/f.txt");
    TRecorder recorder;
    EXPECT_EQ(RunSync(tree, recorder).copied, 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("sub/f.txt")), "new 1");
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/sub/f.txt")), "old 0");

    // A later replacement keeps only the content it replaced.
    tree.Write(tree.Left("sub/f.txt"), "new 2", kOld + 200);
    // Rows hold what was seen when they were added, so the second run gets fresh ones. The
    // reference sub belongs to the cleared rows and must not be used after this.
    tree.root.children.clear();
    tree.AddFile(tree.AddFolder(tree.root, "sub"), "sub/f.txt");
    EXPECT_EQ(RunSync(tree, recorder).copied, 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("sub/f.txt")), "new 2");
    // "old 0" is overwritten here: "__Save__" holds one version per path, not a history.
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/sub/f.txt")), "new 1");
    EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
}

TEST(FileSyncCopy, WithoutSaveTheOldContentIsGone) {
    TSyncTree tree;
    tree.Write(tree.Left("f.txt"), "new", kNew);
    tree.Write(tree.Right("f.txt"), "old", kOld);
    tree.AddFile(tree.root, "f.txt");
    TRecorder recorder;
    EXPECT_EQ(RunSync(tree, recorder).copied, 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("f.txt")), "new");
    // The folder itself must be missing, not just the file in it.
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("__Save__")));
}

TEST(FileSyncCopy, AConflictsLoserIsKeptInSaveAndADeletionGoesIntoSave) {
    // "Save Previous Version" is off: the version a conflict's winner replaces is kept all the
    // same; a deletion carried over is one move into the side's own "__Save__", reported as such;
    // flipped, the deleted file is copied back instead.
    TSyncTree tree;
    tree.Write(tree.Left("c.txt"), "left wins", kNew);
    tree.Write(tree.Right("c.txt"), "right loses", kOld);
    tree.Write(tree.Left("sub/gone-right.txt"), "still here", kOld);
    tree.Write(tree.Right("copied-back.txt"), "back", kOld);
    TItemData& conflict = tree.AddFile(tree.root, "c.txt").data;
    conflict.Code = Conflict;
    // The chosen direction and the flag that asks for the loser to be kept share one byte;
    // ApplyDefaultAction turns it into the Direction checked below.
    conflict.Choice = static_cast<std::uint8_t>(LeftToRight) | ChoiceSaveReplaced;
    ApplyDefaultAction(conflict);
    ASSERT_EQ(conflict.Direction, LeftToRight);
    TItemData& deletion = tree.AddFile(tree.AddFolder(tree.root, "sub"), "sub/gone-right.txt").data;
    // The file exists only on the left. Its absence on the right is what gets carried over, hence
    // RightToLeft although the right side has nothing to copy.
    deletion.Code = DeleteOnLeft;
    ApplyDefaultAction(deletion);
    ASSERT_EQ(deletion.Direction, RightToLeft);
    TItemData& flipped = tree.AddFile(tree.root, "copied-back.txt").data;
    flipped.Code = DeleteOnRight;
    ApplyDefaultAction(flipped);
    // This must follow ApplyDefaultAction, which sets Direction itself. The file exists only on
    // the right, so RightToLeft makes the row a copy instead of a deletion.
    flipped.Direction = RightToLeft;
    TRecorder recorder;
    // Report lines then show "<base>" in place of the temporary folder's path, which the search
    // below relies on.
    recorder.replaceBase = tree.Base();
    TFileSyncOptions options;
    options.LeftFiles = options.RightFiles = 3; // one of three: no mass deletion
    const TRunResult run = RunSync(tree, recorder, options);
    // The deletion is counted as copied too: one conflict, one deletion and one copy back make 3.
    EXPECT_EQ(run.copied, 3);
    EXPECT_EQ(run.errors, 0);
    EXPECT_EQ(TSyncTree::Read(tree.Right("c.txt")), "left wins");
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/c.txt")), "right loses");
    EXPECT_FALSE(TSyncTree::Exists(tree.Left("sub/gone-right.txt")));
    EXPECT_EQ(TSyncTree::Read(tree.Left("__Save__/sub/gone-right.txt")), "still here");
    EXPECT_EQ(TSyncTree::Read(tree.Left("copied-back.txt")), "back");
    EXPECT_EQ(TSyncTree::Read(tree.Right("copied-back.txt")), "back");
    // After the move the run empties the row's path for the side that no longer has the file.
    EXPECT_TRUE(deletion.LeftPath.empty());
    bool reported = false;
    // Both paths have to stand in the same line; two separate messages would not pass.
    for (const std::string& line : recorder.lines)
        reported = reported || (line.find("<base>/left/sub/gone-right.txt") != std::string::npos &&
                                line.find("<base>/left/__Save__/sub/gone-right.txt") != std::string::npos);
    EXPECT_TRUE(reported);
}

TEST(FileSyncCopy, ADeletionOfAFileChangedSinceTheAnalysisIsRefused) {
    TSyncTree tree;
    tree.Write(tree.Right("f.txt"), "seen", kOld);
    TItemData& deletion = tree.AddFile(tree.root, "f.txt").data;
    deletion.Code = DeleteOnRight;
    ApplyDefaultAction(deletion);
    // The row was built while the file held "seen" at kOld. Rewriting it only now changes time and
    // size behind the row's back; done before AddFile, the row would match the file and the
    // deletion would be legitimate.
    tree.Write(tree.Right("f.txt"), "changed since", kNew);
    TRecorder recorder;
    TFileSyncOptions options;
    // The file is the only one on its side, so the guard against mass deletion is lifted. The one
    // error expected below then comes from the changed file and not from that guard.
    options.AllowMassDeletion = true;
    const TRunResult run = RunSync(tree, recorder, options);
    EXPECT_EQ(run.errors, 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("f.txt")), "changed since");
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("__Save__")));
}

TEST(FileSyncCopy, CreatesFoldersOnTheWayAndFillsInTheDestinationPath) {
    for (const int save : {0, 1}) {
        SCOPED_TRACE(save);
        TSyncTree tree;
        tree.job.SaveOldFile = save;
        // A side's folder given with a trailing "/" and blanks joins like one without.
        tree.job.LFolder.FolerAllName = tree.Left() + "/ ";
        tree.Write(tree.Right("sub/deep/x.txt"), "x", kNew);
        TItemNode& sub = tree.AddFolder(tree.root, "sub");
        TItemNode& deep = tree.AddFolder(sub, "sub/deep");
        TItemNode& row = tree.AddFile(deep, "sub/deep/x.txt");
        // Preconditions of the test: the file is found on the right only, so its left path is
        // still unknown and has to come from the run.
        ASSERT_EQ(row.data.Direction, RightToLeft);
        ASSERT_TRUE(row.data.LeftPath.empty());
        TRecorder recorder;
        EXPECT_EQ(RunSync(tree, recorder).copied, 1);
        EXPECT_EQ(TSyncTree::Read(tree.Left("sub/deep/x.txt")), "x");
        // The comparison is exact, so the "/ " at the end of the side's folder must leave neither
        // a blank nor a double slash in the joined path.
        EXPECT_EQ(row.data.LeftPath, tree.Left("sub/deep/x.txt"));
        // Nothing was replaced, so nothing is saved; the folders of "__Save__" are made anyway.
        EXPECT_EQ(TSyncTree::Exists(tree.Left("__Save__/sub/deep")), save == 1);
        // is_empty throws for a missing folder, so it is asked only when the folder should exist.
        if (save == 1) {
            EXPECT_TRUE(std::filesystem::is_empty(tree.Left("__Save__/sub/deep")));
        }
    }
}

TEST(FileSyncCopy, CopiesTheSourcesTimeAndThePermissions) {
    TSyncTree tree;
    const std::time_t odd = At(2024, 1, 15, 8, 0, 1); // winter time; packed times keep two-second steps
    // The copy has to end up read-only as well, although its content must be written first.
    tree.Write(tree.Left("ro.txt"), "read only", odd, 0444);
    tree.Write(tree.Left("exec.sh"), "#!/bin/sh", kNew, 0750);
    // The replaced file has mode 0600, so a result of 0750 can only come from the source.
    tree.Write(tree.Right("exec.sh"), "old", kOld, 0600);
    ASSERT_EQ(::symlink("ro.txt", tree.Left("link").c_str()), 0);
    tree.AddFile(tree.root, "ro.txt");
    tree.AddFile(tree.root, "exec.sh");
    tree.AddFile(tree.root, "link");
    TRecorder recorder;
    EXPECT_EQ(RunSync(tree, recorder).copied, 3);
    for (const auto& child : tree.root.children) {
        SCOPED_TRACE(child->data.Name);
        struct stat left {
        }, right{};
        // lstat looks at the link itself; stat would compare the file it points to. The missing
        // right paths of "ro.txt" and "link" have been filled in by the run.
        ASSERT_EQ(::lstat(child->data.LeftPath.c_str(), &left), 0);
        ASSERT_EQ(::lstat(child->data.RightPath.c_str(), &right), 0);
        // A fresh look at the two sides sees the same packed time: the pair reads as the same.
        EXPECT_EQ(PackDosTime(right.st_mtime), child->data.LeftTime);
        // The full time is copied, not the packed one: "ro.txt" keeps 8:00:01, which packing would
        // cut to 8:00:00.
        EXPECT_EQ(MtimeNanos(right), MtimeNanos(left));
        // st_mode holds the file type besides the permissions, so this also proves that the link
        // is still a link.
        EXPECT_EQ(right.st_mode, left.st_mode);
    }
}

TEST(FileSyncCopy, RowsWithoutActionAreNeitherCopiedNorCounted) {
    TSyncTree tree;
    tree.Write(tree.Left("same.txt"), "same", kOld);
    tree.Write(tree.Right("same.txt"), "same", kOld);
    tree.Write(tree.Left("off.txt"), "newer but switched off", kNew);
    tree.Write(tree.Right("off.txt"), "old", kOld);
    tree.Write(tree.Left("on.txt"), "on", kNew);
    tree.AddFile(tree.root, "same.txt");
    // Switched off after AddFile, because the newer left file would otherwise be copied.
    tree.AddFile(tree.root, "off.txt").data.Direction = NoCopy;
    tree.AddFile(tree.root, "on.txt");
    TRecorder recorder;
    const TRunResult r = RunSync(tree, recorder);
    EXPECT_EQ(r.copied, 1);
    // Of three rows only "on.txt" has an action; rows leaves out the other two.
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("off.txt")), "old");
    EXPECT_EQ(recorder.Count("copied"), 1u);
}

TEST(FileSyncCopy, SymbolicLinksAreCopiedAsLinksAndNeverWrittenThrough) {
    TSyncTree tree;
    tree.Write(tree.Base() + "/outside.txt", "outside", kOld);
    // The target does not exist, so opening the link would fail; it can be copied only by reading
    // its text.
    ASSERT_EQ(::symlink("../nowhere", tree.Left("dangling").c_str()), 0);
    tree.Write(tree.Left("replaces-link.txt"), "plain file", kNew);
    // The destination is a link to a file outside both sides. Writing through it would change
    // "outside.txt" and leave the link in place.
    ASSERT_EQ(::symlink((tree.Base() + "/outside.txt").c_str(), tree.Right("replaces-link.txt").c_str()), 0);
    // A new link carries the moment of its creation, which is later than kNew, so the left file
    // would not be the newer one. AT_SYMLINK_NOFOLLOW sets the link's own time and leaves the
    // target's alone.
    timespec times[2] = {{kOld, 0}, {kOld, 0}};
    ::utimensat(AT_FDCWD, tree.Right("replaces-link.txt").c_str(), times, AT_SYMLINK_NOFOLLOW);
    tree.AddFile(tree.root, "dangling");
    tree.AddFile(tree.root, "replaces-link.txt");
    TRecorder recorder;
    EXPECT_EQ(RunSync(tree, recorder).copied, 2);
    // readlink adds no terminating zero. The zeroed buffer and the size reduced by one guarantee
    // it.
    char target[64] = {};
    ASSERT_GT(::readlink(tree.Right("dangling").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "../nowhere");
    struct stat st {};
    ASSERT_EQ(::lstat(tree.Right("replaces-link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(TSyncTree::Read(tree.Right("replaces-link.txt")), "plain file");
    EXPECT_EQ(TSyncTree::Read(tree.Base() + "/outside.txt"), "outside");
}

TEST(FileSyncCopy, TemporaryNamesAreRecognisedExactly) {
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(IsSyncTempName(MakeSyncTempName()));
    // Near misses, one rule each: no prefix, nothing after it, a capital digit, 17 digits, text
    // before the prefix, 15 digits. Exactly 16 lower-case hexadecimal digits are accepted.
    for (const char* name :
         {"a.txt", ".velmora-tmp-", ".velmora-tmp-0123456789abcdeF", ".velmora-tmp-0123456789abcdef0",
          "x.velmora-tmp-0123456789abcdef", ".velmora-tmp-0123456789abcde"})
        EXPECT_FALSE(IsSyncTempName(name)) << name;
    EXPECT_TRUE(IsSyncTempName(".velmora-tmp-0123456789abcdef"));
}

TEST(FileSyncCopy, TheScanSkipsTemporaryFilesLeftByAKilledRun) {
    TSyncTree tree;
    tree.Write(tree.Left("sub/" + MakeSyncTempName()), "half a copy", kNew);
    tree.Write(tree.Left("sub/a.txt"), "a", kNew);
    tree.Write(tree.Left(".velmora-tmp-x.txt"), "not ours", kNew);
    TFileAttri root;
    const TBeenTortured filter(tree.job);
    // The two files counted are "a.txt" and ".velmora-tmp-x.txt"; sharing the prefix is not enough
    // to be skipped.
    EXPECT_EQ(ScanFolder(tree.Left(), root, filter), 2);
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Name, ".velmora-tmp-x.txt");
    ASSERT_EQ(root.Children[1].Children.size(), 1u);
    EXPECT_EQ(root.Children[1].Children[0].Name, "a.txt");
}

} // namespace
} // namespace velmora::synctest
