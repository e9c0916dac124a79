// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions with a child `velmora-cli serve --stdio`: reads, writes and commits, folders, "__Save__",
// the lock, paths that would leave the root, a broken peer and a helper killed mid-scan.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/UFileIdentity.h"
#include "engine/ULockFile.h"
#include "tests/common/TempTree.h"
#include "tests/remote/ServeFixture.h"

namespace velmora {
namespace {

using test::TServeSession;
using test::TTempTree;

// Runs requests through a client to a helper process, then checks the result on disk with direct
// system calls, so the helper's own replies are not the only evidence. Client paths are relative
// to the opened root, while the disk checks use absolute ones. Files are built by handle: create,
// write at offsets, then commit or abort, and a write's error may come only with a later call on
// that handle. Where a request names an identity, the helper compares it with the entry on disk
// and refuses a mismatch with ESTALE. The last tests work on the child stream itself, with raw
// bytes, exit statuses and a killed process.
TFileIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself, not its target. A path that cannot be examined gives a
    // default identity instead of failing the test here.
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return TFileIdentity::Of(st);
}

// GoogleTest builds a new fixture object for each test, so no test sees the files, handles or lock
// of another.
class ServeSession : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can rely on an
    // opened root. The prefix returned by Open ends in a slash.
    void SetUp() override {
        auto prefix = session.client->Open(tree.Root());
        ASSERT_TRUE(prefix) << prefix.Error().Message();
        EXPECT_EQ(*prefix, tree.Root() + "/");
    }
    TServeClient& client() { return *session.client; }

    // Members are destroyed in reverse order, so the session goes before the tree it has open.
    // Keep the tree declared first.
    TTempTree tree{"serve"};
    TServeSession session;
};

TEST_F(ServeSession, ReadGivesTheFileBytesInChunks) {
    // Two and a half chunks: the reads start at 0, 1 and 2 times kMaxDataChunk, two of them come
    // back full and the third half full.
    std::string big(2 * kMaxDataChunk + kMaxDataChunk / 2, '\0');
    // The pattern repeats only every 251 bytes (0, 131, 11, 142 and so on), so lost or shifted
    // bytes show in the comparison, which a constant fill would hide.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 % 251);
    const std::string path = tree.File("sub/big.bin", big);
    std::string read;
    for (std::uint64_t offset = 0;; offset += kMaxDataChunk) {
        auto chunk = client().Read("sub/big.bin", offset, kMaxDataChunk, IdentityOf(path));
        ASSERT_TRUE(chunk) << chunk.Error().Message();
        read += *chunk;
        // A short chunk is the only end mark. A file of an exact multiple of the chunk size would
        // take one more read, which gives nothing.
        if (chunk->size() < kMaxDataChunk)
            break;
    }
    EXPECT_EQ(read, big);
    // A file that changed since it was seen is not read.
    const TFileIdentity seen = IdentityOf(path);
    // The new text has 5 bytes, so the size differs from the identity in `seen` even if the clock
    // has hardly moved.
    tree.File("sub/big.bin", "other");
    auto stale = client().Read("sub/big.bin", 0, 10, seen);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.Errno(), ESTALE);
    EXPECT_EQ(stale.Error().Path, path);
    // Past the end: nothing; a chunk larger than the limit is refused.
    auto past = client().Read("sub/big.bin", 100, 10);
    // Offset 100 in a file of 5 bytes is a success with no bytes, not an error. No identity is
    // passed, so the rewrite above does not matter to this read.
    ASSERT_TRUE(past);
    EXPECT_EQ(*past, "");
    EXPECT_FALSE(client().Read("sub/big.bin", 0, kMaxDataChunk + 1));
    // A refusal is an ordinary answer: neither the stale read nor the oversized one ends the
    // session.
    EXPECT_FALSE(client().Broken());
}

TEST_F(ServeSession, WriteAndCommitANewFileAndAReplacement) {
    tree.Folder("d");
    auto created = client().Create("d/new.txt");
    ASSERT_TRUE(created) << created.Error().Message();
    ASSERT_TRUE(client().Write(created->Handle, 0, "hello "));
    // Offsets count from the start of the file: "hello " has 6 bytes, so the next piece goes to 6.
    ASSERT_TRUE(client().Write(created->Handle, 6, "world"));
    EXPECT_FALSE(tree.Names("d").count("new.txt")); // nothing there before the commit
    TCommitRequest commit;
    commit.Handle = created->Handle;
    commit.SetTime = true;
    // Nanoseconds since the epoch: 1500000000 seconds and 123456789 nanoseconds. The exact
    // comparison below needs a temporary folder on a file system that keeps nanoseconds.
    commit.MtimeNs = 1500000000123456789;
    commit.SetMode = true;
    commit.Mode = 0640;
    auto committed = client().Commit(commit);
    ASSERT_TRUE(committed) << committed.Error().Message();
    EXPECT_EQ(TTempTree::Read(tree.Path("d/new.txt")), "hello world");
    EXPECT_EQ(tree.Names("d"), std::set<std::string>{"new.txt"}); // no temporary file left
    const TFileIdentity now = IdentityOf(tree.Path("d/new.txt"));
    // The identity in the commit's reply must match what lstat finds afterwards, so that a caller
    // can name it as the expected version later without another look.
    EXPECT_EQ(committed->Identity.Stamp, now.Stamp);
    EXPECT_EQ(now.MtimeNs, 1500000000123456789);
    struct stat st {};
    ASSERT_EQ(::stat(tree.Path("d/new.txt").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A replacement goes ahead while the destination is the version the client names.
    auto again = client().Create("d/new.txt");
    ASSERT_TRUE(again);
    ASSERT_TRUE(client().Write(again->Handle, 0, "second"));
    TCommitRequest replace;
    replace.Handle = again->Handle;
    replace.Expect = TExpect::Identity;
    // `now` was taken after the first commit and nothing has touched the file since, so it still
    // describes the destination.
    replace.Destination = now;
    ASSERT_TRUE(client().Commit(replace));
    EXPECT_EQ(TTempTree::Read(tree.Path("d/new.txt")), "second");
}

TEST_F(ServeSession, CommitNeverReplacesWhatTheClientDoesNotExpect) {
    const std::string dest = tree.File("f.txt", "original");
    const TFileIdentity seen = IdentityOf(dest);
    struct TCase {
        const char* name;
        TExpect expect;
        TFileIdentity identity;
        void (*change)(const std::string& dest);
        int errno_;
    };
    // Each change runs after the write and before the commit, so the refusal has to come from a
    // check made at the commit. The middle case needs no change: the file that every round starts
    // with is already the unexpected one, which gives EEXIST rather than ESTALE.
    const TCase cases[] = {
        {"changed since seen", TExpect::Identity, seen,
         [](const std::string& d) { TTempTree::Write(d, "changed by someone", 1600000100); }, ESTALE},
        {"appeared where nothing was", TExpect::Absent, {}, [](const std::string&) {}, EEXIST},
        {"removed since seen", TExpect::Identity, seen, [](const std::string& d) { ::unlink(d.c_str()); },
         ESTALE},
    };
    for (const TCase& c : cases) {
        // Puts the file back, whatever the previous case left in its place.
        TTempTree::Write(dest, "original");
        auto created = client().Create("f.txt");
        ASSERT_TRUE(created) << c.name;
        ASSERT_TRUE(client().Write(created->Handle, 0, "ours"));
        c.change(dest);
        // Taken after the change and before the commit: this is the state that the refused commit
        // must leave as it was.
        const bool existed = ::access(dest.c_str(), F_OK) == 0;
        const std::string expected = existed ? TTempTree::Read(dest) : "";
        TCommitRequest commit;
        commit.Handle = created->Handle;
        commit.Expect = c.expect;
        commit.Destination = c.identity;
        auto committed = client().Commit(commit);
        ASSERT_FALSE(committed) << c.name;
        EXPECT_EQ(committed.Errno(), c.errno_) << c.name;
        EXPECT_EQ(committed.Error().Path, dest) << c.name;
        EXPECT_EQ(::access(dest.c_str(), F_OK) == 0, existed) << c.name;
        if (existed) {
            EXPECT_EQ(TTempTree::Read(dest), expected) << c.name;
        }
        // One name when the destination is there, none when the case removed it. A temporary file
        // left behind would make it 2 or 1.
        EXPECT_EQ(tree.Names().size(), existed ? 1u : 0u) << c.name << ": the temporary file is gone";
        EXPECT_FALSE(client().Broken());
    }
}

TEST_F(ServeSession, PathsLeavingTheRootAreRefused) {
    TTempTree outside("outside");
    outside.File("secret.txt", "secret");
    outside.Folder("dir");
    ASSERT_EQ(::symlink(outside.Root().c_str(), tree.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path("secret.txt").c_str(), tree.Path("filelink").c_str()), 0);
    tree.File("inside.txt", "inside");
    // EINVAL goes with the form of the path, even for "./inside.txt", which names a file that
    // exists inside. ELOOP goes with a link among the folders on the way, here one that points out
    // of the root.
    const struct {
        const char* path;
        int errno_;
    } cases[] = {
        {"../x", EINVAL},           {"/etc/passwd", EINVAL}, {"a/../../x", EINVAL},    {"", EINVAL},
        {"link/secret.txt", ELOOP}, {"link/dir/x", ELOOP},   {"./inside.txt", EINVAL},
    };
    for (const auto& c : cases) {
        auto read = client().Read(c.path, 0, 100);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().Create(c.path).Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().MakeFolder(c.path).Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().MoveToSave(c.path).Errno(), c.errno_) << c.path;
        // The fields are the path, a flag with the time in nanoseconds, and a flag with the mode.
        EXPECT_EQ(client().SetMeta({c.path, true, 0, true, 0777}).Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().Stat(c.path).Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().RemoveEmptyFolder(c.path).Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().Remove(c.path).Errno(), c.errno_) << c.path;
        // Both ends of a rename are tried, since either could lead out. The refused renames must
        // leave inside.txt under its name, because it is read after the loop.
        EXPECT_EQ(client().Rename(c.path, "moved.txt").Errno(), c.errno_) << c.path;
        EXPECT_EQ(client().Rename("inside.txt", c.path).Errno(), c.errno_) << c.path;
    }
    // A link at the end is never followed to read, and the session still serves what is inside.
    EXPECT_FALSE(client().Read("filelink", 0, 100));
    auto inside = client().Read("inside.txt", 0, 100);
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, "inside");
    // The other tree is compared by names and by content, so a file made, removed or rewritten
    // through the links would show.
    EXPECT_EQ(outside.Names(), (std::set<std::string>{"dir", "secret.txt"}));
    EXPECT_EQ(outside.Names("dir"), std::set<std::string>{});
    EXPECT_EQ(TTempTree::Read(outside.Path("secret.txt")), "secret");
}

// A file created ahead (its handle picked here, its chunks and commit sent without waiting):
// written and committed as one created with a wait; a refused create is the file's error at its
// commit, or at the write that waits for it, and nothing is left anywhere.
TEST_F(ServeSession, FilesCreatedAheadCommitOrTellTheCreatesRefusal) {
    TTempTree outside("outside");
    ASSERT_EQ(::symlink(outside.Root().c_str(), tree.Path("link").c_str()), 0);
    tree.Folder("d");
    // Success here means only that a handle was picked and the request sent. Whether the far
    // create worked is not known yet.
    auto ahead = client().CreateAhead("d/new.txt", 0644);
    ASSERT_TRUE(ahead) << ahead.Error().Message();
    ASSERT_TRUE(client().Write(ahead->Handle, 0, "ahead"));
    TCommitRequest commit;
    commit.Handle = ahead->Handle;
    auto committed = client().Commit(commit);
    ASSERT_TRUE(committed) << committed.Error().Message();
    EXPECT_EQ(TTempTree::Read(tree.Path("d/new.txt")), "ahead");
    EXPECT_EQ(committed->Identity.Stamp, IdentityOf(tree.Path("d/new.txt")).Stamp);
    auto aborted = client().CreateAhead("d/aborted.txt");
    ASSERT_TRUE(aborted);
    ASSERT_TRUE(client().Write(aborted->Handle, 0, "gone"));
    EXPECT_TRUE(client().Abort(aborted->Handle));
    EXPECT_EQ(tree.Names("d"), std::set<std::string>{"new.txt"});

    // Up to the limit of chunks in flight, writes can return before the create's reply is read.
    // Two more than the limit force a wait, so that row can meet the refusal in the loop instead
    // of at the commit. The row with no chunks goes straight to the abort.
    const struct {
        const char* path;
        int chunks; // more than the chunks in flight: a write waits for the create's reply
        int errno_;
    } cases[] = {
        {"../x.txt", 1, EINVAL},
        {"link/x.txt", 1, ELOOP},
        {"none/x.txt", 1, ENOENT},
        {"link/big.bin", static_cast<int>(TServeClient::kChunksInFlight) + 2, ELOOP},
        {"none/aborted.bin", 0, ENOENT},
    };
    for (const auto& c : cases) {
        auto created = client().CreateAhead(c.path);
        ASSERT_TRUE(created) << c.path << ": nothing is waited for";
        int failed = 0;
        // Stops at the first refused write and keeps its errno. "four" has 4 bytes, so chunk k
        // starts at 4k: the third one at 8.
        for (int k = 0; k < c.chunks && failed == 0; ++k)
            if (TStatus written = client().Write(created->Handle, static_cast<std::uint64_t>(k) * 4, "four");
                !written)
                failed = written.Errno();
        // Aborting a file whose create was refused still succeeds, as there is nothing to undo.
        if (c.chunks == 0) {
            EXPECT_TRUE(client().Abort(created->Handle)) << c.path;
            continue;
        }
        // With no error so far the commit must bring the refusal; after a failed write the handle
        // is given up by an abort instead. Either way the errno must be that of the create.
        if (failed == 0) {
            TCommitRequest refused;
            refused.Handle = created->Handle;
            failed = client().Commit(refused).Errno();
        } else {
            (void)client().Abort(created->Handle);
        }
        EXPECT_EQ(failed, c.errno_) << c.path;
        EXPECT_FALSE(client().Broken()) << c.path;
    }
    // Nothing was made behind the link, and the missing folder "none" was not created on the way.
    EXPECT_EQ(outside.Names(), std::set<std::string>{});
    EXPECT_EQ(tree.Names(), (std::set<std::string>{"d", "link"}));
    EXPECT_EQ(tree.Names("d"), std::set<std::string>{"new.txt"});
}

// Stat, the removal of an empty folder, a rename and a removal: each only while the entry is
// what the client expects, never through a final link, never replacing anything.
TEST_F(ServeSession, StatRemoveAndRenameCheckWhatIsThere) {
    const std::string file = tree.File("a/f.txt", "f");
    tree.Folder("a/empty");
    tree.File("a/full/x.txt", "x");
    tree.File("taken.txt", "taken");
    // A relative target is resolved from the link's own folder, so this points to a/f.txt.
    ASSERT_EQ(::symlink("f.txt", tree.Path("a/link").c_str()), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    auto entry = client().Stat("a/f.txt");
    ASSERT_TRUE(entry) << entry.Error().Message();
    EXPECT_FALSE(entry->IsFolder);
    EXPECT_FALSE(entry->IsLink);
    EXPECT_EQ(entry->Mode, 0640u);
    EXPECT_EQ(entry->Identity.Stamp, IdentityOf(file).Stamp);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(entry->Inode, st.st_ino);
    auto link = client().Stat("a/link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsLink);
    auto folder = client().Stat("a/empty");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->IsFolder);
    EXPECT_EQ(client().Stat("a/none").Errno(), ENOENT);

    // The three refusals come first and must leave their entries alone: a/f.txt, a/full and a/link
    // are all used again below.
    EXPECT_EQ(client().RemoveEmptyFolder("a/full").Errno(), ENOTEMPTY);
    EXPECT_EQ(client().RemoveEmptyFolder("a/f.txt").Errno(), ENOTDIR);
    EXPECT_EQ(client().RemoveEmptyFolder("a/link").Errno(), ENOTDIR);
    EXPECT_TRUE(client().RemoveEmptyFolder("a/empty"));
    EXPECT_FALSE(TTempTree::Exists(tree.Path("a/empty")));

    TFileIdentity wrong = IdentityOf(file);
    // The file has 1 byte, so this identity says 2 and differs in nothing else. It stays wrong
    // after the rename to a/g.txt, where it is used again.
    wrong.Size += 1;
    EXPECT_EQ(client().Rename("a/f.txt", "a/g.txt", wrong).Errno(), ESTALE);
    // The identity is right this time, so the only ground for refusal is the name already taken.
    EXPECT_EQ(client().Rename("a/f.txt", "taken.txt", IdentityOf(file)).Errno(), EEXIST);
    EXPECT_EQ(client().Rename("a/full", "a/moved").Errno(), ESTALE) << "a folder is never renamed";
    EXPECT_EQ(TTempTree::Read(tree.Path("taken.txt")), "taken");
    ASSERT_TRUE(client().Rename("a/f.txt", "a/g.txt", IdentityOf(file)));
    EXPECT_EQ(TTempTree::Read(tree.Path("a/g.txt")), "f");

    EXPECT_EQ(client().Remove("a/g.txt", wrong).Errno(), ESTALE);
    EXPECT_EQ(client().Remove("a/full").Errno(), ESTALE) << "a folder is never removed";
    // Its target a/f.txt has been renamed by now, so the link dangles. The removal still works
    // because it acts on the link's own entry.
    EXPECT_TRUE(client().Remove("a/link")); // the link itself, never its target
    EXPECT_EQ(TTempTree::Read(tree.Path("a/g.txt")), "f");
    EXPECT_TRUE(client().Remove("a/g.txt", IdentityOf(tree.Path("a/g.txt"))));
    EXPECT_FALSE(TTempTree::Exists(tree.Path("a/g.txt")));
}

// Chunks sent ahead of their replies: several files written at once from several threads, and a
// file whose chunk failed fails its commit with that chunk's error.
TEST_F(ServeSession, PipelinedWritesFromSeveralThreads) {
    // Each file gets 20 chunks of 64 KiB, that is 1,310,720 bytes.
    constexpr int kFiles = 6;
    std::vector<std::thread> writers;
    std::atomic<int> committed{0};
    // `i` is captured by value because the loop goes on changing it while the threads run; the
    // rest is captured by reference and must outlive them.
    for (int i = 0; i < kFiles; ++i)
        writers.emplace_back([&, i] {
            const std::string name = "f" + std::to_string(i) + ".bin";
            auto created = client().Create(name);
            if (!created)
                return;
            // Each file has its own letter, 'a' for the first and 'f' for the sixth, so a chunk
            // that lands in another thread's file shows in the comparison.
            const std::string chunk(64 * 1024, static_cast<char>('a' + i));
            for (int c = 0; c < 20; ++c)
                if (!client().Write(created->Handle, static_cast<std::uint64_t>(c) * chunk.size(), chunk))
                    return;
            TCommitRequest commit;
            commit.Handle = created->Handle;
            if (client().Commit(commit))
                ++committed;
        });
    // The threads use locals by reference, so they are joined before the counter is checked and
    // before the test can return. A thread that gave up early shows as a count below 6.
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(committed.load(), kFiles);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(TTempTree::Read(tree.Path("f" + std::to_string(i) + ".bin")),
                  std::string(20 * 64 * 1024, static_cast<char>('a' + i)));

    auto created = client().Create("bad.bin");
    ASSERT_TRUE(created);
    ASSERT_TRUE(client().Write(created->Handle, 0, "ok"));
    // No create returned this handle. The write reports success because it does not wait, and the
    // commit of the same handle then gives EBADF.
    ASSERT_TRUE(client().Write(99999, 0, "no such file")); // sent; its error comes with its reply
    TCommitRequest commit;
    commit.Handle = 99999;
    EXPECT_EQ(client().Commit(commit).Errno(), EBADF);
    commit.Handle = created->Handle;
    // The error belongs to the other handle alone, so this file still commits whole.
    EXPECT_TRUE(client().Commit(commit));
    EXPECT_EQ(TTempTree::Read(tree.Path("bad.bin")), "ok");
}

TEST_F(ServeSession, FoldersSaveTimesModesAndTheLock) {
    // The reply tells how many of the path's last folders were missing and made.
    const TResult<std::uint32_t> made = client().MakeFolder("a/b/c", 0750);
    ASSERT_TRUE(made);
    // a, b and c were all missing, so 3. Later a/b is there and only d and e are made, so 2.
    EXPECT_EQ(*made, 3u);
    const TResult<std::uint32_t> again = client().MakeFolder("a/b/c"); // already there: fine
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    const TResult<std::uint32_t> beside = client().MakeFolder("a/b/d/e");
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, 2u);
    struct stat st {};
    ASSERT_EQ(::stat(tree.Path("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    tree.File("a/x.txt", "x");
    // A plain file at the place of the folder is an error, unlike a folder already there.
    EXPECT_EQ(client().MakeFolder("a/x.txt").Errno(), ENOTDIR);

    const std::string file = tree.File("a/b/old.txt", "old");
    // 1400000000000000000 nanoseconds are 1400000000 seconds, the value checked below.
    ASSERT_TRUE(client().SetMeta({"a/b/old.txt", true, 1400000000000000000, true, 0600}));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Into "__Save__" only while it is the version expected.
    TFileIdentity wrong = IdentityOf(file);
    wrong.Size += 1;
    EXPECT_FALSE(client().MoveToSave("a/b/old.txt", wrong));
    // The identity is read afresh after SetMeta, which changed the file's time; one taken before
    // would no longer describe it.
    auto saved = client().MoveToSave("a/b/old.txt", IdentityOf(file));
    ASSERT_TRUE(saved) << saved.Error().Message();
    // The path returned is relative to the root and keeps the file's folders beneath "__Save__".
    EXPECT_EQ(*saved, "__Save__/a/b/old.txt");
    EXPECT_EQ(TTempTree::Read(tree.Path("__Save__/a/b/old.txt")), "old");
    EXPECT_NE(::access(file.c_str(), F_OK), 0);

    // The root's lock is the session's: a second session on the same root is refused it.
    ASSERT_TRUE(client().Lock());
    // A second helper process, so the refusal is between two processes and not within one client.
    TServeSession other;
    ASSERT_TRUE(other.client->Open(tree.Root()));
    TStatus locked = other.client->Lock();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.Errno(), EWOULDBLOCK);
    // The order matters: say goodbye, close the stream, take the exit status, and only then let
    // the other session try. Until the first process has ended, its lock may still be held.
    EXPECT_TRUE(client().Bye());
    session.stream->Close();
    EXPECT_EQ(session.stream->ExitStatus(), 0);
    EXPECT_TRUE(other.client->Lock()); // the first session ended: its lock with it
}

TEST_F(ServeSession, ALiveLockFileInTheRootRefusesTheLockAsAnotherRunsFlockDoes) {
    // A run over SFTP of this machine, whose process (this test's) runs.
    tree.Folder("__FileSync__");
    // The lock names another host but carries this machine's boot and this test's own process id,
    // which is certain to be running during the call. That makes the lock a live one.
    const TLockText lock{"far-host", LockHereNow().Boot, static_cast<std::int64_t>(::getpid()), 1766000000};
    // The file's time is set to now, so the lock is also a fresh one.
    tree.File(LockFilePath(), LockFileText(lock), std::time(nullptr));
    TStatus locked = client().Lock();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.Errno(), EWOULDBLOCK);
    EXPECT_NE(locked.Error().Message().find("is being synchronised by process " + std::to_string(::getpid()) +
                                            " on far-host"),
              std::string::npos)
        << locked.Error().Message();
    // With the file gone the same session gets the lock, so the refusal came from that file and
    // the refused attempt left nothing in the way.
    ASSERT_EQ(::unlink(tree.Path(LockFilePath()).c_str()), 0);
    EXPECT_TRUE(client().Lock());
}

TEST(ChildProcessStream, ArgumentsReachTheProgramAsGivenAndCloseEndsIt) {
    // No shell: nothing in an argument is expanded.
    auto echo = TChildProcessStream::Start({"/bin/echo", "$HOME; `x` 'y'"});
    ASSERT_TRUE(echo);
    std::string out;
    char buffer[256];
    // One read may return only part of the output, so the pieces are gathered until a read of 0
    // bytes marks the end.
    for (;;) {
        auto got = (*echo)->Read(buffer, sizeof buffer);
        ASSERT_TRUE(got);
        if (*got == 0)
            break;
        out.append(buffer, *got);
    }
    EXPECT_EQ(out, "$HOME; `x` 'y'\n");
    (*echo)->Close();
    EXPECT_EQ((*echo)->ExitStatus(), 0);
    // A child that does not leave at the end of its input is ended.
    auto sleeper = TChildProcessStream::Start({"/bin/sleep", "600"});
    ASSERT_TRUE(sleeper);
    (*sleeper)->Close();
    // A child ended by a signal is reported as 128 plus the signal's number, as shells do: with
    // SIGKILL being 9, that is 137.
    EXPECT_EQ((*sleeper)->ExitStatus(), 128 + SIGKILL);
    // Writing after the close is reported as a failed status.
    EXPECT_FALSE((*sleeper)->WriteAll("x", 1));
    // A program that is not there: the stream ends at once.
    auto missing = TChildProcessStream::Start({"/nonexistent/program"});
    // Start succeeds even though the program does not exist. The caller learns of it from the
    // empty stream and from exit status 127, the shells' value for a command not found.
    ASSERT_TRUE(missing);
    auto got = (*missing)->Read(buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u);
    (*missing)->Close();
    EXPECT_EQ((*missing)->ExitStatus(), 127);
}

TEST(ServeChild, AMalformedFrameEndsTheHelperWithAnError) {
    TServeSession session;
    // The length 12 is needed because the bytes include zeros: without it the string would end
    // after the first byte. With "junk!" 17 bytes are sent.
    const std::string garbage = std::string("\x05\x00\x00\x00\x63\x00\x00\x00\x01\x00\x00\x00", 12) + "junk!";
    // Sent on the stream directly, since the client would only send well-formed frames.
    ASSERT_TRUE(session.stream->WriteAll(garbage.data(), garbage.size()));
    TFrameReader reader(*session.stream);
    auto last = reader.Next();
    // The helper answers before it leaves: one error frame with id 0, then the end of the stream,
    // then exit status 1 instead of the 0 of an orderly end.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Type, TFrameType::Error);
    EXPECT_EQ(last->Id, 0u);
    auto end = reader.Next();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.Error().Text, kSessionEnded);
    session.stream->Close();
    EXPECT_EQ(session.stream->ExitStatus(), 1);
}

TEST(ServeChild, TheHelperKilledMidScanIsAnErrorNotAHang) {
    TTempTree tree("serve-big");
    // More than the socket holds, so that the scan's batches are still coming when it dies.
    for (int folder = 0; folder < 20; ++folder) {
        const std::string dir = tree.Folder("folder" + std::to_string(folder));
        // 20 folders of 1000 files give 20,000 entries. The files stay empty, as the long names
        // alone make the listing large.
        for (int i = 0; i < 1000; ++i) {
            const std::string path = dir + "/a-rather-long-file-name-" + std::to_string(i) + ".txt";
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    TServeSession session;
    ASSERT_TRUE(session.client->Open(tree.Root()));
    TFileAttri root;
    bool killed = false;
    // The callback runs while the scan is under way, so the kill lands in the middle of it. The
    // flag lets only the first call send the signal; later calls, for batches already received, do
    // nothing.
    TStatus scanned = session.client->Scan({}, root, nullptr, nullptr, [&](std::size_t) {
        if (!killed)
            ::kill(session.stream->Pid(), SIGKILL);
        killed = true;
    });
    // Without this check, a scan that failed before its first progress call would pass for the
    // case meant here.
    ASSERT_TRUE(killed);
    ASSERT_FALSE(scanned);
    EXPECT_FALSE(scanned.Error().Message().empty());
    // What had arrived before the kill is not handed over: a partial listing could be taken for a
    // folder with files missing.
    EXPECT_TRUE(root.Children.empty());
    EXPECT_TRUE(session.client->Broken());
    EXPECT_FALSE(session.client->Read("x", 0, 1)); // every later call fails at once
}

} // namespace
} // namespace velmora
