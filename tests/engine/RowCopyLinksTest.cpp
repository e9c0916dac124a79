// SPDX-License-Identifier: GPL-3.0-or-later
// Folders that became symbolic links: every operation on a side's files stays below its root and
// writes nothing, and reads nothing, through a link on the way.
#include "SyncFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFolderWalk.h"
#include "engine/UPreviousVersion.h"
#include "engine/URootLock.h"
#include "engine/URowCopy.h"
#include "engine/USyncTempName.h"

namespace velmora::synctest {
namespace {

namespace fs = std::filesystem;

const std::time_t kOld = At(2024, 5, 1, 10, 0, 0);
const std::time_t kNew = At(2024, 5, 2, 11, 30, 4);

// Everything below `folder`, folders and links included, with bytes, modes and times: what must
// not change outside the roots.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string what = S_ISDIR(st.st_mode)   ? std::string("folder")
                           : S_ISLNK(st.st_mode) ? "-> " + fs::read_symlink(it->path(), ec).string()
                                                 : TSyncTree::Read(it->path().string());
        entries[it->path().string().substr(folder.size())] =
            what + " mode " + std::to_string(st.st_mode & 07777) + " time " + std::to_string(MtimeNanos(st));
    }
    return entries;
}

// Puts a link to `target` where the folder `path` is, the folder moved aside (outside the roots
// and outside `target`).
void SwapForLink(const std::string& path, const std::string& target, const std::string& aside) {
    fs::rename(path, aside);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

enum class TPlace { Root, FolderOnTheWay, Save, TempParent, SourceFolder };
enum class TOperation { CopyNew, Replace, MakeFolder, KeepPrevious, Restore, Delete, Open };

struct TPlacement {
    const char* name;
    TPlace place;
};
struct TOperationCase {
    const char* name;
    TOperation operation;
};

// Whether the operation is refused at that placement: a link that is not the root, on the way
// of what the operation touches.
bool Refused(TPlace place, TOperation operation) {
    switch (place) {
    case TPlace::Root:
        return false;
    case TPlace::Save:
        return operation == TOperation::KeepPrevious || operation == TOperation::Restore;
    default:
        return true;
    }
}

// The tree of one case: "left" and "right" with "d1/d2/a.txt" (and "__Save__" versions), and
// "outside", a sibling of the roots that mirrors them with its own private files, where a link
// points.
struct TLinkCase {
    TSyncTree tree;
    std::string outside = tree.Base() + "/outside";
    std::string relative = "d1/d2/a.txt";

    TLinkCase(TPlace place, TOperation operation) {
        if (place == TPlace::Root) {
            // The destination root is a link from the start, to a folder beside it.
            fs::rename(tree.Right(), tree.Base() + "/real-right");
            fs::create_directory_symlink(tree.Base() + "/real-right", tree.Right());
        }
        if (operation == TOperation::MakeFolder)
            relative = "d1/d2/n/a.txt";
        tree.job.SaveOldFile = operation == TOperation::KeepPrevious ? 1 : 0;
        tree.Write(tree.Left(relative), "new", kNew, 0644);
        const bool twoSided = operation != TOperation::CopyNew && operation != TOperation::MakeFolder;
        if (twoSided)
            tree.Write(tree.Right(relative), "old", kOld, 0644);
        else
            fs::create_directories(tree.Right("d1/d2"));
        tree.Write(tree.Right("__Save__/" + relative), "saved", kOld, 0644);
        tree.Write(tree.Left("__Save__/" + relative), "saved", kOld, 0644);
        for (const char* mirror : {"d1/d2/a.txt", "d1/d2/n/a.txt", "__Save__/d1/d2/a.txt"})
            tree.Write(outside + "/" + mirror, "private", kOld, 0600);
        TItemNode* parent = &tree.root;
        for (const char* folder : {"d1", "d1/d2"})
            parent = &tree.AddFolder(*parent, folder);
        tree.AddFile(*parent, relative);

        // Between the analysis and the run.
        switch (place) {
        case TPlace::Root:
            break;
        case TPlace::FolderOnTheWay:
            SwapForLink(tree.Right("d1"), outside + "/d1", tree.Base() + "/aside");
            break;
        case TPlace::Save:
            SwapForLink(tree.Right("__Save__"), outside + "/__Save__", tree.Base() + "/aside");
            break;
        case TPlace::TempParent:
            SwapForLink(tree.Right("d1/d2"), outside + "/d1/d2", tree.Base() + "/aside");
            break;
        case TPlace::SourceFolder:
            SwapForLink(tree.Left("d1"), outside + "/d1", tree.Base() + "/aside");
            break;
        }
    }
};

// One operation at one placement, and what it left outside the roots.
void CheckOne(TPlace place, TOperation operation) {
    TLinkCase c(place, operation);
    const auto before = Snapshot(c.outside);
    ASSERT_FALSE(before.empty());
    const bool refused = Refused(place, operation);
    // The side the item menu's commands work on: the one with the link.
    const bool left = place == TPlace::SourceFolder;
    const std::string root = left ? c.tree.Left() : c.tree.Right();
    const std::string path = root + "/" + c.relative;
    switch (operation) {
    case TOperation::CopyNew:
    case TOperation::Replace:
    case TOperation::MakeFolder:
    case TOperation::KeepPrevious: {
        TRecorder recorder;
        const TRunResult r = RunSync(c.tree, recorder);
        EXPECT_EQ(r.copied, refused ? 0 : 1);
        EXPECT_EQ(r.errors, refused ? 1 : 0);
        EXPECT_EQ(recorder.Count("problem "), refused ? 1u : 0u);
        if (refused) {
            const std::string link = place == TPlace::Save         ? c.tree.Right("__Save__")
                                     : place == TPlace::TempParent ? c.tree.Right("d1/d2")
                                     : left                        ? c.tree.Left("d1")
                                                                   : c.tree.Right("d1");
            EXPECT_EQ(recorder.Count("problem " + link + " : is a link now: it is left as it is"), 1u)
                << ::testing::PrintToString(recorder.lines);
        } else {
            EXPECT_EQ(TSyncTree::Read(c.tree.Right(c.relative)), "new");
        }
        break;
    }
    case TOperation::Restore: {
        const TStatus restored = RestorePreviousVersionBelow(root, path);
        EXPECT_EQ(restored.Errno(), refused ? ELOOP : 0);
        EXPECT_EQ(restored.Ok() || restored.Error().Path.empty(), !refused);
        break;
    }
    case TOperation::Delete:
    case TOperation::Open: {
        const TResult<TBeneathEntry> entry = OpenEntryBeneath(root, path);
        EXPECT_EQ(entry.Ok(), !refused);
        if (!entry) {
            EXPECT_EQ(entry.Errno(), ELOOP);
        }
        if (entry && operation == TOperation::Delete) {
            EXPECT_EQ(::unlinkat(entry->at.dir, entry->at.name.c_str(), 0), 0);
        }
        break;
    }
    }
    EXPECT_EQ(Snapshot(c.outside), before);
}

TEST(RowCopyLinks, NothingOutsideTheRootsChangesWhereverALinkIs) {
    const TPlacement placements[] = {
        {"the destination root is a link to start with", TPlace::Root},
        {"a folder on the way", TPlace::FolderOnTheWay},
        {"__Save__", TPlace::Save},
        {"the folder of the temporary file", TPlace::TempParent},
        {"a source folder", TPlace::SourceFolder},
    };
    const TOperationCase operations[] = {
        {"copy new", TOperation::CopyNew},
        {"replace", TOperation::Replace},
        {"make a folder", TOperation::MakeFolder},
        {"keep the previous version", TOperation::KeepPrevious},
        {"restore", TOperation::Restore},
        {"delete", TOperation::Delete},
        {"open", TOperation::Open},
    };
    // Both ways of walking: openat2, and name by name where a file system refuses it.
    for (const bool openat2 : {true, false}) {
        AllowOpenat2(openat2);
        for (const TPlacement& p : placements) {
            for (const TOperationCase& o : operations) {
                SCOPED_TRACE(std::string(p.name) + ", " + o.name + (openat2 ? "" : ", name by name"));
                CheckOne(p.place, o.operation);
            }
        }
    }
    AllowOpenat2(true);
}

// A source replaced between the analysis and the run, by a link or by another file (a private
// file moved in its place): never copied, counted as an error, the destination left as it is.
TEST(RowCopyLinks, ASourceThatIsNotTheOneAnalysedIsNotCopied) {
    struct Case {
        const char* name;
        bool destination; // the row replaces a destination
        bool byLink;      // the source becomes a link to the private file, not the private file
    };
    const Case cases[] = {
        {"a new file, its source moved in from elsewhere", false, false},
        {"a replace, its source moved in from elsewhere", true, false},
        {"a new file, its source now a link", false, true},
        {"a replace, its source now a link", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSyncTree tree;
        const std::string secret = tree.Base() + "/outside/secret";
        tree.Write(secret, "private", kNew, 0600);
        tree.Write(tree.Left("a.txt"), "public", kNew, 0644);
        if (c.destination)
            tree.Write(tree.Right("a.txt"), "old", kOld, 0644);
        tree.AddFile(tree.root, "a.txt");
        fs::remove(tree.Left("a.txt"));
        if (c.byLink)
            fs::create_symlink(secret, tree.Left("a.txt"));
        else
            fs::rename(secret, tree.Left("a.txt"));
        TRecorder recorder;
        const TRunResult r = RunSync(tree, recorder);
        EXPECT_EQ(r.copied, 0);
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(recorder.Count("problem " + tree.Left("a.txt") +
                                 " : is not the file the analysis saw: nothing copied"),
                  1u);
        EXPECT_EQ(TSyncTree::Exists(tree.Right("a.txt")), c.destination);
        if (c.destination) {
            EXPECT_EQ(TSyncTree::Read(tree.Right("a.txt")), "old");
        }
    }
}

// A destination folder swapped for a link while the run copies into it: the copies that follow
// never go through the link. A folder the run had not reached yet fails its rows.
TEST(RowCopyLinks, AFolderSwappedForALinkDuringTheRunIsNeverWrittenThrough) {
    TSyncTree tree;
    const std::string outside = tree.Base() + "/outside";
    tree.Write(outside + "/keep.txt", "private", kOld, 0600);
    TItemNode& d = tree.AddFolder(tree.root, "d");
    TItemNode& e = tree.AddFolder(tree.root, "e");
    for (int i = 0; i < 10; ++i) {
        const std::string name = std::to_string(i) + ".txt";
        tree.Write(tree.Left("d/" + name), "d" + name, kNew);
        tree.Write(tree.Left("e/" + name), "e" + name, kNew);
        tree.AddFile(d, "d/" + name);
        tree.AddFile(e, "e/" + name);
    }
    const auto before = Snapshot(outside);
    TFaultyFileOps ops;
    // Once the first file is written into "d": both destination folders become links.
    ops.beforeSetTime = [&] {
        fs::rename(tree.Right("d"), tree.Base() + "/aside");
        fs::create_directory_symlink(outside, tree.Right("d"));
        fs::create_directory_symlink(outside, tree.Right("e"));
    };
    TRecorder recorder;
    const TRunResult r = RunSync(tree, recorder, {.FileOps = &ops, .CopiesAtOnce = 1});
    EXPECT_EQ(Snapshot(outside), before);
    // "d" was open before the swap: its copies went on into the folder itself, wherever it is now.
    EXPECT_EQ(r.copied, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(TSyncTree::Read(tree.Base() + "/aside/" + std::to_string(i) + ".txt"),
                  "d" + std::to_string(i) + ".txt");
    EXPECT_EQ(r.errors, 10);
    EXPECT_EQ(recorder.Count("problem " + tree.Right("e") + " : is a link now: it is left as it is"), 10u);
}

// The walk itself: names that would leave the folder are refused, and links are told apart from
// files and missing folders.
TEST(FolderWalk, OpensOnlyPlainFoldersBelowItsBase) {
    test::TTempTree t("walk");
    fs::create_directories(t.Path("base/a/b"));
    t.File("base/file", "x");
    fs::create_directory_symlink(t.Root(), t.Path("base/link"));
    const TResult<int> opened = TFolderWalk::OpenRoot(t.Path("base"));
    ASSERT_TRUE(opened);
    const int base = *opened;
    struct Case {
        const char* relative;
        int expected; // 0: opened
    };
    const Case cases[] = {
        {"a", 0},           {"a/b", 0},           {"link", -ELOOP}, {"link/base", -ELOOP},
        {"file", -ENOTDIR}, {"missing", -ENOENT}, {"..", -EINVAL},  {"a/../..", -EINVAL},
    };
    for (const bool openat2 : {true, false}) {
        AllowOpenat2(openat2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.relative) + (openat2 ? ", openat2" : ", name by name"));
            const TResult<int> fd = OpenFolderBeneath(base, c.relative);
            EXPECT_EQ(-fd.Errno(), c.expected);
            if (fd)
                ::close(*fd);
        }
    }
    AllowOpenat2(true);
    ::close(base);

    TFolderWalk walk(t.Path("base"), TFolderWalk::OpenRoot(t.Path("base")), 2);
    EXPECT_TRUE(walk.Folder("a/b"));
    const TResult<TFolderRef> failure = walk.Folder("link/x");
    EXPECT_FALSE(failure);
    EXPECT_EQ(failure.Errno(), ELOOP);
    EXPECT_EQ(failure.Error().Path, t.Path("base/link"));
    // Made on the way, through the walk: never below the link.
    TPosixFileOps ops;
    std::vector<std::string> created;
    EXPECT_TRUE(walk.Folder("a/new/deeper", &ops, 0700, &created));
    EXPECT_EQ(created, (std::vector<std::string>{"a/new", "a/new/deeper"}));
    EXPECT_FALSE(walk.Folder("link/new", &ops, 0700, &created));
    EXPECT_FALSE(fs::exists(t.Path("new")));

    // A root written with a separator at its end gives rows with two: the walk takes the rest.
    EXPECT_EQ(RelativeBelow("/data//d/x.txt", "/data"), "d/x.txt");
    EXPECT_EQ(RelativeBelow("/data/x.txt", "/data"), "x.txt");
}

// A restore never swaps a folder into "__Save__", and waits for no run: a root a run holds
// refuses it.
TEST(RowCopyLinks, ARestoreOverAFolderOrUnderARunsLockChangesNothing) {
    TSyncTree tree;
    const std::string path = tree.Right("a.txt");
    tree.Write(tree.Right("__Save__/a.txt"), "saved", kOld);
    tree.Write(path + "/inside.txt", "the user's folder", kNew);
    EXPECT_EQ(RestorePreviousVersionBelow(tree.Right(), path).Errno(), EISDIR);
    EXPECT_EQ(TSyncTree::Read(path + "/inside.txt"), "the user's folder");
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/a.txt")), "saved");

    fs::remove_all(path);
    tree.Write(path, "current", kNew);
    {
        TRootLocks run;
        const std::atomic<bool> cancelled{false};
        ASSERT_TRUE(run.Acquire({tree.Right()}, cancelled, nullptr));
        EXPECT_EQ(RestorePreviousVersionBelow(tree.Right(), path).Errno(), EBUSY);
        EXPECT_EQ(TSyncTree::Read(path), "current");
    }
    EXPECT_TRUE(RestorePreviousVersionBelow(tree.Right(), path));
    EXPECT_EQ(TSyncTree::Read(path), "saved");
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/a.txt")), "current");
}

} // namespace
} // namespace velmora::synctest
