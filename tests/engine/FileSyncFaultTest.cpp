// SPDX-License-Identifier: GPL-3.0-or-later
// Failures, cancellation and the order of reports of the synchronisation: the old destination
// always keeps its bytes, the totals count every failure, and a run with several copies at once
// reports exactly what a one-at-a-time run reports.
#include "SyncFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <thread>

#include "engine/UWinFileCopy.h"

namespace velmora::synctest {
namespace {

const std::time_t kOld = At(2024, 5, 1, 10, 0, 0);
const std::time_t kNew = At(2024, 5, 2, 11, 30, 4);

struct FaultCase {
    const char* name;
    std::function<void(TFaultyFileOps&)> inject;
    int save = 0;
    bool namesDestination = false; // a problem line names the destination
    bool newFile = false;          // the destination does not exist yet
};

TEST(FileSyncFaults, TheOldDestinationKeepsItsBytesAndTheFailureIsCounted) {
    const FaultCase cases[] = {
        {"EIO reading block 2", [](TFaultyFileOps& o) { o.readPath = "f.bin", o.readBlock = 2; }},
        {"EIO reading block 2, read/write",
         [](TFaultyFileOps& o) { o.readPath = "f.bin", o.readBlock = 2, o.noKernelCopy = true; }},
        {"ENOSPC writing block 2", [](TFaultyFileOps& o) { o.writeBlock = 2; }, 0, true},
        {"ENOSPC writing block 2, read/write",
         [](TFaultyFileOps& o) { o.writeBlock = 2, o.noKernelCopy = true; }, 0, true},
        {"EACCES opening the source", [](TFaultyFileOps& o) { o.openPath = "f.bin", o.openError = EACCES; }},
        {"source vanishing at the copy",
         [](TFaultyFileOps& o) { o.openPath = "f.bin", o.openError = ENOENT; }},
        {"EACCES creating the copy",
         [](TFaultyFileOps& o) { o.createPath = "/right/", o.createError = EACCES; }, 0, true},
        {"EACCES moving into __Save__", [](TFaultyFileOps& o) { o.saveError = EACCES; }, 1, true},
        {"EIO reading block 2 with __Save__",
         [](TFaultyFileOps& o) { o.readPath = "f.bin", o.readBlock = 2; }, 1},
    };
    const std::string source(3 * kBlockSize, 'N');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSyncTree tree;
        tree.job.SaveOldFile = c.save;
        tree.Write(tree.Left("f.bin"), source, kNew);
        if (!c.newFile)
            tree.Write(tree.Right("f.bin"), "OLD", kOld, 0640);
        tree.Write(tree.Right("g.txt"), "g", kNew);
        tree.AddFile(tree.root, "f.bin");
        tree.AddFile(tree.root, "g.txt");
        TFaultyFileOps ops;
        c.inject(ops);
        TRecorder recorder;
        const TRunResult r = RunSync(tree, recorder, {.FileOps = &ops, .CopiesAtOnce = 2});
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(recorder.Count("failed " + tree.Left("f.bin")), 1u);
        EXPECT_EQ(recorder.Count("problem " + tree.Right("f.bin")), c.namesDestination ? 1u : 0u);
        if (c.newFile) {
            EXPECT_FALSE(TSyncTree::Exists(tree.Right("f.bin")));
        } else {
            EXPECT_EQ(TSyncTree::Read(tree.Right("f.bin")), "OLD");
            struct stat st {};
            ASSERT_EQ(::stat(tree.Right("f.bin").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_mtime, kOld);
        }
        EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
        // The run goes on with the next row.
        EXPECT_EQ(r.copied, 1);
        EXPECT_EQ(TSyncTree::Read(tree.Left("g.txt")), "g");
    }
}

TEST(FileSyncFaults, ARunThatStopsAbnormallySaysWhyAndStillEnds) {
    // Whatever throws on the run's own thread (here the receiver of the first report runs out of
    // memory) ends the run with its reason as the last event; the completion step still runs and
    // nothing after that file is copied.
    TSyncTree tree;
    tree.Write(tree.Left("a.txt"), "a", kNew);
    tree.Write(tree.Left("b.txt"), "b", kNew);
    tree.AddFile(tree.root, "a.txt");
    tree.AddFile(tree.root, "b.txt");
    TRecorder recorder;
    recorder.onFileResult = [] { throw std::bad_alloc(); };
    const TRunResult r = RunSync(tree, recorder, {.CopiesAtOnce = 1});
    EXPECT_TRUE(r.doneStepRan);
    EXPECT_EQ(r.failure, "The synchronisation stopped: out of memory");
    ASSERT_FALSE(recorder.lines.empty());
    EXPECT_EQ(recorder.lines.back(), "run failed: The synchronisation stopped: out of memory");
    EXPECT_EQ(recorder.Count("run failed"), 1u);
    EXPECT_EQ(r.copied, 1);
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("b.txt")));
}

TEST(FileSyncFaults, AVanishedSourceGivesOneErrorLineAndTheRunGoesOn) {
    TSyncTree tree;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.Write(tree.Left(name), name, kNew);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.AddFile(tree.root, name);
    std::filesystem::remove(tree.Left("b.txt"));
    TRecorder recorder;
    recorder.replaceBase = tree.Base();
    const TRunResult r = RunSync(tree, recorder);
    EXPECT_TRUE(r.doneStepRan);
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(r.errors, 1);
    const std::vector<std::string> expected = {
        "progress 0 1",
        "copied 2 <base>/left/a.txt | <base>/right/a.txt copied=1 errors=0",
        "failed <base>/left/b.txt copied=1 errors=1",
        "progress 0 2",
        "progress 0 3",
        "copied 2 <base>/left/c.txt | <base>/right/c.txt copied=2 errors=1",
    };
    EXPECT_EQ(recorder.lines, expected);
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("b.txt")));
    // A copied row looks like an item with the same content; its action stays.
    const TItemData& a = tree.root.children[0]->data;
    EXPECT_EQ(a.LeftImage, ImgEmpty);
    EXPECT_EQ(a.RightImage, ImgEmpty);
    EXPECT_EQ(a.DirectionImage, ImgSame);
    EXPECT_EQ(a.Direction, LeftToRight);
}

TEST(FileSyncFaults, AOneSidedDestinationThatAppearedIsNotOverwritten) {
    TSyncTree tree;
    tree.Write(tree.Left("a.txt"), "ours", kNew);
    tree.AddFile(tree.root, "a.txt");
    tree.Write(tree.Right("a.txt"), "theirs", kOld); // since the analysis
    TRecorder recorder;
    const TRunResult r = RunSync(tree, recorder);
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(TSyncTree::Read(tree.Right("a.txt")), "theirs");
    ASSERT_EQ(recorder.Count("problem " + tree.Right("a.txt") + " : already exists"), 1u);
    EXPECT_EQ(recorder.Count("failed " + tree.Left("a.txt")), 1u);
}

TEST(FileSyncFaults, NamesDifferingOnlyInCaseAreNotCopiedOntoEachOther) {
    // Two one-sided rows that are one entry on a file system that ignores case.
    TSyncTree tree;
    tree.Write(tree.Left("A.txt"), "left", kNew);
    tree.Write(tree.Right("a.txt"), "right", kNew);
    tree.AddFile(tree.root, "A.txt");
    tree.AddFile(tree.root, "a.txt");
    ASSERT_EQ(tree.root.children[0]->data.Code, LeftOnly);
    ASSERT_EQ(tree.root.children[1]->data.Code, RightOnly);
    TFaultyFileOps ops;
    ops.foldCase = true;
    TRecorder recorder;
    const TRunResult r = RunSync(tree, recorder, {.FileOps = &ops});
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.errors, 2);
    EXPECT_EQ(recorder.Count("problem " + tree.Right("A.txt") + " : already exists"), 1u);
    EXPECT_EQ(recorder.Count("problem " + tree.Left("a.txt") + " : already exists"), 1u);
    EXPECT_EQ(TSyncTree::Read(tree.Left("A.txt")), "left");
    EXPECT_EQ(TSyncTree::Read(tree.Right("a.txt")), "right");
}

TEST(FileSyncFaults, AFolderFacingAFileCopiesNothingAndTouchesNeitherSide) {
    TSyncTree tree;
    // A file on the left against a folder on the right: a file row, tried both ways.
    tree.Write(tree.Left("x"), "left file", kNew);
    tree.Write(tree.Right("x/inside.txt"), "inside", kOld);
    TItemNode& toRight = tree.AddFile(tree.root, "x");
    TItemNode& toLeft = tree.AddFile(tree.root, "x");
    toRight.data.Direction = LeftToRight;
    toLeft.data.Direction = RightToLeft;
    // A folder on the left against a file on the right: a folder row whose contents are left-only.
    tree.Write(tree.Left("y/child.txt"), "child", kNew);
    tree.Write(tree.Right("y"), "right file", kOld);
    TItemNode& folder = tree.AddFolder(tree.root, "y");
    TItemNode& child = tree.AddFile(folder, "y/child.txt");
    ASSERT_EQ(child.data.Code, LeftOnly);
    TRecorder recorder;
    const TRunResult r = RunSync(tree, recorder);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.errors, 3);
    EXPECT_EQ(recorder.Count("problem "), 3u);
    EXPECT_EQ(TSyncTree::Read(tree.Left("x")), "left file");
    EXPECT_EQ(TSyncTree::Read(tree.Right("x/inside.txt")), "inside");
    EXPECT_EQ(TSyncTree::Read(tree.Right("y")), "right file");
    EXPECT_EQ(TSyncTree::Read(tree.Left("y/child.txt")), "child");
    EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
}

// A tree with every kind of row, built the same way under any folder.
void BuildMixedTree(TSyncTree& tree) {
    for (int f = 0; f < 4; ++f) {
        const std::string folder = "d" + std::to_string(f);
        TItemNode& node = tree.AddFolder(tree.root, folder);
        for (int i = 0; i < 8; ++i) {
            const std::string name = folder + "/f" + std::to_string(i) + ".txt";
            const std::string bytes(static_cast<std::size_t>(1000 * i + f), static_cast<char>('a' + i));
            switch (i % 4) {
            case 0: // left only
                tree.Write(tree.Left(name), bytes, kNew);
                break;
            case 1: // right newer
                tree.Write(tree.Left(name), "l", kOld);
                tree.Write(tree.Right(name), bytes, kNew);
                break;
            case 2: // left newer
                tree.Write(tree.Left(name), bytes, kNew);
                tree.Write(tree.Right(name), "r", kOld);
                break;
            default: // the same
                tree.Write(tree.Left(name), bytes, kOld);
                tree.Write(tree.Right(name), bytes, kOld);
            }
            tree.AddFile(node, name);
        }
    }
    // Faults: a vanished source, an appeared destination, a folder facing a file.
    std::filesystem::remove(tree.Left("d1/f0.txt"));
    tree.Write(tree.Right("d2/f4.txt"), "appeared", kOld);
    tree.Write(tree.Left("z"), "file", kNew);
    tree.Write(tree.Right("z/in.txt"), "in", kOld);
    tree.AddFile(tree.root, "z");
}

TEST(FileSyncOrder, SeveralCopiesAtOnceReportExactlyAsOneAtATime) {
    TSyncTree one, many;
    BuildMixedTree(one);
    BuildMixedTree(many);
    TRecorder first, second;
    first.replaceBase = one.Base();
    second.replaceBase = many.Base();
    const TRunResult a = RunSync(one, first, {.CopiesAtOnce = 1});
    const TRunResult b = RunSync(many, second, {.CopiesAtOnce = 8});
    EXPECT_EQ(a.copied, 22);
    EXPECT_EQ(a.errors, 3);
    EXPECT_EQ(b.copied, a.copied);
    EXPECT_EQ(b.errors, a.errors);
    EXPECT_EQ(b.rows, a.rows);
    EXPECT_EQ(second.lines, first.lines);
}

TEST(FileSyncOrder, CancelStopsStartingCopiesAndReportsThoseStarted) {
    for (const unsigned copies : {1u, 4u}) {
        SCOPED_TRACE(copies);
        TSyncTree tree;
        // More rows than may run ahead of the one reported (16 per copy thread).
        constexpr int kRows = 100;
        for (int i = 0; i < kRows; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            tree.Write(tree.Left(name), name, kNew);
            tree.AddFile(tree.root, name);
        }
        TRecorder recorder;
        recorder.onFileResult = [&tree] { tree.job.Cancelled = true; };
        const TRunResult r = RunSync(tree, recorder, {.CopiesAtOnce = copies});
        // The first report cancels: one at a time, nothing more is copied; with several at once,
        // the copies already started are finished and reported, and no other.
        EXPECT_TRUE(r.doneStepRan);
        if (copies == 1) {
            EXPECT_EQ(r.copied, 1);
        }
        EXPECT_LE(r.copied, 64); // the row reported and those that may run ahead of it
        EXPECT_EQ(r.rows, r.copied);
        EXPECT_EQ(recorder.Count("copied"), static_cast<std::size_t>(r.copied));
        int onDisk = 0;
        for (int i = 0; i < kRows; ++i)
            onDisk += TSyncTree::Exists(tree.Right("f" + std::to_string(i) + ".txt"));
        EXPECT_EQ(onDisk, r.copied);
    }
}

// Two jobs at once, each with several copies, while a "window" reads their rows without a lock:
// the workers never touch the rows, whose outcomes come as values (run under ThreadSanitizer in
// CI).
TEST(FileSyncOrder, TwoJobsRunAtOnceWhileTheirRowsArePainted) {
    TSyncTree a, b;
    BuildMixedTree(a);
    BuildMixedTree(b);
    std::atomic<bool> running{true};
    auto paint = [&running](TItemNode& root) {
        while (running) {
            std::size_t length = 0;
            for (const auto& folder : root.children)
                for (const auto& row : folder->children)
                    length += row->data.LeftPath.size() + row->data.RightPath.size() +
                              static_cast<std::size_t>(row->data.DirectionImage);
            (void)length;
        }
    };
    std::jthread painterA(paint, std::ref(a.root));
    std::jthread painterB(paint, std::ref(b.root));
    TRecorder ra, rb;
    ra.applyToRows = rb.applyToRows = false; // the window applies them on its own thread
    TRunResult resultA, resultB;
    {
        std::jthread runA([&] { resultA = RunSync(a, ra, {.CopiesAtOnce = 4}); });
        std::jthread runB([&] { resultB = RunSync(b, rb, {.CopiesAtOnce = 4}); });
    }
    running = false;
    EXPECT_EQ(resultA.copied, 22);
    EXPECT_EQ(resultB.copied, 22);
    EXPECT_EQ(resultA.errors, 3);
    EXPECT_EQ(resultB.errors, 3);
}

} // namespace
} // namespace velmora::synctest
