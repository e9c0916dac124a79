// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of the last run of a folder pair: what both sides held when each row was last in
// step, kept in an SQLite file outside the synchronised folders.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/UResult.h"
#include "engine/URecordEntry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

// What a root is beyond its path: the file system it lies on and its inode there. An unmounted
// drive leaves an empty mount point, a replaced folder gets a new inode: either makes a record
// of the old root worthless.
struct TRootIdentity {
    std::string Path;
    std::string FileSystem; // "uuid:<uuid>" where the system names one, else "dev:<major>:<minor>"
    std::uint64_t Inode = 0;

    bool operator==(const TRootIdentity&) const = default;
};

// Names the file system of a device number; injectable, so that tests need no real disks.
using TFileSystemNamer = std::function<std::string(dev_t)>;

// The file system of `device`: "uuid:" + the name of the link in `byUuidFolder` whose block
// device is `device`; else "dev:<major>:<minor>" (a device number only counts where no UUID can
// be had: tmpfs, overlay, btrfs subvolumes).
std::string FileSystemNameOf(dev_t device, const std::string& byUuidFolder = "/dev/disk/by-uuid");

// The identity of `root` today; the errno value of its stat when it cannot be read (ENOTDIR for
// one that is not a folder).
TResult<TRootIdentity> RootIdentityOf(
    const std::string& root, const TFileSystemNamer& namer = [](dev_t d) { return FileSystemNameOf(d); });

// A root on another machine, named by its address (ssh://...): nothing of it can be looked at
// from here, so the address is all its identity. A far folder replaced by another at the same
// address is not told apart; the record then compares sizes and times with that folder's files.
TRootIdentity FarRootIdentity(const std::string& address);

// Which of a pair's roots are such addresses.
struct TFarRoots {
    bool Left = false;
    bool Right = false;
};

// The record's file for a pair: "<folder><stem>.db", `folder` from RunFilesFolder (ends with "/").
std::string RunRecordPath(const std::string& folder, const std::string& leftRoot,
                          const std::string& rightRoot);

// What opening a record found.
enum class TRecordState : std::uint8_t {
    Usable,       // ours, this version, the same roots: read it and keep writing it
    Missing,      // no record yet: a new one is started
    Damaged,      // not a record of ours or corrupt: moved aside, a new one is started
    OtherRoots,   // made for roots that are not today's: moved aside, a new one is started
    OtherVersion, // another format: neither used nor written, left as it is
    InUse,        // another connection holds its write lock: neither used nor written
    Unreadable,   // cannot be opened (permissions, I/O): neither used nor written
};

struct TRecordOptions {
    // How long opening waits for another connection's lock before the record counts as in use.
    int BusyTimeoutMs = 1000;
    // Entries written go to the file in transactions of about this long.
    std::chrono::milliseconds BatchTime{1000};
    // The clock of those transactions (tests step it).
    std::function<std::chrono::steady_clock::time_point()> Clock = [] {
        return std::chrono::steady_clock::now();
    };
};

class TRunRecord;

struct TRecordOpening {
    TRecordState State = TRecordState::Unreadable;
    // Why, where something said it (the database's own message, a folder that cannot be made or
    // read, a record that could not be moved aside); Message() is "" where nothing did.
    TError Why;
    std::string SetAsidePath;           // where a damaged or foreign record was moved
    std::unique_ptr<TRunRecord> Record; // to read (Usable) and to write (Usable or a new one)

    // Whether the entries may decide deletions, conflicts and moves.
    bool Trusted() const { return State == TRecordState::Usable; }
};

// The one log line that says why a record is not used this run; "" when it is used.
std::string RecordNotUsedLine(const TRecordOpening& opening);

// Opens the record of the pair `leftRoot`, `rightRoot` (as the caller normalised them) in
// `runFilesFolder` (RunFilesFolder), making that folder when it is missing. A folder that cannot
// be made or a root that cannot be read gives Unreadable. A root that `far` names is an address
// (FarRootIdentity), never looked at here.
TRecordOpening OpenPairRecord(
    const std::string& runFilesFolder, const std::string& leftRoot, const std::string& rightRoot,
    const TFileSystemNamer& namer = [](dev_t d) { return FileSystemNameOf(d); },
    const TRecordOptions& options = {}, TFarRoots far = {});

// Streams a record's entries in tree order (PathBeforeInTree), beside a sorted scan, without
// holding them in memory. Lives no longer than its record; read before the run writes.
class TRecordReader {
public:
    ~TRecordReader();
    TRecordReader(const TRecordReader&) = delete;
    TRecordReader& operator=(const TRecordReader&) = delete;
    TRecordReader(TRecordReader&& other) noexcept;
    TRecordReader& operator=(TRecordReader&&) = delete;

    // The next entry; false at the end or on a read error (then Failed()).
    bool Next(TRecordEntry& entry);
    bool Failed() const { return failed_; }

private:
    friend class TRunRecord;
    explicit TRecordReader(sqlite3_stmt* statement) : statement_(statement) {}
    sqlite3_stmt* statement_ = nullptr;
    bool failed_ = false;
};

// Walks a record's entries beside rows visited in tree order. A reader thread decodes the entries
// a few batches ahead (at most kBatches x kBatchSize in memory), so that SQLite's decoding overlaps
// the comparison instead of adding to it.
class TRecordCursor {
public:
    using TPassed = std::function<void(const TRecordEntry&)>;
    static constexpr std::size_t kBatchSize = 1024;
    static constexpr std::size_t kBatches = 4;

    explicit TRecordCursor(TRecordReader reader);
    ~TRecordCursor(); // stops the reader thread
    TRecordCursor(const TRecordCursor&) = delete;
    TRecordCursor& operator=(const TRecordCursor&) = delete;

    // The entry of `path`, or nullptr when there is none. Entries that come before `path` and were
    // not asked for go to `passed`: no row named them (gone from both sides, or below a folder
    // that was not listed). Paths must come in tree order (PathBeforeInTree), none twice.
    const TRecordEntry* Seek(const std::string& path, const TPassed& passed);
    // Hands the entries after the last path asked for to `passed`.
    void Finish(const TPassed& passed);
    // Whether reading stopped on an error (the entries not reached count as none). Known once
    // the entries ran out.
    bool Failed() const;

private:
    struct TReadAhead;
    bool Next(TRecordEntry& entry);

    std::unique_ptr<TReadAhead> ahead_;
    std::vector<TRecordEntry> batch_; // taken from the reader thread, read from `taken_` on
    std::size_t taken_ = 0;
    TRecordEntry current_;
    TRecordEntry found_; // the entry Seek returned last
    bool more_ = false;
};

// An open record. One thread at a time: the analysis reads it, then the sync thread writes it.
class TRunRecord {
public:
    static constexpr int kFormatVersion = 1;

    // Opens the record at `path` for the roots as they are today, moving a damaged record or one
    // of other roots aside and starting a new one where that is safe (see TRecordState).
    static TRecordOpening Open(const std::string& path, const TRootIdentity& left, const TRootIdentity& right,
                               const TRecordOptions& options = {});

    ~TRunRecord(); // commits what was written
    TRunRecord(const TRunRecord&) = delete;
    TRunRecord& operator=(const TRunRecord&) = delete;

    const std::string& Path() const { return path_; }
    TRootIdentity Root(int side) const; // 0 left, 1 right, as stored
    // When the last run that wrote this record started, in ns since the epoch; 0 for none.
    std::int64_t RunTimeNs() const;
    std::int64_t Count() const;

    TRecordReader Entries() const;
    std::optional<TRecordEntry> Find(const std::string& path) const;

    // Writes go into the current transaction, committed once it is BatchTime old, so that a
    // killed run leaves every committed entry true. Call them only after a row's files are in
    // place. On a failure the error names the step and the database's message, and the record
    // is no longer written: every later write gives the same error.
    TStatus SetRunTime(std::int64_t ns);
    TStatus Put(const TRecordEntry& entry);
    // Drops the entry of `path` and of everything below it.
    TStatus Remove(const std::string& path);
    // Commits the current transaction now.
    TStatus Commit();

    // Moves the file at `path` (and its write-ahead log) aside under "<path>.<why>-<n>", never
    // over another file; the new path, or the errno value of the rename that failed.
    static TResult<std::string> SetAside(const std::string& path, const std::string& why);

private:
    TRunRecord(sqlite3* db, std::string path, TRecordOptions options);
    static TRecordOpening Start(TRecordOpening opening, const std::string& path, const TRootIdentity& left,
                                const TRootIdentity& right, const TRecordOptions& options);
    TStatus Exec(const char* sql);
    TStatus Step(sqlite3_stmt* statement);
    TStatus BeginIfNeeded();
    TStatus CommitIfDue();
    TError Fail(const char* what);

    sqlite3* db_ = nullptr;
    std::string path_;
    TRecordOptions options_;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    bool inTransaction_ = false;
    bool broken_ = false;
    std::chrono::steady_clock::time_point batchStart_{};
    TError error_; // the failure that broke the record
};

} // namespace velmora
