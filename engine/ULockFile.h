// SPDX-License-Identifier: GPL-3.0-or-later
// The lock file in a root's "__FileSync__": a run that cannot take the folder's flock (over SFTP)
// says there that it writes into the folder; every run waits while such a file is live.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/UResult.h"
#include "engine/UFarFolder.h"

namespace velmora {

// The lock file's place below a root.
inline constexpr const char* kLockFileName = "lock";
std::string LockFilePath(); // "__FileSync__/lock"

// How often the run holding a lock file sets its modification time to the time of day, and how
// long a lock file of another machine (or of another boot) may go without that before it is
// stale. The margin between the two covers a late refresh and clocks a few minutes apart.
inline constexpr std::int64_t kLockRefreshSeconds = 60;
inline constexpr std::int64_t kLockStaleSeconds = 600;

// What a lock file says: who holds it and since when. One "key value" line each.
struct TLockText {
    std::string Host;         // the holder's host name, for people
    std::string Boot;         // the holder's boot (/proc/sys/kernel/random/boot_id): its machine and boot
    std::int64_t Pid = 0;     // the holding process there
    std::int64_t Started = 0; // when the run took it, seconds since the epoch

    bool operator==(const TLockText&) const = default;
};

std::string LockFileText(const TLockText& lock);
// The text of a lock file; an error for anything else (a lock file of a later format, garbage).
TResult<TLockText> ParseLockFile(std::string_view text);

// Where the judge stands: this machine and this boot, and whether a process of it still runs.
struct TLockHere {
    std::string Host;
    std::string Boot;
    std::function<bool(std::int64_t pid)> ProcessAlive;
};
// This machine, as it is now.
TLockHere LockHereNow();
// This process's lock, taken at `now` (seconds since the epoch).
TLockText ThisProcessLock(const TLockHere& here, std::int64_t now);

// A lock file as seen: its text (none where it could not be read as one) and its modification time.
struct TLockSight {
    std::optional<TLockText> Text;
    std::int64_t ModifiedSeconds = 0;
};

// The stale rule. A lock file of this machine and this boot (the same boot id) is live while its
// process runs, stale once it is gone. Any other (another machine, this one before a restart, a
// text that cannot be read) is live until it has gone kLockStaleSeconds without a refresh: by its
// modification time against `now`, or, where the two machines' clocks disagree, by the
// `unchangedFor` seconds the caller watched it stay the same.
bool LockIsLive(const TLockSight& sight, std::int64_t now, std::int64_t unchangedFor, const TLockHere& here);

// The words for a live lock: "<where> is being synchronised by process P on H since <time>".
std::string LockHolderWords(const std::string& where, const TLockSight& sight);

// The lock file in the root folder open as `rootFd`, read without following a link; nullopt where
// there is none (no "__FileSync__", no lock file). An entry there that is not a regular file, or
// cannot be read, counts as a lock whose text cannot be read.
std::optional<TLockSight> ReadLockFileAt(int rootFd);

// Watches the lock file of one root while a run waits for it, so that a lock of a machine whose
// clock runs ahead still goes stale once it has stayed the same for kLockStaleSeconds.
class TLockWatch {
public:
    // Whether `sight` (the lock file now; nullopt: none) keeps the run waiting.
    bool Live(const std::optional<TLockSight>& sight, std::int64_t now, const TLockHere& here);

private:
    std::optional<TLockSight> last_;
    std::int64_t since_ = 0;
};

// A lock file over a far folder (IFarFolder), for a side whose folder cannot be flocked (SFTP):
// made exclusively (Create, Write, Commit with TExpect::Absent), a stale one replaced (Commit with
// its identity, so that two takers never both win), refreshed every kLockRefreshSeconds while
// held, removed at Release (only while it is still this run's). Take and Release from one thread.
class TFarLockFile {
public:
    struct TOptions {
        TLockHere Here = LockHereNow();
        std::function<std::int64_t()> Clock; // seconds since the epoch; the time of day when unset
        std::chrono::milliseconds RefreshEvery{kLockRefreshSeconds * 1000};
    };
    explicit TFarLockFile(IFarFolder& folder) : TFarLockFile(folder, TOptions{}) {}
    TFarLockFile(IFarFolder& folder, TOptions options);
    ~TFarLockFile(); // releases it
    TFarLockFile(const TFarLockFile&) = delete;
    TFarLockFile& operator=(const TFarLockFile&) = delete;

    // Takes the lock: EBUSY with LockHolderWords while another live run holds it. Held already: Ok.
    TStatus Take();
    // Sets the lock file's time to now; ENOLCK when it is no longer this run's.
    TStatus Refresh();
    // Removes the lock file while it is this run's; a lock file another run took over stays.
    TStatus Release();
    bool Held() const;

private:
    TResult<TFarFile> Write(TExpect expect, const TFileIdentity& over);
    TResult<TLockSight> Look(TFileIdentity& identity);
    bool StillOurs(TFileIdentity& identity);
    std::int64_t Now() const;
    void RefreshLoop(std::stop_token stop);
    void StopRefresher();

    IFarFolder& folder_;
    TOptions options_;
    mutable std::mutex mutex_;
    std::mutex waitMutex_; // the refresher's sleep, apart from mutex_ which Refresh takes
    std::condition_variable_any wake_;
    bool held_ = false;
    TLockText mine_;
    TFileIdentity identity_; // of the lock file as this run last left it
    std::jthread refresher_;
};

} // namespace velmora
