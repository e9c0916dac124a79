// What a copy must never do: replace a destination changed since the analysis, widen access,
// fill in holes, shift times, hide a destination's failure, or leave a killed run's temporary
// files behind.
#include "SyncFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/UFileOps.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFileCopy.h"

namespace velmora::synctest {
namespace {

namespace fs = std::filesystem;

const std::time_t kOld = At(2024, 5, 1, 10, 0, 0);
const std::time_t kNew = At(2024, 5, 2, 11, 30, 4);

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(FileSyncSafety, ADestinationChangedSinceTheAnalysisIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const std::string& destination)> change;
        bool duringCopy = false; // changed while the copy is written, not before it starts
        int save = 0;
    };
    const auto rewrite = [](const std::string& d) { TSyncTree::Write(d, "USER", kOld, 0640); };
    const Case cases[] = {
        {"same size and time, rewritten (change time)", rewrite},
        {"only its permissions changed", [](const std::string& d) { ::chmod(d.c_str(), 0600); }},
        {"replaced by another file of the same bytes and time",
         [](const std::string& d) {
             TSyncTree::Write(d + ".new", "OLD", kOld, 0640);
             fs::rename(d + ".new", d);
         }},
        {"saved by its user during the copy", rewrite, true},
        {"saved during the copy, previous versions kept", rewrite, true, 1},
        {"removed during the copy", [](const std::string& d) { fs::remove(d); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSyncTree tree;
        tree.job.SaveOldFile = c.save;
        tree.Write(tree.Left("f.txt"), "NEW", kNew);
        tree.Write(tree.Right("f.txt"), "OLD", kOld, 0640);
        tree.Write(tree.Left("g.txt"), "g", kNew);
        tree.AddFile(tree.root, "f.txt");
        tree.AddFile(tree.root, "g.txt");
        TFaultyFileOps ops;
        const std::string destination = tree.Right("f.txt");
        std::string changed; // what the change left there
        const auto change = [&] {
            c.change(destination);
            changed = TSyncTree::Exists(destination) ? TSyncTree::Read(destination) : "(none)";
        };
        if (c.duringCopy)
            ops.beforeSetTime = change;
        else
            change();
        TRecorder recorder;
        const TRunResult r = RunSync(tree, recorder, {.FileOps = &ops, .CopiesAtOnce = 1});
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.copied, 1); // the next row goes on
        EXPECT_EQ(recorder.Count("problem " + destination + " : changed since the analysis"), 1u);
        EXPECT_EQ(recorder.Count("failed " + tree.Left("f.txt")), 1u);
        EXPECT_EQ(TSyncTree::Exists(destination) ? TSyncTree::Read(destination) : "(none)", changed);
        EXPECT_FALSE(TSyncTree::Exists(tree.Right("__Save__/f.txt")));
        EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
    }
}

TEST(FileSyncSafety, AnUnchangedDestinationIsReplaced) {
    TSyncTree tree;
    tree.Write(tree.Left("f.txt"), "NEW", kNew);
    tree.Write(tree.Right("f.txt"), "OLD", kOld);
    tree.AddFile(tree.root, "f.txt");
    TRecorder recorder;
    const TRunResult r = RunSync(tree, recorder);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(TSyncTree::Read(tree.Right("f.txt")), "NEW");
}

// A copy's time is its source's to the nanosecond, so that no other tool takes the copy for
// older: never a time converted back from the packed local form, which repeats an hour in autumn
// and clamps outside 1980 to 2107.
TEST(FileSyncSafety, ACopyTakesItsSourcesTimeToTheNanosecond) {
    // The tests run in Europe/Berlin: on 2024-10-27 the clocks went back from 03:00 to 02:00.
    const std::time_t autumn = 1729987200; // 2024-10-27 00:00 UTC
    struct Case {
        const char* name;
        std::time_t source;
        long nanoseconds;
        std::time_t expected;
    };
    const Case cases[] = {
        {"02:30 before the clocks go back", autumn + 1800, 0, autumn + 1800},
        {"02:30 after the clocks go back", autumn + 5400, 0, autumn + 5400},
        {"an odd second with nanoseconds", kNew + 1, 900000001, kNew + 1},
        {"1975", At(1975, 6, 1, 12, 0, 0), 0, At(1975, 6, 1, 12, 0, 0)},
        {"1969, an odd second before the epoch", -3, 123456789, -3},
        {"2150", At(2150, 6, 1, 12, 0, 0), 0, At(2150, 6, 1, 12, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSyncTree tree;
        tree.Write(tree.Left("new.txt"), "new", kNew);
        tree.Write(tree.Left("replacing.txt"), "new", kNew);
        tree.Write(tree.Right("replacing.txt"), "old", kOld);
        for (const char* name : {"new.txt", "replacing.txt"}) {
            const timespec times[2] = {{c.source, c.nanoseconds}, {c.source, c.nanoseconds}};
            ASSERT_EQ(::utimensat(AT_FDCWD, tree.Left(name).c_str(), times, 0), 0);
            TItemNode& row = tree.AddFile(tree.root, name);
            row.data.Direction = LeftToRight; // whatever the packed times say
        }
        TRecorder recorder;
        ASSERT_EQ(RunSync(tree, recorder).copied, 2);
        for (const char* name : {"new.txt", "replacing.txt"}) {
            const struct stat st = StatOf(tree.Right(name));
            EXPECT_EQ(st.st_mtim.tv_sec, c.expected) << name;
            EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds) << name;
        }
    }
}

// Run as root, a copy of a user's setuid program would be a root-owned setuid program.
TEST(FileSyncSafety, CopiesCarryNeitherSetuidNorSetgidNorSticky) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a root-owned setuid source";
    for (const mode_t mode : {04755, 02755, 01755, 06711}) {
        SCOPED_TRACE(mode);
        TSyncTree tree;
        for (const char* name : {"new", "replacing"}) {
            tree.Write(tree.Left(name), "#!/bin/sh\n", kNew);
            ASSERT_EQ(::chmod(tree.Left(name).c_str(), mode), 0);
            ASSERT_EQ(StatOf(tree.Left(name)).st_uid, 0u);
        }
        tree.Write(tree.Right("replacing"), "old", kOld);
        tree.AddFile(tree.root, "new");
        tree.AddFile(tree.root, "replacing");
        TRecorder recorder;
        ASSERT_EQ(RunSync(tree, recorder).copied, 2);
        for (const char* name : {"new", "replacing"})
            EXPECT_EQ(StatOf(tree.Right(name)).st_mode & 07777, mode & 0777) << name;
    }
}

// Folders made by a run get their source's permissions once their content is in: a private
// source folder stays private, and a read-only one still gets its files. Run as a user that
// permissions bind (a child that drops root).
TEST(FileSyncSafety, MadeFoldersGetTheirSourcesPermissionsAfterTheirContent) {
    TSyncTree tree;
    tree.job.SaveOldFile = 1;
    const std::pair<const char*, mode_t> folders[] = {
        {"private", 0700}, {"readonly", 0555}, {"readonly/deep", 0750}, {"shared", 02775}};
    for (const auto& [name, mode] : folders)
        tree.Write(tree.Left(std::string(name) + "/f.txt"), name, kNew);
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        // The child of a root run reaches the tree as "nobody": the right side is its own.
        ::chmod(tree.Base().c_str(), 0755);
        ::chmod(tree.Left().c_str(), 0755);
        ASSERT_EQ(::chown(tree.Right().c_str(), nobody, nobody), 0);
        for (const auto& [name, mode] : folders) {
            ASSERT_EQ(::chown(tree.Left(name).c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown(tree.Left(std::string(name) + "/f.txt").c_str(), nobody, nobody), 0);
        }
    }
    for (auto it = std::rbegin(folders); it != std::rend(folders); ++it)
        ASSERT_EQ(::chmod(tree.Left(it->first).c_str(), it->second), 0);
    // The rows as the analysis sees the files once their owners are set.
    for (const auto& [name, mode] : folders) {
        TItemNode& folder = tree.AddFolder(tree.root, name);
        tree.AddFile(folder, std::string(name) + "/f.txt");
    }

    if (root) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(2);
            TRecorder recorder;
            const TRunResult r = RunSync(tree, recorder, {.CopiesAtOnce = 2});
            ::_exit(r.copied == 4 && r.errors == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        TRecorder recorder;
        const TRunResult r = RunSync(tree, recorder, {.CopiesAtOnce = 2});
        EXPECT_EQ(r.copied, 4);
        EXPECT_EQ(r.errors, 0);
    }
    for (const auto& [name, mode] : folders) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TSyncTree::Read(tree.Right(std::string(name) + "/f.txt")), name);
        EXPECT_EQ(StatOf(tree.Right(name)).st_mode & 07777, mode & 01777);
    }
    for (auto& [name, mode] : folders)
        ::chmod(tree.Left(name).c_str(), 0755); // so that the tree can be removed
    for (auto& [name, mode] : folders)
        ::chmod(tree.Right(name).c_str(), 0755);
}

TEST(FileSyncSafety, SavedVersionsFoldersGetTheirFoldersPermissions) {
    TSyncTree tree;
    tree.job.SaveOldFile = 1;
    tree.Write(tree.Left("private/f.txt"), "new", kNew);
    tree.Write(tree.Right("private/f.txt"), "old", kOld);
    ::chmod(tree.Left("private").c_str(), 0700);
    ::chmod(tree.Right("private").c_str(), 0700);
    ::chmod(tree.Right().c_str(), 0750);
    TItemNode& folder = tree.AddFolder(tree.root, "private");
    tree.AddFile(folder, "private/f.txt");
    TRecorder recorder;
    ASSERT_EQ(RunSync(tree, recorder).copied, 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/private/f.txt")), "old");
    EXPECT_EQ(StatOf(tree.Right("__Save__/private")).st_mode & 07777, 0700u);
    EXPECT_EQ(StatOf(tree.Right("__Save__")).st_mode & 07777, 0750u);
}

// A sparse file keeps its holes: only its data ranges are copied, by the kernel or through the
// buffer, across block borders and with a hole at either end.
TEST(FileSyncSafety, HolesStayHoles) {
    struct Range {
        std::int64_t offset;
        std::int64_t length;
    };
    struct Case {
        const char* name;
        std::int64_t size;
        std::vector<Range> data;
    };
    const std::int64_t m = kBlockSize;
    const Case cases[] = {
        {"only a hole", 8 * m, {}},
        {"data at the start, a trailing hole", 8 * m, {{0, 5000}}},
        {"a hole first, data across a block border", 8 * m, {{3 * m - 3000, 6000}}},
        {"data at both ends", 8 * m + 123, {{0, 4096}, {8 * m, 123}}},
        {"several ranges in one block", 4 * m, {{m + 4096, 100}, {m + 65536, 100}, {2 * m - 10, 10}}},
    };
    for (const bool kernel : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kernel ? ", kernel copy" : ", read and write"));
            TSyncTree tree;
            for (const char* name : {"new.bin", "replacing.bin"}) {
                const std::string path = tree.Left(name);
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::ftruncate(fd, c.size), 0);
                for (const Range& r : c.data) {
                    const std::string bytes(static_cast<std::size_t>(r.length), 'D');
                    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), r.offset), r.length);
                }
                ::close(fd);
                const timespec times[2] = {{kNew, 0}, {kNew, 0}};
                ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            }
            tree.Write(tree.Right("replacing.bin"), "old", kOld);
            tree.AddFile(tree.root, "new.bin");
            tree.AddFile(tree.root, "replacing.bin");
            TFaultyFileOps ops;
            ops.noKernelCopy = !kernel;
            TRecorder recorder;
            ASSERT_EQ(RunSync(tree, recorder, {.FileOps = &ops}).copied, 2);
            for (const char* name : {"new.bin", "replacing.bin"}) {
                const struct stat source = StatOf(tree.Left(name));
                const struct stat copy = StatOf(tree.Right(name));
                EXPECT_EQ(copy.st_size, c.size) << name;
                EXPECT_TRUE(TSyncTree::Read(tree.Right(name)) == TSyncTree::Read(tree.Left(name))) << name;
                // The file system may round a range up to a few of its blocks, never to the size.
                EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << name;
            }
        }
    }
}

// A destination that cannot be written is named with the reason, before the source's error
// line, and counted; its old content stays.
TEST(FileSyncSafety, ADestinationsFailureNamesTheDestinationAndItsReason) {
    struct Case {
        const char* name;
        std::function<void(TFaultyFileOps&, int error)> inject;
    };
    const Case stages[] = {
        {"creating the copy", [](TFaultyFileOps& o, int e) { o.createPath = "/right/", o.createError = e; }},
        {"writing by the kernel", [](TFaultyFileOps& o, int e) { o.writeBlock = 1, o.writeError = e; }},
        {"writing through the buffer",
         [](TFaultyFileOps& o, int e) { o.writeBlock = 2, o.writeError = e, o.noKernelCopy = true; }},
        {"giving the copy its name", [](TFaultyFileOps& o, int e) { o.renameError = e; }},
    };
    for (const int error : {ENOSPC, EROFS, EACCES, EDQUOT, EIO}) {
        for (const Case& stage : stages) {
            SCOPED_TRACE(std::string(stage.name) + ": " + ErrorText(error));
            TSyncTree tree;
            tree.Write(tree.Left("f.bin"), std::string(2 * kBlockSize, 'N'), kNew);
            tree.Write(tree.Right("f.bin"), "OLD", kOld);
            tree.AddFile(tree.root, "f.bin");
            TFaultyFileOps ops;
            stage.inject(ops, error);
            TRecorder recorder;
            const TRunResult r = RunSync(tree, recorder, {.FileOps = &ops});
            EXPECT_EQ(r.errors, 1);
            ASSERT_EQ(recorder.Count("problem " + tree.Right("f.bin")), 1u);
            std::string problem;
            for (const auto& line : recorder.lines)
                if (line.rfind("problem ", 0) == 0)
                    problem = line;
            EXPECT_NE(problem.find(ErrorText(error)), std::string::npos) << problem;
            EXPECT_EQ(recorder.Count("failed " + tree.Left("f.bin")), 1u);
            EXPECT_EQ(TSyncTree::Read(tree.Right("f.bin")), "OLD");
            EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
        }
    }
}

// A run removes the temporary files of killed runs where it copies, but never one whose copier
// still holds it (another run, possibly of a job whose folder lies inside this one).
TEST(FileSyncSafety, StaleTemporaryFilesGoThoseInUseStay) {
    TSyncTree tree;
    tree.job.SaveOldFile = 1;
    tree.Write(tree.Left("sub/f.txt"), "new", kNew);
    tree.Write(tree.Right("sub/f.txt"), "old", kOld);
    const std::string stale = tree.Right("sub/" + MakeSyncTempName());
    const std::string staleSaved = tree.Right("__Save__/sub/" + MakeSyncTempName());
    const std::string live = tree.Right("sub/" + MakeSyncTempName());
    for (const std::string& path : {stale, staleSaved, live})
        tree.Write(path, "part of a copy", kOld);
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    TItemNode& folder = tree.AddFolder(tree.root, "sub");
    tree.AddFile(folder, "sub/f.txt");
    TRecorder recorder;
    EXPECT_EQ(RunSync(tree, recorder).copied, 1);
    ::close(held);
    EXPECT_FALSE(TSyncTree::Exists(stale));
    EXPECT_FALSE(TSyncTree::Exists(staleSaved));
    EXPECT_TRUE(TSyncTree::Exists(live));
    EXPECT_EQ(TSyncTree::Read(tree.Right("sub/f.txt")), "new");
}

// The run waits for another run's lock on a folder it writes into, says so once, and a cancel
// ends the wait with nothing written.
TEST(FileSyncSafety, ARunWaitsForTheLockOfItsFoldersUntilCancelled) {
    class TCancelWhenWaiting : public TRecorder {
    public:
        TSyncTask* job = nullptr;
        void WaitingForRoot(const std::string& root) override {
            TRecorder::WaitingForRoot(root);
            job->Cancelled.store(true);
        }
    };
    TSyncTree tree;
    tree.Write(tree.Left("a.txt"), "new", kNew);
    tree.AddFile(tree.root, "a.txt");
    const int held = ::open(tree.Right().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    TCancelWhenWaiting recorder;
    recorder.job = &tree.job;
    const TRunResult r = RunSync(tree, recorder);
    ::close(held);
    EXPECT_TRUE(r.doneStepRan);
    EXPECT_EQ(r.copied + r.errors, 0);
    EXPECT_EQ(recorder.Count("waiting " + tree.Right()), 1u);
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("a.txt")));
}

} // namespace
} // namespace velmora::synctest
