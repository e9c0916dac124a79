// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the last run in SQLite: opening and checking it, reading it in tree order,
// writing it in timed transactions.
#include "engine/URunRecord.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/URunFiles.h"

namespace velmora {
namespace {

// Marks the file as ours ("VeRc"), apart from any other SQLite file at that path.
constexpr int kApplicationId = 0x56655263;

// Paths are stored with 0 bytes between names: SQLite orders blobs by their bytes, and a 0 sorts
// before every byte of a name, which gives the order of a scanned tree (PathBeforeInTree).
std::string KeyOf(const std::string& path) {
    std::string key = path;
    for (char& c : key)
        if (c == '/')
            c = '\0';
    return key;
}

// sqlite3_open_v2 leaves a null handle when it cannot allocate one, so the null case gets a
// message of its own instead of asking SQLite.
std::string ErrorOf(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// Uses lstat, so a symbolic link whose target is gone still counts as existing. Every failure of
// lstat counts as absent, whatever errno says.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Owns one prepared statement for a scope. A failed prepare leaves s null rather than reporting
// anything, so callers test s, and finalising null does nothing.
struct TStatement {
    sqlite3_stmt* s = nullptr;
    TStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~TStatement() { sqlite3_finalize(s); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
};

// The state of a first query on a freshly opened file.
TRecordState StateOfError(int rc) {
    // The low byte is the primary result code. An extended code such as SQLITE_BUSY_SNAPSHOT (517)
    // is reduced to 5, SQLITE_BUSY, and so lands in the right case.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return TRecordState::InUse;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_EMPTY:
        return TRecordState::Damaged;
    default:
        return TRecordState::Unreadable;
    }
}

// Fills five consecutive parameters starting at first: Put passes 2 for the left side (2 to 6) and
// 7 for the right (7 to 11). The order must stay that of kEntryColumns and ColumnSide.
void BindSide(sqlite3_stmt* s, int first, const TSideState& side) {
    sqlite3_bind_int(s, first, static_cast<int>(side.Kind));
    sqlite3_bind_int64(s, first + 1, side.Size);
    sqlite3_bind_int64(s, first + 2, side.MtimeNs);
    // SQLite integers are signed 64-bit. An inode above the signed maximum is stored as a negative
    // number, and the cast in ColumnSide gives the same bits back.
    sqlite3_bind_int64(s, first + 3, static_cast<sqlite3_int64>(side.Inode));
    sqlite3_bind_int64(s, first + 4, side.CtimeNs);
}

// The reverse of BindSide. Result columns count from 0 while parameters count from 1, so the sides
// start at 1 and 6 here, not at 2 and 7.
TSideState ColumnSide(sqlite3_stmt* s, int first) {
    TSideState side;
    const int kind = sqlite3_column_int(s, first);
    // A number outside 0 to 3 would make an enum value that no code expects, so a stored 7, for
    // example, is read as Absent. A new kind in TEntryKind needs this range widened.
    side.Kind = kind >= 0 && kind <= 3 ? static_cast<TEntryKind>(kind) : TEntryKind::Absent;
    side.Size = sqlite3_column_int64(s, first + 1);
    side.MtimeNs = sqlite3_column_int64(s, first + 2);
    side.Inode = static_cast<std::uint64_t>(sqlite3_column_int64(s, first + 3));
    side.CtimeNs = sqlite3_column_int64(s, first + 4);
    return side;
}

bool ReadEntry(sqlite3_stmt* s, TRecordEntry& entry) {
    // Into the entry's own buffer: a cursor recycles its entries, so that reading allocates only
    // for the longest path.
    const void* bytes = sqlite3_column_blob(s, 0);
    // The size is asked for after the blob, the order SQLite recommends, so that no conversion
    // happens between the two calls. A zero-length blob comes back as a null pointer, which the
    // assign below turns into an empty path.
    const int size = sqlite3_column_bytes(s, 0);
    entry.Path.assign(bytes ? static_cast<const char*>(bytes) : "",
                      bytes ? static_cast<std::size_t>(size) : 0);
    // Undoes KeyOf. This is exact because a file name can hold neither a 0 byte nor a slash.
    for (char& c : entry.Path)
        if (c == '\0')
            c = '/';
    entry.Left = ColumnSide(s, 1);
    entry.Right = ColumnSide(s, 6);
    return true;
}

// One list serves the SELECTs and Put's INSERT, so its order fixes the column numbers in ReadEntry
// and the parameter numbers in Put. Changing it means changing both.
constexpr const char* kEntryColumns =
    "path, lkind, lsize, lmtime, linode, lctime, rkind, rsize, rmtime, rinode, rctime";

// WITHOUT ROWID stores the entries in the order of their path key, so Entries reads them in tree
// order without sorting. Open compares only the version number, not the tables, so a change here
// needs a new kFormatVersion.
constexpr const char* kSchema = "CREATE TABLE run(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
                                "CREATE TABLE roots(side INTEGER PRIMARY KEY, path BLOB NOT NULL,"
                                " filesystem TEXT NOT NULL, inode INTEGER NOT NULL);"
                                "CREATE TABLE entries(path BLOB PRIMARY KEY NOT NULL,"
                                " lkind INTEGER NOT NULL, lsize INTEGER NOT NULL, lmtime INTEGER NOT NULL,"
                                " linode INTEGER NOT NULL, lctime INTEGER NOT NULL,"
                                " rkind INTEGER NOT NULL, rsize INTEGER NOT NULL, rmtime INTEGER NOT NULL,"
                                " rinode INTEGER NOT NULL, rctime INTEGER NOT NULL) WITHOUT ROWID;";

// Side 0 is the left root and 1 the right, as Start numbers them. A missing row and a failing
// query both give nullopt, and Open treats either as a damaged record.
std::optional<TRootIdentity> StoredRoot(sqlite3* db, int side) {
    TStatement q(db, "SELECT path, filesystem, inode FROM roots WHERE side = ?1");
    if (!q.s)
        return std::nullopt;
    sqlite3_bind_int(q.s, 1, side);
    if (sqlite3_step(q.s) != SQLITE_ROW)
        return std::nullopt;
    TRootIdentity root;
    const void* bytes = sqlite3_column_blob(q.s, 0);
    root.Path.assign(bytes ? static_cast<const char*>(bytes) : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(q.s, 0)));
    const unsigned char* fs = sqlite3_column_text(q.s, 1);
    root.FileSystem = fs ? reinterpret_cast<const char*>(fs) : "";
    root.Inode = static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 2));
    return root;
}

// One integer from a pragma or a query; the SQLite code on failure.
int QueryInt(sqlite3* db, const char* sql, std::int64_t& value) {
    TStatement q(db, sql);
    if (!q.s)
        return sqlite3_errcode(db);
    const int rc = sqlite3_step(q.s);
    // A query that ends without a row has no error code of its own. It is reported as
    // SQLITE_CORRUPT, which StateOfError turns into Damaged.
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    value = sqlite3_column_int64(q.s, 0);
    return SQLITE_OK;
}

} // namespace

// Must order paths exactly as SQLite orders the keys made by KeyOf, because Seek walks the two
// orders side by side. With the slash counted as 0, "a/b" comes before "a-b"; a plain comparison
// would put "a-b" first, since '-' is 0x2d and '/' is 0x2f.
bool PathBeforeInTree(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, as SQLite compares blob bytes. With a signed char, the bytes of a
        // UTF-8 name above 127 would sort before ASCII.
        const unsigned char ca = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
        const unsigned char cb = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb;
    }
    // When one path is the beginning of the other, the shorter goes first, so a folder comes
    // before what it holds: "a" before "a/b".
    return a.size() < b.size();
}

// Prefers the UUID because it stays with the file system, while device numbers can change when
// drives are attached in another order, which would make an unchanged root look like another one.
// Without a match the name is built from the numbers, such as "dev:8:1".
std::string FileSystemNameOf(dev_t device, const std::string& byUuidFolder) {
    if (DIR* dir = ::opendir(byUuidFolder.c_str())) {
        std::string found;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            // stat follows the link to the device node. The node's st_rdev is the device it stands
            // for and is what compares with a folder's st_dev; its own st_dev would be that of the
            // file system holding the node.
            struct stat st {};
            if (::stat((byUuidFolder + "/" + e->d_name).c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
                st.st_rdev == device) {
                found = std::string("uuid:") + e->d_name;
                break;
            }
        }
        ::closedir(dir);
        if (!found.empty())
            return found;
    }
    return "dev:" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// stat follows symbolic links, so a root given as a link is identified by the folder it leads to,
// while Path keeps the text as given. Anything but a folder fails with ENOTDIR.
TResult<TRootIdentity> RootIdentityOf(const std::string& root, const TFileSystemNamer& namer) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        return SystemError(errno, root);
    if (!S_ISDIR(st.st_mode))
        return SystemError(ENOTDIR, root);
    return TRootIdentity{root, namer(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// With a fixed file system name and inode 0, two far roots differ only by address. A folder
// replaced at the same address is therefore not noticed here.
TRootIdentity FarRootIdentity(const std::string& address) {
    return TRootIdentity{address, "far", 0};
}

std::string RunRecordPath(const std::string& folder, const std::string& leftRoot,
                          const std::string& rightRoot) {
    return folder + PairFileStem(leftRoot, rightRoot) + ".db";
}

// Gathers what Open needs: the folder for the record, then the identity of both roots. Any failure
// before Open returns Unreadable without a record, and no existing record has been touched by
// then.
TRecordOpening OpenPairRecord(const std::string& runFilesFolder, const std::string& leftRoot,
                              const std::string& rightRoot, const TFileSystemNamer& namer,
                              const TRecordOptions& options, TFarRoots far) {
    TRecordOpening opening;
    opening.State = TRecordState::Unreadable;
    if (!MakeRunFilesFolder(runFilesFolder)) {
        opening.Why = TextError("the folder \"" + runFilesFolder + "\" cannot be made", runFilesFolder);
        return opening;
    }
    const auto left =
        far.Left ? TResult<TRootIdentity>(FarRootIdentity(leftRoot)) : RootIdentityOf(leftRoot, namer);
    const auto right =
        far.Right ? TResult<TRootIdentity>(FarRootIdentity(rightRoot)) : RootIdentityOf(rightRoot, namer);
    if (!left || !right) {
        // When both roots are unreadable, the left one is reported.
        const TError& unread = left ? right.Error() : left.Error();
        opening.Why =
            TextError("the folder \"" + unread.Path + "\" cannot be read", unread.Path, unread.Errno);
        return opening;
    }
    return TRunRecord::Open(RunRecordPath(runFilesFolder, leftRoot, rightRoot), *left, *right, options);
}

// Turns the outcome of opening into one line for the user, and an empty string for Usable.
// Missing, Damaged and OtherRoots get their line even when Start has made a new record, because
// that record holds nothing yet to compare with.
std::string RecordNotUsedLine(const TRecordOpening& opening) {
    const std::string why = opening.Why.Message();
    const std::string detail = why.empty() ? std::string() : " (" + why + ")";
    const std::string after = ": deletions, conflicts and moves are not told apart this run.";
    switch (opening.State) {
    case TRecordState::Usable:
        return {};
    case TRecordState::Missing:
        return "No record of the last run of these folders yet" + after;
    case TRecordState::Damaged:
        return "The record of the last run is damaged" + detail + " and was moved to \"" +
               opening.SetAsidePath + "\"" + after;
    case TRecordState::OtherRoots:
        return "The folders are not those of the last run (replaced, or a drive not mounted); its record was "
               "moved to \"" +
               opening.SetAsidePath + "\"" + after;
    case TRecordState::OtherVersion:
        return "The record of the last run was written by another version of Velmora" + detail + after;
    case TRecordState::InUse:
        return "The record of the last run is in use by another run" + after;
    case TRecordState::Unreadable:
        return "The record of the last run cannot be read" + detail + after;
    }
    return {};
}

// --- reading ---

TRecordReader::~TRecordReader() {
    sqlite3_finalize(statement_);
}

// The source is left with a null statement, so its destructor finalises nothing and the statement
// has one owner.
TRecordReader::TRecordReader(TRecordReader&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), failed_(other.failed_) {}

bool TRecordReader::Next(TRecordEntry& entry) {
    if (!statement_ || failed_)
        return false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return ReadEntry(statement_, entry);
    // Only SQLITE_DONE is a proper end. After any other code the entries handed out are just the
    // first part of the record, which a caller must not take for all of it.
    failed_ = rc != SQLITE_DONE;
    // Finalised here rather than in the destructor, so the read transaction ends with the last
    // entry. The null pointer left behind makes later calls return false.
    sqlite3_finalize(std::exchange(statement_, nullptr));
    return false;
}

// The reader thread and the batches it hands over. Emptied batches go back to it, so that their
// strings keep their buffers.
struct TRecordCursor::TReadAhead {
    explicit TReadAhead(TRecordReader r) : reader(std::move(r)) {}

    TRecordReader reader;
    // Guards full, empty, ended, failed and stop. The reader itself is used outside the lock, by
    // the thread alone.
    std::mutex mutex;
    // One condition serves both directions: the thread waits on it for room in full, the cursor
    // for a batch. That is why notify_all is used.
    std::condition_variable changed;
    std::deque<std::vector<TRecordEntry>> full;
    std::vector<std::vector<TRecordEntry>> empty;
    bool ended = false;  // the reader has handed over its last batch
    bool failed = false; // ... and stopped on an error
    bool stop = false;
    std::thread thread;

    void Run() {
        for (;;) {
            std::vector<TRecordEntry> batch;
            {
                std::unique_lock lock(mutex);
                // At most kBatches full batches wait at a time, which bounds the memory when the
                // cursor is slower than the database.
                changed.wait(lock, [this] { return stop || full.size() < kBatches; });
                if (stop)
                    return;
                if (!empty.empty()) {
                    batch = std::move(empty.back());
                    empty.pop_back();
                }
            }
            // A recycled batch was full, so this normally changes nothing and its entries keep
            // their path buffers. Reading then happens without the lock, and the cursor can take
            // other batches meanwhile.
            batch.resize(kBatchSize);
            std::size_t n = 0;
            while (n < kBatchSize && reader.Next(batch[n]))
                ++n;
            // A short batch marks the end. If the number of entries is an exact multiple of
            // kBatchSize, one more, empty batch follows; the loop in Next steps over it.
            const bool last = n < kBatchSize;
            batch.resize(n);
            std::lock_guard lock(mutex);
            full.push_back(std::move(batch));
            // Set under the same lock as the push, so the cursor never sees the last batch's
            // successor as still to come once that batch is in the queue.
            if (last) {
                ended = true;
                failed = reader.Failed();
            }
            changed.notify_all();
            if (last)
                return;
        }
    }
};

TRecordCursor::TRecordCursor(TRecordReader reader) : ahead_(std::make_unique<TReadAhead>(std::move(reader))) {
    // The thread holds a pointer to the TReadAhead on the heap, not to the cursor. It must run
    // before the Next below, which waits for its first batch.
    ahead_->thread = std::thread([a = ahead_.get()] { a->Run(); });
    // Seek and Finish rely on current_ already holding the first entry not yet passed, with more_
    // telling whether there is one.
    more_ = Next(current_);
}

TRecordCursor::~TRecordCursor() {
    {
        std::lock_guard lock(ahead_->mutex);
        // Set under the lock, so that the thread cannot test its condition, miss the notification
        // and then sleep for ever. The thread looks at stop only between batches, so the join can
        // wait for one batch to be read.
        ahead_->stop = true;
    }
    ahead_->changed.notify_all();
    ahead_->thread.join();
}

// Takes the next entry from the batch in hand, fetching another when it is used up. False means
// the end or an error, which Failed tells apart; the callers then clear more_ and do not ask
// again.
bool TRecordCursor::Next(TRecordEntry& entry) {
    while (taken_ == batch_.size()) {
        std::unique_lock lock(ahead_->mutex);
        // The used batch goes back for its buffers. The capacity test leaves out the very first
        // call, when there is no batch to return.
        if (!batch_.empty() || batch_.capacity() != 0)
            ahead_->empty.push_back(std::move(batch_));
        ahead_->changed.wait(lock, [this] { return !ahead_->full.empty() || ahead_->ended; });
        // The wait ends with full empty only when ended is set, so batches still queued are handed
        // out before the end is reported.
        if (ahead_->full.empty())
            return false;
        batch_ = std::move(ahead_->full.front());
        ahead_->full.pop_front();
        taken_ = 0;
        ahead_->changed.notify_all();
    }
    // Swapped, not copied: the caller's old path buffer goes into the batch and returns to the
    // thread with it.
    std::swap(entry, batch_[taken_++]);
    return true;
}

// Says no until the thread has finished, so ask after the entries have run out. An early end
// caused by an error otherwise looks like a short record.
bool TRecordCursor::Failed() const {
    std::lock_guard lock(ahead_->mutex);
    return ahead_->ended && ahead_->failed;
}

// Moves forward only, so the paths asked for must come in tree order. With the record holding a,
// a/x and b, Seek of b passes a and a/x, then returns b. Seek of a/y returns null and leaves b
// current for a later call.
const TRecordEntry* TRecordCursor::Seek(const std::string& path, const TPassed& passed) {
    while (more_ && PathBeforeInTree(current_.Path, path)) {
        if (passed)
            passed(current_);
        more_ = Next(current_);
    }
    if (!more_ || current_.Path != path)
        return nullptr;
    // Handed out until the next call: the entry moves on only then.
    std::swap(found_, current_);
    more_ = Next(current_);
    return &found_;
}

// Passes the entries left after the last path sought. Without it, recorded paths that sort after
// everything scanned would never be reported as passed.
void TRecordCursor::Finish(const TPassed& passed) {
    while (more_) {
        if (passed)
            passed(current_);
        more_ = Next(current_);
    }
}

// --- opening ---

TRunRecord::TRunRecord(sqlite3* db, std::string path, TRecordOptions options)
    : db_(db), path_(std::move(path)), options_(std::move(options)) {}

TRunRecord::~TRunRecord() {
    // No one is left to hear of a failure here; the entries committed before it stay true.
    (void)Commit();
    // Both statements go before sqlite3_close, which refuses a connection with statements still
    // open. Readers and cursors made from this record must be gone by then too.
    sqlite3_finalize(put_);
    sqlite3_finalize(remove_);
    sqlite3_close(db_);
}

// Renames the record to the first free name, for example path.damaged-1, then path.damaged-2. It
// returns the new name, and gives up with EEXIST after 999.
TResult<std::string> TRunRecord::SetAside(const std::string& path, const std::string& why) {
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + "." + why + "-" + std::to_string(n);
        // The log's name must be free as well, because the rename of the log further down replaces
        // whatever it finds.
        if (Exists(aside) || Exists(aside + "-wal"))
            continue;
        // RENAME_NOREPLACE closes the gap between the test above and the rename: a file that
        // appeared meanwhile gives EEXIST, and the next number is tried.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                continue;
            return SystemError(errno, path);
        }
        // The log belongs to the old file: left in place it would be played into the new one.
        if (Exists(path + "-wal"))
            ::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
        return aside;
    }
    return SystemError(EEXIST, path);
}

TRecordOpening TRunRecord::Open(const std::string& path, const TRootIdentity& left,
                                const TRootIdentity& right, const TRecordOptions& options) {
    TRecordOpening opening;
    if (!Exists(path)) {
        opening.State = TRecordState::Missing;
        return Start(std::move(opening), path, left, right, options);
    }
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use it at once.
    // The reading thread of a cursor counts as one of them.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Ends the opening in one of two ways. Damaged and OtherRoots move the file aside and start a
    // new record, keeping that state so the caller can tell the user. The other states leave the
    // file where it is and return no record. Callers build the detail before the call, while db is
    // still usable.
    auto refuse = [&](TRecordState state, std::string detail) {
        opening.State = state;
        opening.Why = TextError(std::move(detail), path);
        sqlite3_close(db);
        db = nullptr;
        if (state == TRecordState::Damaged || state == TRecordState::OtherRoots) {
            TResult<std::string> aside =
                SetAside(path, state == TRecordState::Damaged ? "damaged" : "other-folders");
            if (!aside) { // never rebuilt over what could not be moved
                opening.State = TRecordState::Unreadable;
                opening.Why = TextError("it could not be moved aside: " + aside.Error().Message(), path,
                                        aside.Error().Errno);
                return std::move(opening);
            }
            opening.SetAsidePath = std::move(aside).Value();
            return Start(std::move(opening), path, left, right, options);
        }
        return std::move(opening);
    };
    if (rc != SQLITE_OK)
        return refuse(StateOfError(rc), ErrorOf(db));
    sqlite3_busy_timeout(db, options.BusyTimeoutMs);
    std::int64_t value = 0;
    // SQLite reads nothing of the file when opening it, so this is the first query that can find
    // out it is no database.
    if ((rc = QueryInt(db, "PRAGMA application_id", value)) != SQLITE_OK)
        return refuse(StateOfError(rc), ErrorOf(db));
    if (value != kApplicationId)
        return refuse(TRecordState::Damaged, "not a record of Velmora");
    if ((rc = QueryInt(db, "PRAGMA user_version", value)) != SQLITE_OK)
        return refuse(StateOfError(rc), ErrorOf(db));
    if (value != kFormatVersion)
        return refuse(TRecordState::OtherVersion, "format " + std::to_string(value));
    {
        // quick_check gives one row "ok" for a sound file, otherwise a row for each problem, of
        // which the first is enough for the message.
        TStatement check(db, "PRAGMA quick_check");
        if (!check.s)
            return refuse(StateOfError(sqlite3_errcode(db)), ErrorOf(db));
        rc = sqlite3_step(check.s);
        if (rc != SQLITE_ROW)
            return refuse(StateOfError(rc), ErrorOf(db));
        const unsigned char* result = sqlite3_column_text(check.s, 0);
        const std::string first = result ? reinterpret_cast<const char*>(result) : "";
        if (first != "ok")
            return refuse(TRecordState::Damaged, first);
    }
    // A record another run is writing is not read half-written, nor written twice.
    if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
        return refuse(StateOfError(rc), ErrorOf(db));
    // The lock was wanted only to learn whether another run is writing. It is released at once,
    // and BeginIfNeeded takes it again for each batch of writes.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    const auto storedLeft = StoredRoot(db, 0);
    const auto storedRight = StoredRoot(db, 1);
    if (!storedLeft || !storedRight)
        return refuse(TRecordState::Damaged, "no roots");
    if (*storedLeft != left || *storedRight != right)
        return refuse(TRecordState::OtherRoots, {});
    // The synchronous setting belongs to the connection and must be set on each opening. WAL mode
    // is stored in the file, so Start sets it once.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    opening.State = TRecordState::Usable;
    opening.Record.reset(new TRunRecord(db, path, options));
    return opening;
}

// A new record goes together under a temporary name and is renamed into place, so that a run
// killed meanwhile never leaves a half-made record.
TRecordOpening TRunRecord::Start(TRecordOpening opening, const std::string& path, const TRootIdentity& left,
                                 const TRootIdentity& right, const TRecordOptions& options) {
    const std::string fresh = path + ".new";
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-wal").c_str());
    ::unlink((fresh + "-shm").c_str());
    sqlite3* db = nullptr;
    // Missing becomes Unreadable, since the new record could not be made either. Damaged and
    // OtherRoots stay, because they tell what became of the old record, and the caller sees the
    // failure from the empty Record.
    auto fail = [&]() {
        opening.Why = TextError(ErrorOf(db), path);
        sqlite3_close(db);
        ::unlink(fresh.c_str());
        opening.Record.reset();
        if (opening.State == TRecordState::Missing)
            opening.State = TRecordState::Unreadable;
        return std::move(opening);
    };
    // The record names the user's files: readable by its owner only, like the job list and the
    // run log (SQLite gives its journal the same mode).
    if (const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0)
        ::close(fd);
    if (sqlite3_open_v2(fresh.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return fail();
    // The DELETE journal keeps the finished record in a single file, so renaming that file moves
    // all of it. The BEGIN stays open until the COMMIT after the roots are inserted.
    const std::string setup =
        "PRAGMA journal_mode=DELETE; BEGIN; PRAGMA application_id=" + std::to_string(kApplicationId) +
        "; PRAGMA user_version=" + std::to_string(kFormatVersion) + ";" + kSchema;
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    {
        TStatement roots(db, "INSERT INTO roots(side, path, filesystem, inode) VALUES (?1, ?2, ?3, ?4)");
        for (int side = 0; side < 2; ++side) {
            const TRootIdentity& r = side == 0 ? left : right;
            sqlite3_reset(roots.s);
            sqlite3_bind_int(roots.s, 1, side);
            sqlite3_bind_blob(roots.s, 2, r.Path.data(), static_cast<int>(r.Path.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(roots.s, 3, r.FileSystem.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(roots.s, 4, static_cast<sqlite3_int64>(r.Inode));
            if (!roots.s || sqlite3_step(roots.s) != SQLITE_DONE)
                return fail();
        }
    }
    // The time_ns row must exist from the start: SetRunTime only updates, and would change nothing
    // without it. Its 0 stands for no run yet.
    if (sqlite3_exec(db, "INSERT INTO run(name, value) VALUES ('time_ns', 0); COMMIT;", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return fail();
    sqlite3_close(db);
    db = nullptr;
    // Does not replace a record that another run put in place meanwhile; that case ends here with
    // EEXIST.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        opening.Why = TextError(std::strerror(errno), path, errno);
        ::unlink(fresh.c_str());
        opening.State = opening.State == TRecordState::Missing ? TRecordState::Unreadable : opening.State;
        return opening;
    }
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return fail();
    sqlite3_busy_timeout(db, options.BusyTimeoutMs);
    // Writes go to a log beside the file and are checkpointed: a killed run loses at most the
    // transaction it was in.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    opening.Record.reset(new TRunRecord(db, path, options));
    return opening;
}

// --- reading an open record ---

TRootIdentity TRunRecord::Root(int side) const {
    return StoredRoot(db_, side).value_or(TRootIdentity{});
}

// Gives 0 both for a record that has no run time yet and for a failed query.
std::int64_t TRunRecord::RunTimeNs() const {
    std::int64_t value = 0;
    return QueryInt(db_, "SELECT value FROM run WHERE name = 'time_ns'", value) == SQLITE_OK ? value : 0;
}

std::int64_t TRunRecord::Count() const {
    std::int64_t value = 0;
    return QueryInt(db_, "SELECT count(*) FROM entries", value) == SQLITE_OK ? value : 0;
}

TRecordReader TRunRecord::Entries() const {
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("SELECT ") + kEntryColumns + " FROM entries ORDER BY path";
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    TRecordReader reader(s);
    // Tells a failed prepare apart from a record without entries, since Next returns false for
    // both.
    reader.failed_ = s == nullptr;
    return reader;
}

// Looks up this exact path, nothing below it. An absent entry and a failed query both give
// nullopt.
std::optional<TRecordEntry> TRunRecord::Find(const std::string& path) const {
    const std::string sql = std::string("SELECT ") + kEntryColumns + " FROM entries WHERE path = ?1";
    TStatement q(db_, sql.c_str());
    if (!q.s)
        return std::nullopt;
    const std::string key = KeyOf(path);
    sqlite3_bind_blob(q.s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(q.s) != SQLITE_ROW)
        return std::nullopt;
    TRecordEntry entry;
    ReadEntry(q.s, entry);
    return entry;
}

// --- writing ---

TError TRunRecord::Fail(const char* what) {
    // The message is taken before the ROLLBACK, which would replace it.
    error_ = TextError(std::string(what) + ": " + ErrorOf(db_), path_);
    // Never reset: from now on BeginIfNeeded and Commit return this first error, so no later write
    // can follow a lost one. The rollback loses the writes since the last commit; earlier batches
    // stay.
    broken_ = true;
    if (inTransaction_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    return error_;
}

TStatus TRunRecord::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(sql);
    return {};
}

TStatus TRunRecord::Step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    // Reset and cleared even after a failure, so the statement can be used again and keeps no
    // pointer to the caller's key, which was bound without a copy.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE)
        return Fail("write");
    return {};
}

TStatus TRunRecord::BeginIfNeeded() {
    if (broken_)
        return error_;
    if (inTransaction_)
        return {};
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here, within the
    // busy timeout, and not at the first write of the batch.
    if (TStatus begun = Exec("BEGIN IMMEDIATE"); !begun)
        return begun;
    inTransaction_ = true;
    batchStart_ = options_.Clock();
    return {};
}

// Called after each write, so time alone commits nothing. Were BatchTime 2 s, a batch begun at 10
// s would stay open after a write at 11 s and be committed by one at 12 s. The last batch needs
// Commit or the destructor.
TStatus TRunRecord::CommitIfDue() {
    if (options_.Clock() - batchStart_ < options_.BatchTime)
        return {};
    return Commit();
}

TStatus TRunRecord::Commit() {
    if (!inTransaction_) {
        // Without this, a commit after a failed write would report success, because Fail has
        // already closed the transaction.
        if (broken_)
            return error_;
        return {};
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail("commit");
    inTransaction_ = false;
    return {};
}

TStatus TRunRecord::SetRunTime(std::int64_t ns) {
    if (TStatus begun = BeginIfNeeded(); !begun)
        return begun;
    TStatement q(db_, "UPDATE run SET value = ?1 WHERE name = 'time_ns'");
    if (!q.s)
        return Fail("prepare");
    sqlite3_bind_int64(q.s, 1, ns);
    if (TStatus stepped = Step(q.s); !stepped)
        return stepped;
    return CommitIfDue();
}

// Adds the entry or replaces the one with the same path. Success means it is in the current batch,
// not yet committed. The statement is prepared on first use and kept for the following calls.
TStatus TRunRecord::Put(const TRecordEntry& entry) {
    if (TStatus begun = BeginIfNeeded(); !begun)
        return begun;
    if (!put_) {
        const std::string sql = std::string("INSERT OR REPLACE INTO entries(") + kEntryColumns +
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &put_, nullptr) != SQLITE_OK)
            return Fail("prepare");
    }
    // The key outlives the statement's step (Step resets it), so SQLite need not copy it.
    const std::string key = KeyOf(entry.Path);
    sqlite3_bind_blob(put_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    BindSide(put_, 2, entry.Left);
    BindSide(put_, 7, entry.Right);
    if (TStatus stepped = Step(put_); !stepped)
        return stepped;
    return CommitIfDue();
}

// Removes the entry and everything below it. For "a" that covers "a" and "a/x" but not "ab" or
// "a-b", whose next byte is neither the end nor 0. Removing a path that is not recorded succeeds.
TStatus TRunRecord::Remove(const std::string& path) {
    if (TStatus begun = BeginIfNeeded(); !begun)
        return begun;
    if (!remove_ &&
        sqlite3_prepare_v2(db_, "DELETE FROM entries WHERE path = ?1 OR (path >= ?2 AND path < ?3)", -1,
                           &remove_, nullptr) != SQLITE_OK)
        return Fail("prepare");
    // Everything below "a" has a key starting "a\0": from "a\0" up to, not including, "a\1".
    const std::string key = KeyOf(path);
    // Built with a count, because a "\0" literal would be taken as an empty C string and add
    // nothing.
    const std::string from = key + std::string(1, '\0');
    const std::string to = key + std::string(1, '\1');
    sqlite3_bind_blob(remove_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(remove_, 2, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
    sqlite3_bind_blob(remove_, 3, to.data(), static_cast<int>(to.size()), SQLITE_STATIC);
    if (TStatus stepped = Step(remove_); !stepped)
        return stepped;
    return CommitIfDue();
}

} // namespace velmora
