// SPDX-License-Identifier: GPL-3.0-or-later
// The lock file in "__FileSync__": its text, the stale rule as every run applies it before writing
// into a root, and TFarLockFile taking, refreshing and releasing it through a far folder.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/ULockFile.h"
#include "engine/URootLock.h"
#include "tests/common/TempTree.h"
#include "tests/engine/LocalFarFolder.h"

namespace velmora {
namespace {

using test::TTempTree;

// Tests which lock files hold a run back, and how a lock is taken, refreshed and given up in a far
// folder. The local tests plant a lock with PlaceLock and call TRootLocks::Acquire, often with the
// cancel flag already set so that having to wait shows at once as ECANCELED. The far tests run
// TFarLockFile over a TLocalFarFolder and read the resulting file straight from the temporary
// tree. OptionsOf gives each holder its own boot id, clock and notion of a living process, so one
// test process can play several machines.
std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A pid that no process has now: a child that has exited and been reaped.
std::int64_t GonePid() {
    const pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // copied from the test process.
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, an exited child remains a zombie that keeps its pid, and a check for
    // the process would still find it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Writes a lock file into `root`'s "__FileSync__" with this modification time.
void PlaceLock(const TTempTree& t, const std::string& root, const std::string& text, std::int64_t modified) {
    ::mkdir(t.Path(root + "/__FileSync__").c_str(), 0700);
    const std::string path = t.Path(root + "/" + LockFilePath());
    // The file's time is given apart from the start time in the text, so a case can age the file
    // without changing what it says.
    TTempTree::Write(path, text, static_cast<std::time_t>(modified));
}

TLockText LockOf(const std::string& boot, std::int64_t pid) {
    // The host is "elsewhere" even in the cases for this machine, so those cases pass only if the
    // boot id decides whose lock it is.
    return TLockText{"elsewhere", boot, pid, Now() - 5};
}

TEST(LockFile, ItsTextReadsBackAndAnythingElseIsNoLockText) {
    const TLockText lock{"host-1.example", "0f4d1c9e-aaaa-bbbb-cccc-0123456789ab", 4242, 1766000000};
    const TResult<TLockText> read = ParseLockFile(LockFileText(lock));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, lock);
    // An unknown version or a missing pid line makes the whole text unreadable; no partly filled
    // lock comes back.
    for (const char* other :
         {"", "velmora-lock 2\nhost h\npid 1\nstarted 2\n", "velmora-lock 1\nhost h\nstarted 2\n",
          "velmora-lock 1\npid -1\nstarted 2\n", "velmora-lock 1\npid 12x\nstarted 2\n", "garbage"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(ParseLockFile(other));
    }
}

TEST(LockFile, ARunWaitsForALiveLockFileInItsRootAndGoesPastAStaleOne) {
    // Each case: the lock file in the root's "__FileSync__", and whether a run would wait for it
    // (a run already cancelled says so: ECANCELED where it would wait, at once).
    const TLockHere here = LockHereNow();
    // The cases for this machine are built on this id, and without one they could not be told from
    // those of another machine.
    ASSERT_FALSE(here.Boot.empty());
    const std::int64_t now = Now();
    // On this boot the process decides: a lock written just now is stale if its process is gone.
    // Under any other boot id, or with a text that cannot be read, the file's age decides, and the
    // pid means nothing even when it equals a running one. The two cases around the limit keep 30
    // s away from it, so the time the test itself takes does not tip them.
    const struct {
        const char* name;
        std::string text;
        std::int64_t modified;
        bool waits;
    } cases[] = {
        {"this machine, its process running", LockFileText(LockOf(here.Boot, ::getpid())), now, true},
        {"this machine, its process gone", LockFileText(LockOf(here.Boot, GonePid())), now, false},
        {"another machine, refreshed a minute ago", LockFileText(LockOf("other-boot", 1)), now - 60, true},
        {"another machine, not refreshed for the stale age", LockFileText(LockOf("other-boot", 1)),
         now - kLockStaleSeconds + 30, true},
        {"another machine, not refreshed for longer than the stale age",
         LockFileText(LockOf("other-boot", 1)), now - kLockStaleSeconds - 30, false},
        {"this machine before a restart, recent: as another machine's",
         LockFileText(LockOf("earlier-boot", ::getpid())), now - 60, true},
        {"a text that cannot be read, recent", "half a lo", now, true},
        {"a text that cannot be read, old", "half a lo", now - kLockStaleSeconds - 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree and a new TRootLocks for each case, so that no lock taken in one case is
        // still held in the next.
        TTempTree t("lockfile");
        t.Folder("root");
        PlaceLock(t, "root", c.text, c.modified);
        TRootLocks locks;
        const std::atomic<bool> cancelled{true};
        const TStatus taken = locks.Acquire({t.Path("root")}, cancelled, nullptr);
        EXPECT_EQ(taken.Errno(), c.waits ? ECANCELED : 0);
        // A root has a handle exactly when it was acquired; a run that would have waited must be
        // left with none.
        EXPECT_EQ(locks.HandleOf(t.Path("root")) >= 0, !c.waits);
    }
}

TEST(LockFile, ALockOfAMachineWhoseClockRunsAheadGoesStaleOnceWatchedUnchangedForTheStaleAge) {
    TLockHere here;
    here.Boot = "this-boot";
    const std::int64_t now = 1766000000;
    // Both times lie an hour ahead of this clock, so by the file's time alone the lock would look
    // fresh for an hour longer than it should.
    const TLockSight ahead{TLockText{"fast", "far-boot", 12, now + 3600}, now + 3600};
    TLockWatch watch;
    // The first look starts the count on this machine's own clock; what matters afterwards is how
    // long the same sight stays unchanged.
    EXPECT_TRUE(watch.Live(ahead, now, here));
    EXPECT_TRUE(watch.Live(ahead, now + kLockStaleSeconds - 1, here));
    // Refreshed meanwhile: the watch starts again.
    TLockSight refreshed = ahead;
    // Any change counts as a sign of life. It is first seen at now + kLockStaleSeconds, so the
    // lock must stay live until one second before now + 2 * kLockStaleSeconds and be stale at that
    // moment.
    refreshed.ModifiedSeconds += 60;
    EXPECT_TRUE(watch.Live(refreshed, now + kLockStaleSeconds, here));
    EXPECT_TRUE(watch.Live(refreshed, now + 2 * kLockStaleSeconds - 1, here));
    EXPECT_FALSE(watch.Live(refreshed, now + 2 * kLockStaleSeconds, here));
    EXPECT_FALSE(watch.Live(std::nullopt, now, here)); // gone
}

TEST(LockFile, NoLockFileOrOneNotOfOursNeverHoldsARunBack) {
    TTempTree t("lockfile");
    // Already set, so a run that wrongly decided to wait would return ECANCELED and fail the test
    // instead of hanging it.
    const std::atomic<bool> cancelled{true};
    t.Folder("plain");
    t.Folder("elsewhere");
    // This boot and this process make the lock live, so a run in "linked" would have to wait if
    // the link were followed.
    PlaceLock(t, "elsewhere", LockFileText(LockOf(LockHereNow().Boot, ::getpid())), Now());
    t.Folder("linked");
    // "__FileSync__" a link to a folder with a live lock: never followed.
    ASSERT_EQ(::symlink(t.Path("elsewhere/__FileSync__").c_str(), t.Path("linked/__FileSync__").c_str()), 0);
    for (const char* root : {"plain", "linked"}) {
        SCOPED_TRACE(root);
        TRootLocks locks;
        EXPECT_TRUE(locks.Acquire({t.Path(root)}, cancelled, nullptr));
    }
}

// Hands the root being waited for from the run's thread to the test's thread. A promise takes one
// value only, so a second report of waiting would throw.
class TWaitEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
    void WaitingForRoot(const std::string& root) override { waiting.set_value(root); }
    std::promise<std::string> waiting;
};

TEST(LockFile, ARunWaitsWhileALiveLockFileIsThereAndGoesOnceItIsRemoved) {
    TTempTree t("lockfile");
    t.Folder("root");
    PlaceLock(t, "root", LockFileText(LockOf(LockHereNow().Boot, ::getpid())), Now());
    TWaitEvents events;
    std::future<std::string> waiting = events.waiting.get_future();
    TRootLocks locks;
    // Not cancelled this time: the run has to wait for real, on a thread of its own, while this
    // one removes the file.
    const std::atomic<bool> cancelled{false};
    std::future<TStatus> taken =
        std::async(std::launch::async, [&] { return locks.Acquire({t.Path("root")}, cancelled, &events); });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), t.Path("root"));
    // A wait of zero only asks whether the run has ended: it has reported that it waits and must
    // still be doing so.
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Removing the file is all that happens here; the run has to notice it by itself within the
    // next wait's 10 s.
    ASSERT_EQ(::unlink(t.Path("root/" + LockFilePath()).c_str()), 0);
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(taken.get());
    EXPECT_GE(locks.HandleOf(t.Path("root")), 0);
}

// Options of one played machine. Only `pid` counts as a living process there; it is not the pid
// written into the lock, which is the test process's own.
TFarLockFile::TOptions OptionsOf(const std::string& boot, std::int64_t pid,
                                 std::function<std::int64_t()> clock,
                                 std::chrono::milliseconds refresh = std::chrono::milliseconds(0)) {
    TFarLockFile::TOptions o;
    o.Here.Host = "host-" + boot;
    o.Here.Boot = boot;
    o.Here.ProcessAlive = [pid](std::int64_t p) { return p == pid; };
    o.Clock = std::move(clock);
    o.RefreshEvery = refresh;
    return o;
}

TEST(FarLockFile, TakenExclusivelyHonouredWhileLiveAndRemovedAtTheEnd) {
    TTempTree t("farlock");
    t.Folder("far");
    // One folder serves both holders, as if two machines reached the same far folder.
    test::TLocalFarFolder folder(t.Path("far"));
    const std::int64_t now = Now();
    // A clock that stands still lets the start time in the text be compared exactly below.
    TFarLockFile first(folder, OptionsOf("boot-a", ::getpid(), [now] { return now; }));
    ASSERT_TRUE(first.Take());
    EXPECT_TRUE(first.Take()); // held already
    const std::string text = TTempTree::Read(t.Path("far/" + LockFilePath()));
    const TResult<TLockText> lock = ParseLockFile(text);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->Pid, ::getpid());
    EXPECT_EQ(lock->Boot, "boot-a");
    EXPECT_EQ(lock->Started, now);

    // A second run, of another machine: refused with who holds it, and nothing of its own left.
    TFarLockFile second(folder, OptionsOf("boot-b", 7, [now] { return now + 60; }));
    const TStatus refused = second.Take();
    EXPECT_EQ(refused.Errno(), EBUSY);
    EXPECT_NE(refused.Error().Message().find("is being synchronised by process " +
                                             std::to_string(::getpid()) + " on host-boot-a since "),
              std::string::npos)
        << refused.Error().Message();
    // rfind from position 0 tests a prefix: the message must open with the folder's address.
    EXPECT_EQ(refused.Error().Message().rfind(folder.Where(), 0), 0u);
    // The lock is the only name left, so the refused attempt took its temporary file away again.
    EXPECT_EQ(t.Names("far/__FileSync__"), std::set<std::string>{"lock"});
    EXPECT_EQ(TTempTree::Read(t.Path("far/" + LockFilePath())), text);

    // A local run on that folder waits for it meanwhile.
    {
        TRootLocks locks;
        const std::atomic<bool> cancelled{true};
        // The far lock lies where a local run looks for one. "boot-a" is not this machine's boot
        // id, so it is the recent file time that makes the run wait.
        EXPECT_EQ(locks.Acquire({t.Path("far")}, cancelled, nullptr).Errno(), ECANCELED);
    }
    ASSERT_TRUE(first.Release());
    EXPECT_FALSE(TTempTree::Exists(t.Path("far/" + LockFilePath())));
    // The same object that was refused can try again; a refusal does not use it up.
    EXPECT_TRUE(second.Take());
}

TEST(FarLockFile, AStaleLockIsTakenOverAndItsFormerHolderLeavesTheNewOneAlone) {
    TTempTree t("farlock");
    t.Folder("far");
    test::TLocalFarFolder folder(t.Path("far"));
    const std::int64_t now = Now();
    // Of a process gone on the taker's own machine and boot: stale at once.
    {
        // Only 30 s old, so its age would keep it live. It is stale because the boot id is the
        // taker's and 99 is not the one pid that lives there.
        PlaceLock(t, "far", LockFileText(TLockText{"host-boot-a", "boot-a", 99, now - 30}), now - 30);
        TFarLockFile taker(folder, OptionsOf("boot-a", 1, [now] { return now; }));
        ASSERT_TRUE(taker.Take());
        // The taker was given pid 1, yet the lock names this process: the given pid only answers
        // whether a process is alive.
        EXPECT_EQ(ParseLockFile(TTempTree::Read(t.Path("far/" + LockFilePath())))->Pid, ::getpid());
        ASSERT_TRUE(taker.Release());
    }
    // Of another machine, not refreshed for longer than the stale age: taken over; the old holder,
    // still running there after all, finds it is no longer its own and leaves it.
    TFarLockFile slow(folder,
                      OptionsOf("boot-a", ::getpid(), [now] { return now - kLockStaleSeconds - 60; }));
    // This holder's clock runs kLockStaleSeconds + 60 behind, so the lock it leaves is already a
    // minute past the limit by the taker's clock.
    ASSERT_TRUE(slow.Take());
    TFarLockFile taker(folder, OptionsOf("boot-b", 1, [now] { return now; }));
    ASSERT_TRUE(taker.Take());
    EXPECT_EQ(ParseLockFile(TTempTree::Read(t.Path("far/" + LockFilePath())))->Boot, "boot-b");
    // The former holder learns of its loss from ENOLCK. Its release still succeeds, as it has
    // nothing of its own to remove, and must not delete the lock now there.
    EXPECT_EQ(slow.Refresh().Errno(), ENOLCK);
    EXPECT_TRUE(slow.Release());
    EXPECT_EQ(ParseLockFile(TTempTree::Read(t.Path("far/" + LockFilePath())))->Boot, "boot-b");
    EXPECT_EQ(t.Names("far/__FileSync__"), std::set<std::string>{"lock"});
    ASSERT_TRUE(taker.Release());
    EXPECT_FALSE(TTempTree::Exists(t.Path("far/" + LockFilePath())));
}

TEST(FarLockFile, WhileHeldItsTimeIsRefreshedSoThatAnotherMachineNeverFindsItStale) {
    TTempTree t("farlock");
    t.Folder("far");
    test::TLocalFarFolder folder(t.Path("far"));
    // Two stale ages back, so a lock that kept its first time would be found stale by the other
    // machine at the end.
    const std::int64_t start = Now() - 2 * kLockStaleSeconds;
    // Atomic because the refreshing may read it while this test moves it on.
    std::atomic<std::int64_t> clock{start};
    TFarLockFile held(folder,
                      OptionsOf(
                          "boot-a", ::getpid(), [&] { return clock.load(); }, std::chrono::milliseconds(5)));
    ASSERT_TRUE(held.Take());
    // The clock jumps two stale ages forward while the lock is held; only a later refresh can
    // bring the new time to the file.
    clock = Now();
    struct stat st {};
    // A refresh that read the clock before the jump may still set the old time, so one setting
    // proves nothing. The loop waits for one more at each turn and ends when the new time shows.
    for (int times = 1; times <= 100; ++times) { // the settings after the clock moved on
        ASSERT_TRUE(folder.WaitForTimesSet(times));
        ASSERT_EQ(::lstat(t.Path("far/" + LockFilePath()).c_str(), &st), 0);
        // This bound lies halfway between the old time and the new one, a full stale age from
        // each, so the two cannot be confused.
        if (static_cast<std::int64_t>(st.st_mtime) >= start + kLockStaleSeconds)
            break;
    }
    EXPECT_GE(static_cast<std::int64_t>(st.st_mtime), start + kLockStaleSeconds);
    TFarLockFile other(folder, OptionsOf("boot-b", 1, [] { return Now(); }));
    // Judged by the real time, the lock is refused to others only because the refresh moved its
    // file time.
    EXPECT_EQ(other.Take().Errno(), EBUSY);
    // The release finds its file though the refresh changed it.
    ASSERT_TRUE(held.Release());
    EXPECT_FALSE(TTempTree::Exists(t.Path("far/" + LockFilePath())));
}

} // namespace
} // namespace velmora
