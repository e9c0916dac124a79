// SPDX-License-Identifier: GPL-3.0-or-later
// The lock file in "__FileSync__": its text, the stale rule, reading it here, and taking it over a
// far folder.
#include "engine/ULockFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/UTrim.h"
#include "engine/UWinFile.h"

namespace velmora {
namespace {

// Lock text is written as a marker line and four "key value" lines, parsed back strictly, and
// judged live or stale by process id on the same boot and by time elsewhere. For a local root,
// ReadLockFileAt takes one look and TLockWatch compares successive looks. For a far folder,
// TFarLockFile creates the file, keeps its time fresh from a thread and removes it at the end.
// That class's mutex_ guards held_, mine_ and identity_, so Write and StillOurs are called with it
// locked, while StopRefresher must be called without it.
constexpr std::string_view kFirstLine = "velmora-lock 1";
constexpr std::uint32_t kMostBytes = 4096;

// Digits only: a sign, a blank or an empty text is refused. The limit of 18 digits keeps the
// largest value, 999999999999999999, inside 64 bits, so the multiplication below cannot overflow.
bool ParseNumber(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 18)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::int64_t WallSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A file that cannot be opened leaves the line empty, and LockIsLive takes an empty boot id as not
// comparable.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return std::string(TrimBlanks(line));
}

// Rounds down, also before 1970, where division alone rounds towards zero: -1500000000 ns divides
// to -1 with a negative remainder, which gives -2.
std::int64_t SecondsOf(std::int64_t ns) {
    return ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
}

} // namespace

std::string LockFilePath() {
    return std::string(kTagFolderSync) + "/" + kLockFileName;
}

std::string LockFileText(const TLockText& lock) {
    return std::string(kFirstLine) + "\nhost " + lock.Host + "\nboot " + lock.Boot + "\npid " +
           std::to_string(lock.Pid) + "\nstarted " + std::to_string(lock.Started) + "\n";
}

// The marker must come first, and "pid" and "started" must be present and numeric. Host and boot
// may be missing and stay empty, and unknown keys are passed over. Empty text is refused because
// the marker was never met.
TResult<TLockText> ParseLockFile(std::string_view text) {
    const auto refuse = [] { return TextError("not a lock file of this version", LockFilePath()); };
    TLockText lock;
    bool first = true, pid = false, started = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline. Without the test for npos, end + 1 would wrap to 0
        // and the loop would parse the same text for ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (first) {
            if (line != kFirstLine)
                return refuse();
            first = false;
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        // The number branches parse inside their conditions: a good value sets the flag and makes
        // the condition false, so control falls through to the next line of text, while a bad one
        // refuses the whole file.
        if (key == "host")
            lock.Host = std::string(value);
        else if (key == "boot")
            lock.Boot = std::string(value);
        else if (key == "pid" && !(pid = ParseNumber(value, lock.Pid)))
            return refuse();
        else if (key == "started" && !(started = ParseNumber(value, lock.Started)))
            return refuse();
    }
    if (first || !pid || !started)
        return refuse();
    return lock;
}

TLockHere LockHereNow() {
    TLockHere here;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        here.Host = host;
    here.Boot = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does,
    // under another user. Zero and negative ids are excluded because kill takes them as process
    // groups.
    here.ProcessAlive = [](std::int64_t pid) {
        return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    };
    return here;
}

TLockText ThisProcessLock(const TLockHere& here, std::int64_t now) {
    return TLockText{here.Host, here.Boot, static_cast<std::int64_t>(::getpid()), now};
}

// On the same boot the process id decides alone: a dead holder's lock is stale at once, however
// fresh its time. Otherwise both the file's age and the time it was watched unchanged must be
// within the limit. The second test matters when the holder's clock runs ahead, since a time in
// the future never looks old.
bool LockIsLive(const TLockSight& sight, std::int64_t now, std::int64_t unchangedFor, const TLockHere& here) {
    if (sight.Text && !here.Boot.empty() && sight.Text->Boot == here.Boot)
        return here.ProcessAlive && here.ProcessAlive(sight.Text->Pid);
    return now - sight.ModifiedSeconds <= kLockStaleSeconds && unchangedFor < kLockStaleSeconds;
}

std::string LockHolderWords(const std::string& where, const TLockSight& sight) {
    if (!sight.Text)
        return where + " holds a lock file that cannot be read (\"" + LockFilePath() +
               "\"): another run may be writing there";
    const std::time_t started = static_cast<std::time_t>(sight.Text->Started);
    std::tm local{};
    char when[32] = "?";
    if (::localtime_r(&started, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string host = sight.Text->Host.empty() ? std::string("another machine") : sight.Text->Host;
    // One format, not pieces appended: the pieces of an appended literal land in the binary split
    // where the compiler cuts them ("proces" + "s"), which the package check reads as misspelt.
    static constexpr const char* kWords = "%s is being synchronised by process %lld on %s since %s";
    const long long pid = sight.Text->Pid;
    // The first call only measures. The second may write size() + 1 bytes because the string keeps
    // room for the terminating zero.
    const int size = std::snprintf(nullptr, 0, kWords, where.c_str(), pid, host.c_str(), when);
    std::string words(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        std::snprintf(words.data(), words.size() + 1, kWords, where.c_str(), pid, host.c_str(), when);
    return words;
}

// No value means no lock; a sight without Text means something is there that could not be read or
// parsed, which is then judged by its time alone.
std::optional<TLockSight> ReadLockFileAt(int rootFd) {
    const int folder = ::openat(rootFd, kTagFolderSync, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return std::nullopt; // none, or not a folder of ours (a link is never followed)
    struct stat st {};
    if (::fstatat(folder, kLockFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Kept before close, which may change errno.
        const bool missing = errno == ENOENT;
        ::close(folder);
        if (missing)
            return std::nullopt;
        return TLockSight{}; // there, but not to be looked at
    }
    TLockSight sight;
    sight.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    if (S_ISREG(st.st_mode)) {
        // The name may have been replaced since fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK
        // keeps the open from hanging on a pipe.
        const int fd = ::openat(folder, kLockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            std::string bytes(kMostBytes, '\0');
            std::size_t got = 0;
            // Short reads are continued until the end of the file or a full buffer. A read error
            // drops what was got, so the parser refuses the empty text and the time alone remains.
            for (ssize_t n;
                 got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) != 0;) {
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    got = 0;
                    break;
                }
                got += static_cast<std::size_t>(n);
            }
            ::close(fd);
            bytes.resize(got);
            if (TResult<TLockText> text = ParseLockFile(bytes))
                sight.Text = std::move(text).Value();
        }
    }
    ::close(folder);
    return sight;
}

// Measures stillness by the caller's clock, whatever clock stamped the file. First seen at 100 and
// still the same at 160, the lock has been unchanged for 60 seconds; a new time or text starts
// again from 0, and a vanished file forgets the history.
bool TLockWatch::Live(const std::optional<TLockSight>& sight, std::int64_t now, const TLockHere& here) {
    if (!sight) {
        last_.reset();
        return false;
    }
    if (!last_ || last_->ModifiedSeconds != sight->ModifiedSeconds || last_->Text != sight->Text) {
        last_ = sight;
        since_ = now;
    }
    return LockIsLive(*sight, now, now - since_, here);
}

// --- over a far folder ---

TFarLockFile::TFarLockFile(IFarFolder& folder, TOptions options)
    : folder_(folder), options_(std::move(options)) {}

TFarLockFile::~TFarLockFile() {
    (void)Release();
}

std::int64_t TFarLockFile::Now() const {
    return options_.Clock ? options_.Clock() : WallSeconds();
}

bool TFarLockFile::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

TResult<TFarFile> TFarLockFile::Write(TExpect expect, const TFileIdentity& over) {
    const std::string path = LockFilePath();
    TResult<TCreated> created = folder_.Create(path, 0644);
    if (!created)
        return std::move(created).Error();
    if (TStatus written = folder_.Write(created->Handle, 0, LockFileText(mine_)); !written) {
        (void)folder_.Abort(created->Handle);
        return std::move(written).Error();
    }
    TCommitRequest request;
    request.Handle = created->Handle;
    request.Expect = expect;
    request.Destination = over;
    request.SetTime = true;
    // Stamped from this run's clock, the one it also passes to LockIsLive, rather than left to the
    // far side.
    request.MtimeNs = Now() * 1000000000;
    return folder_.Commit(request);
}

// The identity is filled in even when the text cannot be read, so that Take can still replace a
// stale lock that does not parse.
TResult<TLockSight> TFarLockFile::Look(TFileIdentity& identity) {
    const std::string path = LockFilePath();
    TResult<TFarEntry> entry = folder_.Stat(path);
    if (!entry)
        return std::move(entry).Error();
    identity = entry->Identity;
    TLockSight sight;
    sight.ModifiedSeconds = SecondsOf(entry->Identity.MtimeNs);
    if (entry->IsFolder || entry->IsLink)
        return sight;
    if (TResult<std::string> bytes = folder_.Read(path, 0, kMostBytes, entry->Identity))
        if (TResult<TLockText> text = ParseLockFile(*bytes))
            sight.Text = std::move(text).Value();
    return sight;
}

// Compares the text, not the identity, because each refresh changes the modification time that is
// part of the identity.
bool TFarLockFile::StillOurs(TFileIdentity& identity) {
    const TResult<TLockSight> seen = Look(identity);
    return seen && seen->Text && *seen->Text == mine_;
}

void TFarLockFile::StopRefresher() {
    if (!refresher_.joinable())
        return;
    refresher_.request_stop();
    wake_.notify_all();
    // The thread may not join itself. Joining with mutex_ held would also deadlock, as the thread
    // needs it in Refresh.
    if (refresher_.get_id() != std::this_thread::get_id())
        refresher_.join();
}

TStatus TFarLockFile::Take() {
    if (!Held())
        StopRefresher(); // of a lock lost to another run: ended before a new one starts
    std::lock_guard lock(mutex_);
    if (held_)
        return {};
    if (TStatus made = folder_.MakeFolder(kTagFolderSync, 0700); !made)
        return made;
    mine_ = ThisProcessLock(options_.Here, Now());
    TResult<TFarFile> written = Write(TExpect::Absent, {});
    // Someone's file is there, so it is judged from a single look. That look cannot tell how long
    // the file has been unchanged, hence the 0 given to LockIsLive.
    if (!written && written.Errno() == EEXIST) {
        TFileIdentity theirs;
        const TResult<TLockSight> seen = Look(theirs);
        if (!seen && seen.Errno() == ENOENT) // released meanwhile
            written = Write(TExpect::Absent, {});
        else if (!seen)
            return seen.Error();
        else if (LockIsLive(*seen, Now(), 0, options_.Here))
            return TextError(LockHolderWords(folder_.Where(), *seen), LockFilePath(), EBUSY);
        else // stale: replaced only while it is still the one judged, so that one taker wins
            written = Write(TExpect::Identity, theirs);
        // Either second write can lose a race: EEXIST when another run created the file first,
        // ESTALE when the judged one changed.
        if (!written && (written.Errno() == EEXIST || written.Errno() == ESTALE))
            return TextError(folder_.Where() + " was locked by another run just now", LockFilePath(), EBUSY);
    }
    if (!written)
        return std::move(written).Error();
    identity_ = written->Identity;
    held_ = true;
    // With an interval of zero or less no thread runs, and keeping the lock fresh is left to calls
    // of Refresh.
    if (options_.RefreshEvery.count() > 0)
        refresher_ = std::jthread([this](std::stop_token stop) { RefreshLoop(stop); });
    return {};
}

TStatus TFarLockFile::Refresh() {
    std::lock_guard lock(mutex_);
    if (!held_)
        return TextError("this run holds no lock file", LockFilePath(), ENOLCK);
    TFileIdentity now;
    if (!StillOurs(now)) {
        held_ = false;
        return TextError(folder_.Where() + ": the lock file was taken over by another run", LockFilePath(),
                         ENOLCK);
    }
    TSetMeta meta;
    meta.Path = LockFilePath();
    meta.SetTime = true;
    meta.MtimeNs = Now() * 1000000000;
    // A failure here leaves held_ set, so the loop tries again after the next interval.
    if (TStatus set = folder_.SetMeta(meta); !set)
        return set;
    // Its identity after the change, which the release expects.
    if (TFileIdentity after; StillOurs(after))
        identity_ = after;
    return {};
}

void TFarLockFile::RefreshLoop(std::stop_token stop) {
    for (;;) {
        {
            // A mutex of its own, so that the long wait does not block Held or Release. The
            // predicate is always false: only the interval or a stop request ends the wait.
            std::unique_lock lock(waitMutex_);
            if (wake_.wait_for(lock, stop, options_.RefreshEvery, [] { return false; }) ||
                stop.stop_requested())
                return;
        }
        if (!Refresh() && !Held())
            return; // taken over: nothing left to refresh
    }
}

TStatus TFarLockFile::Release() {
    // Ended before mutex_ is taken, so that no refresh can change the file's identity during the
    // removal.
    StopRefresher();
    std::lock_guard lock(mutex_);
    if (!held_)
        return {};
    // Cleared whatever the removal gives, so a second Release, such as the destructor's, does
    // nothing.
    held_ = false;
    TStatus removed = folder_.Remove(LockFilePath(), identity_);
    // The stored identity can be out of date when the look after a refresh failed. The file is
    // then looked at again and removed under its present identity, but only if the text is still
    // this run's.
    if (!removed) {
        TFileIdentity now;
        if (!StillOurs(now))
            return {}; // another run's now, or gone: left as it is
        removed = folder_.Remove(LockFilePath(), now);
    }
    return removed;
}

} // namespace velmora
