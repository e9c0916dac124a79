// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the last run: what it keeps, what it refuses to use, and what a killed run leaves.
#include "engine/URunRecord.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/UWinFile.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;

// The name of the file system is fixed, so two roots made here can differ in path and inode alone.
// Tests that need another file system make the identity with RootIdentityOf and their own namer.
TRootIdentity Root(const std::string& path, std::uint64_t inode = 7) {
    return {path, "uuid:test", inode};
}

TSideState File(std::int64_t size, std::int64_t mtime, std::uint64_t inode, std::int64_t ctime = 5) {
    return {TEntryKind::File, size, mtime, inode, ctime};
}

// Both sides get the same size but a different mtime, inode and ctime, so a record that swapped or
// merged the sides would fail an equality check. The inodes follow from the size: size 10 gives
// 110 on the left and 210 on the right. The mtimes use the last nanosecond digits, so rounding to
// a coarser unit would show too.
TRecordEntry Entry(const std::string& path, std::int64_t size = 10) {
    return {path, File(size, 1'600'000'000'123'456'789, 100 + static_cast<std::uint64_t>(size)),
            File(size, 1'600'000'000'000'000'001, 200 + static_cast<std::uint64_t>(size), 9)};
}

// Collects the entries in the order the reader yields them. The order is left as it is, because
// several tests compare it with tree order.
std::vector<TRecordEntry> ReadAll(const TRunRecord& record) {
    std::vector<TRecordEntry> all;
    auto reader = record.Entries();
    TRecordEntry e;
    while (reader.Next(e))
        all.push_back(e);
    // A false from Next ends the loop, so Failed is asked afterwards to tell a real end from a
    // read error that would pass for a short record.
    EXPECT_FALSE(reader.Failed());
    return all;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are written
    // out and the file closed before the caller opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Holds the paths and roots for one test, but no open record. Tests close a record by ending a
// block or resetting it and then call Open again, so that what they read comes from the file.
class RunRecordTest : public ::testing::Test {
protected:
    TTempTree dir_{"record"};
    // Needs dir_ to be constructed already, so it must stay declared after it.
    std::string path_ = dir_.Path("pair.db");
    TRootIdentity left_ = Root("/data/left", 11);
    TRootIdentity right_ = Root("/media/usb/right", 12);

    TRecordOpening Open(TRecordOptions options = {}) {
        return TRunRecord::Open(path_, left_, right_, options);
    }

    // A record on disk with these entries, closed.
    void Make(const std::vector<TRecordEntry>& entries) {
        // Nothing here calls Commit. The entries reach the file when the opening goes out of
        // scope, and the tests rely on that when they reopen the record.
        auto opening = Open();
        // A failed assertion leaves just this helper, not the test that called it. That return is
        // also why the helper has to be void.
        ASSERT_TRUE(opening.Record);
        for (const auto& e : entries)
            ASSERT_TRUE(opening.Record->Put(e));
    }
};

TEST_F(RunRecordTest, KeepsEveryFieldAndYieldsTheEntriesInTreeOrder) {
    // The paths are chosen for their bytes. '-' (0x2d) sorts before '/' (0x2f), so a plain string
    // sort would put "a-b" ahead of "a/x" and split the folder "a" from its contents. A control
    // byte, bytes that are not valid UTF-8 and a trailing space must come back unchanged.
    std::vector<TRecordEntry> entries = {Entry("a-b"),      Entry("a/x", 3),  Entry("a", 0),
                                         Entry("ab"),       Entry("a/x/y/z"), Entry("\x01q"),
                                         Entry("\xff\xfe"), Entry("b c/ d ")};
    // Entry makes files, so the one folder in the set, "a", has its kind set by hand on both
    // sides.
    entries[2].Left.Kind = entries[2].Right.Kind = TEntryKind::Folder;
    entries[7].Left.Inode = ~std::uint64_t{0}; // the top bit survives the signed column
    entries[7].Left.MtimeNs = -1'000'000'001;  // before 1970
    {
        auto opening = Open();
        // A missing file still yields a record to write into. Missing means that there is nothing
        // from an earlier run to compare with, which is why Trusted is false.
        ASSERT_EQ(opening.State, TRecordState::Missing);
        ASSERT_TRUE(opening.Record);
        EXPECT_FALSE(opening.Trusted());
        EXPECT_NE(RecordNotUsedLine(opening).find("No record of the last run"), std::string::npos);
        ASSERT_TRUE(opening.Record->SetRunTime(1'700'000'000'000'000'000));
        for (const auto& e : entries)
            ASSERT_TRUE(opening.Record->Put(e));
    }
    // The block above has closed the first opening, so these values are read from the file and not
    // from the object that wrote them.
    auto opening = Open();
    ASSERT_EQ(opening.State, TRecordState::Usable) << RecordNotUsedLine(opening);
    EXPECT_TRUE(opening.Trusted());
    EXPECT_EQ(RecordNotUsedLine(opening), "");
    const TRunRecord& record = *opening.Record;
    EXPECT_EQ(record.Root(0), left_);
    EXPECT_EQ(record.Root(1), right_);
    EXPECT_EQ(record.RunTimeNs(), 1'700'000'000'000'000'000);
    EXPECT_EQ(record.Count(), 8);

    // The expected order comes from PathBeforeInTree itself, so equality alone shows that the
    // record and the function agree. The fixed positions checked below pin down the order they
    // agree on.
    auto expected = entries;
    std::sort(expected.begin(), expected.end(),
              [](const TRecordEntry& a, const TRecordEntry& b) { return PathBeforeInTree(a.Path, b.Path); });
    EXPECT_EQ(ReadAll(record), expected);
    EXPECT_EQ(expected[0].Path, "\x01q");
    EXPECT_EQ(expected[1].Path, "a");
    EXPECT_EQ(expected[2].Path, "a/x"); // a folder's contents come before its next sibling
    EXPECT_EQ(expected[4].Path, "a-b");

    ASSERT_TRUE(record.Find("b c/ d "));
    EXPECT_EQ(*record.Find("b c/ d "), entries[7]);
    // "b c" occurs just as the first part of a stored path. Find matches whole paths and makes up
    // no entry for a parent folder.
    EXPECT_FALSE(record.Find("b c"));
}

TEST_F(RunRecordTest, RemovingAFolderDropsEverythingBelowItAndNothingElse) {
    // "a-b" and "ab" begin with the same letter as the removed folder but are not below it, and
    // "b/a" has the same last name in another folder. A removal by bare string prefix would take
    // the first two as well.
    Make({Entry("a"), Entry("a/x"), Entry("a/x/y"), Entry("a-b"), Entry("ab"), Entry("b/a")});
    {
        auto opening = Open();
        ASSERT_TRUE(opening.Trusted());
        ASSERT_TRUE(opening.Record->Remove("a"));
        ASSERT_TRUE(opening.Record->Put(Entry("b/a", 99))); // a replaced entry, not a second one
    }
    auto opening = Open();
    std::vector<std::string> paths;
    for (const auto& e : ReadAll(*opening.Record))
        paths.push_back(e.Path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a-b", "ab", "b/a"}));
    // Size 99 in place of the default 10 shows that the second Put replaced the values, while the
    // path list above shows that it added no second entry.
    EXPECT_EQ(opening.Record->Find("b/a")->Left.Size, 99);
}

// Seek moves forward through the entries in tree order, passes those before the wanted path to the
// callback and returns the entry or null. Paths must therefore be sought in that same order.
TEST_F(RunRecordTest, ACursorFindsTheEntriesOfRowsVisitedInTreeOrderAndHandsOnTheRest) {
    Make({Entry("a"), Entry("a/x"), Entry("a/y", 4), Entry("a-b"), Entry("b"), Entry("c/d")});
    auto opening = Open();
    TRecordCursor cursor(opening.Record->Entries());
    std::vector<std::string> passed;
    const TRecordCursor::TPassed note = [&passed](const TRecordEntry& e) { passed.push_back(e.Path); };

    ASSERT_TRUE(cursor.Seek("a", note));
    const TRecordEntry* y = cursor.Seek("a/y", note); // "a/x" has no row
    ASSERT_TRUE(y);
    EXPECT_EQ(*y, Entry("a/y", 4));
    // The next entry is "a-b", which sorts after "a/z". The cursor must stop in front of it
    // without reporting it, so the passed list still holds "a/x" alone.
    EXPECT_FALSE(cursor.Seek("a/z", note)); // a row with no entry
    EXPECT_EQ(passed, std::vector<std::string>{"a/x"});
    ASSERT_TRUE(cursor.Seek("b", note));
    // A miss again: "c/d" lies beyond "bb" and stays unread by the callback until Finish hands it
    // on.
    EXPECT_FALSE(cursor.Seek("bb", note));
    EXPECT_EQ(passed, (std::vector<std::string>{"a/x", "a-b"}));
    cursor.Finish(note);
    EXPECT_EQ(passed, (std::vector<std::string>{"a/x", "a-b", "c/d"}));
    EXPECT_FALSE(cursor.Failed());
}

// Entries beyond the cursor's read-ahead: every one is found or handed on once, in order, and a
// cursor left half way stops its reader.
TEST_F(RunRecordTest, ACursorReadsAheadAcrossManyBatchesAndStopsWhenLeft) {
    // Three batches more than the cursor's kBatches make the reader go on after the first ones are
    // used up, and the extra 17 entries are there to leave a last batch that is not full.
    const std::size_t count = TRecordCursor::kBatchSize * (TRecordCursor::kBatches + 3) + 17;
    std::vector<TRecordEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        char name[16];
        // Zero padding makes the order of the names equal to the order of the numbers: "f0000002"
        // comes before "f0000010", which "f2" and "f10" would not.
        std::snprintf(name, sizeof name, "f%07zu", i);
        // Sizes run from 0 to 49 and start again, so neighbouring entries differ and an entry
        // returned from the wrong position fails the comparison.
        entries.push_back(Entry(name, static_cast<std::int64_t>(i % 50)));
    }
    Make(entries);
    auto opening = Open();
    {
        TRecordCursor cursor(opening.Record->Entries());
        std::size_t found = 0;
        std::vector<std::string> passed;
        const TRecordCursor::TPassed note = [&passed](const TRecordEntry& e) { passed.push_back(e.Path); };
        // Every third entry is sought, so the two between must go to the callback. Indexes 0, 3
        // and 6 are found, while 1, 2, 4 and 5 are passed.
        for (std::size_t i = 0; i < count; i += 3) {
            const TRecordEntry* e = cursor.Seek(entries[i].Path, note);
            ASSERT_TRUE(e) << entries[i].Path;
            EXPECT_EQ(*e, entries[i]);
            ++found;
        }
        // Hands on what follows the last path sought; without it the total below could fall short
        // of count.
        cursor.Finish(note);
        EXPECT_EQ(found + passed.size(), count);
        // p moves on just for the indexes that were not sought, so index 1 is matched with
        // passed[0], 2 with passed[1] and 4 with passed[2]. This checks order and duplicates,
        // which the total alone would not.
        for (std::size_t i = 0, p = 0; i < count; ++i) {
            if (i % 3 != 0) {
                ASSERT_EQ(passed[p++], entries[i].Path);
            }
        }
        EXPECT_FALSE(cursor.Failed());
    }
    TRecordCursor left(opening.Record->Entries());
    // Entry 0 is passed over on the way to entry 1, so this also requires that an empty callback
    // is accepted.
    EXPECT_TRUE(left.Seek(entries[1].Path, nullptr)); // the destructor must not wait for the rest
}

// The cursor meets the rows of a real scan in the order the record yields them.
TEST_F(RunRecordTest, TheRecordIsReadInTheOrderOfAScannedTree) {
    TTempTree tree("scan");
    for (const char* path :
         {"a/x", "a/y/z", "a-b", "a b", "ab", "A", "\x01odd", "\xc3\xa9t\xc3\xa9/f", "z/a/b/c", "a.txt"})
        tree.File(path, "x");
    tree.Folder("empty");
    TFileAttri root;
    TFolderSource side;
    side.DeviceType = 1;
    side.FolerAllName = tree.Root();
    TSyncTask job;
    ScanSide(side, root, TBeenTortured(job));
    std::vector<std::string> scanned;
    // A std::function and not a plain lambda, because the body calls itself by name. It lists a
    // folder before its children and joins the names into paths relative to the root.
    std::function<void(const TFileAttri&, const std::string&)> walk = [&](const TFileAttri& node,
                                                                          const std::string& prefix) {
        for (const auto& c : node.Children) {
            scanned.push_back(prefix + c.Name);
            walk(c, prefix + c.Name + "/");
        }
    };
    walk(root, "");
    // The ten files bring six folders with them: "a", "a/y", the accented one, "z", "z/a" and
    // "z/a/b". With "empty" that makes 17.
    ASSERT_EQ(scanned.size(), 17u);
    EXPECT_TRUE(std::is_sorted(scanned.begin(), scanned.end(), PathBeforeInTree));

    // The entries are put in reverse, so a record that merely gave them back in the order of
    // insertion would fail.
    std::vector<TRecordEntry> entries;
    for (auto it = scanned.rbegin(); it != scanned.rend(); ++it)
        entries.push_back(Entry(*it));
    Make(entries);
    std::vector<std::string> read;
    // ReadAll returns a vector of its own, which the loop keeps alive, so it does not matter that
    // the opening made in this expression is a temporary.
    for (const auto& e : ReadAll(*Open().Record))
        read.push_back(e.Path);
    EXPECT_EQ(read, scanned);
}

// A record that cannot be trusted is moved aside with its bytes intact and a new one is started.
TEST_F(RunRecordTest, ADamagedRecordIsMovedAsideNeverRebuiltOver) {
    // Three thousand entries in thirty folders make a file of many pages. Cutting it in half then
    // leaves the start of the database intact and loses pages further on.
    std::vector<TRecordEntry> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(Entry("folder " + std::to_string(i % 30) + "/file " + std::to_string(i), i));
    struct TCase {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    // The cases fail at different depths. SQLite's header is 100 bytes, so a cut at 60 falls
    // inside it. SQLite takes an empty file for a new database and opens the foreign one without
    // complaint, so those two have to be recognised by the record's own checks.
    const std::vector<TCase> cases = {
        {"truncated",
         [](const std::string& p) {
             ASSERT_EQ(::truncate(p.c_str(), std::filesystem::file_size(p) / 2), 0);
         }},
        {"cut in its header", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 60), 0); }},
        {"garbage", [](const std::string& p) { WriteBytes(p, std::string(8192, '\x5a')); }},
        {"empty", [](const std::string& p) { WriteBytes(p, ""); }},
        {"another program's database",
         [](const std::string& p) {
             std::filesystem::remove(p);
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves a fresh, usable record at this path. It has to go, or Make
        // would add to it.
        std::filesystem::remove(path_);
        Make(many);
        c.damage(path_);
        // Read after the damage and before Open, so the comparison below shows whether opening
        // changed even one byte of the file before moving it.
        const std::string bytes = ReadBytes(path_);

        auto opening = Open();
        EXPECT_EQ(opening.State, TRecordState::Damaged) << opening.Why.Message();
        EXPECT_FALSE(opening.Trusted());
        ASSERT_FALSE(opening.SetAsidePath.empty());
        EXPECT_EQ(ReadBytes(opening.SetAsidePath), bytes);
        const std::string line = RecordNotUsedLine(opening);
        EXPECT_NE(line.find("damaged"), std::string::npos) << line;
        EXPECT_NE(line.find(opening.SetAsidePath), std::string::npos) << line;
        ASSERT_TRUE(opening.Record); // a new record, empty, for this run to write
        EXPECT_EQ(opening.Record->Count(), 0);
        opening.Record.reset();
        // The replacement was closed with no entries in it. Reopening must find it usable and not
        // take an empty record for a damaged one.
        EXPECT_EQ(Open().State, TRecordState::Usable);
        std::filesystem::remove(opening.SetAsidePath);
    }
}

// Sets two files aside from the same path with the same reason, one straight after the other, so
// that their names would clash if nothing kept them apart. SetAside works on the files as they
// are, and here they are not even databases.
TEST_F(RunRecordTest, ARecordSetAsideNeverReplacesAnEarlierOne) {
    WriteBytes(path_, "first");
    WriteBytes(path_ + "-wal", "first log");
    const TResult<std::string> firstAside = TRunRecord::SetAside(path_, "damaged");
    WriteBytes(path_, "second");
    const TResult<std::string> secondAside = TRunRecord::SetAside(path_, "damaged");
    ASSERT_TRUE(firstAside) << firstAside.Error().Message();
    ASSERT_TRUE(secondAside) << secondAside.Error().Message();
    const std::string& first = *firstAside;
    const std::string& second = *secondAside;
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadBytes(first), "first");
    EXPECT_EQ(ReadBytes(first + "-wal"), "first log"); // the log goes with its file
    EXPECT_EQ(ReadBytes(second), "second");
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
}

TEST_F(RunRecordTest, ARecordAnotherConnectionIsWritingIsNeitherUsedNorTouched) {
    Make({Entry("a")});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, and the uncommitted DELETE gives the
    // transaction something that must not show up later.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM entries;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    TRecordOptions quick;
    // Open waits for the lock up to this limit, so a short one keeps the test quick.
    quick.BusyTimeoutMs = 20;
    {
        auto opening = Open(quick);
        EXPECT_EQ(opening.State, TRecordState::InUse);
        // Unlike a damaged record, one in use gives no record to write into and is not moved,
        // since the other connection still works on the file.
        EXPECT_FALSE(opening.Record);
        EXPECT_TRUE(opening.SetAsidePath.empty());
        EXPECT_NE(RecordNotUsedLine(opening).find("in use"), std::string::npos);
    }
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    auto opening = Open(quick);
    ASSERT_EQ(opening.State, TRecordState::Usable);
    // The rollback brought the deleted entry back. A count of 0 would mean that the file had been
    // replaced or the open transaction had leaked.
    EXPECT_EQ(opening.Record->Count(), 1);
}

// A write that fails names its step and the record, and the record is written no further: a later
// write gives the same error even once the cause is gone, so that no run leaves a record with a hole.
TEST_F(RunRecordTest, AFailedWriteIsReportedAndEndsTheWriting) {
    Make({Entry("a")});
    TRecordOptions quick;
    quick.BusyTimeoutMs = 20;
    // Opened before the other connection takes the lock, so that the opening succeeds and the
    // first write is what fails.
    auto opening = Open(quick);
    ASSERT_EQ(opening.State, TRecordState::Usable);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const TStatus put = opening.Record->Put(Entry("b"));
    ASSERT_FALSE(put);
    EXPECT_EQ(put.Error().Path, path_);
    // rfind with position 0 tests for a prefix. The failing step is the start of the batch, which
    // Put has to open before it can write the entry.
    EXPECT_EQ(put.Error().Message().rfind("BEGIN IMMEDIATE: ", 0), 0u) << put.Error().Message();
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // The lock is gone by now, so this would succeed if it were tried. The same message shows that
    // the first error was kept and given again.
    const TStatus again = opening.Record->Remove("a");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.Error().Message(), put.Error().Message());
    EXPECT_FALSE(opening.Record->Commit());
    opening.Record.reset();
    // Neither the Put of "b" nor the Remove of "a" reached the file. The error belongs to the
    // closed object, so a new opening works.
    EXPECT_EQ(Open(quick).Record->Count(), 1);
}

TEST_F(RunRecordTest, ARecordOfAnotherFormatIsLeftAsItIs) {
    Make({Entry("a")});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Taken after the format number is changed and that connection closed, so any later difference
    // comes from Open.
    const std::string bytes = ReadBytes(path_);

    auto opening = Open();
    EXPECT_EQ(opening.State, TRecordState::OtherVersion);
    EXPECT_FALSE(opening.Record);
    EXPECT_NE(RecordNotUsedLine(opening).find("another version"), std::string::npos);
    EXPECT_NE(RecordNotUsedLine(opening).find("format 2"), std::string::npos);
    EXPECT_EQ(ReadBytes(path_), bytes);
}

TEST_F(RunRecordTest, ARootReplacedByAnEmptyFolderMakesTheRecordUnused) {
    TTempTree roots("roots");
    const std::string left = roots.Folder("left");
    const std::string right = roots.Folder("right");
    // With the same name for every device, the inode is what tells the old folder from the new one
    // at the same path.
    const TFileSystemNamer namer = [](dev_t) { return std::string("uuid:fixed"); };
    {
        auto opening = TRunRecord::Open(path_, *RootIdentityOf(left, namer), *RootIdentityOf(right, namer));
        ASSERT_TRUE(opening.Record);
        ASSERT_TRUE(opening.Record->Put(Entry("x")));
    }
    EXPECT_EQ(TRunRecord::Open(path_, *RootIdentityOf(left, namer), *RootIdentityOf(right, namer)).State,
              TRecordState::Usable);

    // The drive is gone: what is left at the path is another, empty folder.
    std::filesystem::rename(right, roots.Path("old right"));
    // The old folder was renamed and not deleted, so its inode is still taken and the new folder
    // cannot be given the same number.
    roots.Folder("right");
    auto opening = TRunRecord::Open(path_, *RootIdentityOf(left, namer), *RootIdentityOf(right, namer));
    EXPECT_EQ(opening.State, TRecordState::OtherRoots);
    EXPECT_FALSE(opening.Trusted());
    EXPECT_NE(RecordNotUsedLine(opening).find("not those of the last run"), std::string::npos);
    ASSERT_FALSE(opening.SetAsidePath.empty());
    ASSERT_TRUE(opening.Record);
    EXPECT_EQ(opening.Record->Count(), 0);
    // The replacement record carries the identity of the new folder, so the next opening with
    // these roots would match it.
    EXPECT_EQ(opening.Record->Root(1), *RootIdentityOf(right, namer));

    // The same folder on another file system (another drive mounted there) counts alike.
    opening.Record.reset();
    // Path and inode are unchanged this time. The other name alone must be enough to refuse the
    // record.
    const TFileSystemNamer other = [](dev_t) { return std::string("uuid:other"); };
    EXPECT_EQ(TRunRecord::Open(path_, *RootIdentityOf(left, namer), *RootIdentityOf(right, other)).State,
              TRecordState::OtherRoots);
}

TEST(RootIdentityTest, AFileSystemIsNamedByItsUuidLinkElseByItsDevice) {
    TTempTree links("uuid");
    // The folder has no links yet, so the name falls back to the major and minor device numbers.
    EXPECT_EQ(FileSystemNameOf(makedev(8, 17), links.Root()), "dev:8:17");
    // Any block device on this machine stands in for a disk.
    std::string device;
    if (DIR* dev = ::opendir("/dev")) {
        while (const dirent* e = ::readdir(dev)) {
            struct stat st {};
            const std::string p = std::string("/dev/") + e->d_name;
            if (::stat(p.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
                device = p;
                break;
            }
        }
        ::closedir(dev);
    }
    // Containers often have no block devices in /dev, and there the link part cannot be tried.
    if (device.empty())
        GTEST_SKIP() << "no block device to link to";
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    ASSERT_EQ(::symlink(device.c_str(), links.Path("1234-ABCD").c_str()), 0);
    // st_rdev is the number of the device that the node stands for. st_dev would be the file
    // system on which the node itself lies, and the link would not match it.
    EXPECT_EQ(FileSystemNameOf(st.st_rdev, links.Root()), "uuid:1234-ABCD");
    EXPECT_EQ(RootIdentityOf(links.Path("1234-ABCD")).Errno(), ENOTDIR); // not a folder
    EXPECT_EQ(RootIdentityOf(links.Path("none")).Errno(), ENOENT);
}

// Entries written are committed about once a second; what a killed run had committed stays, and
// the record stays usable.
TEST_F(RunRecordTest, AKilledRunLeavesTheCommittedEntriesAndAUsableRecord) {
    Make({Entry("kept")});
    // The fixture's record is closed at this point. A SQLite connection must not be carried across
    // a fork, so the child opens its own.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child moves this clock by hand, so the commit after a second depends on no real
        // waiting. The option's lambda holds it by reference and sees each change.
        auto now = std::chrono::steady_clock::time_point{};
        TRecordOptions options;
        options.Clock = [&now] { return now; };
        auto opening = TRunRecord::Open(path_, left_, right_, options);
        // The child gathers its results in a bool, because a gtest failure recorded there would
        // not reach the parent. The exit code carries it instead.
        bool ok = opening.Trusted();
        ok = ok && opening.Record->Put(Entry("one")) && opening.Record->Remove("kept");
        now += std::chrono::milliseconds(1100);
        ok = ok && opening.Record->Put(Entry("two")); // a second has passed: these three commit
        // The clock stands still after the commit, so "three" and the new size of "one" stay in an
        // open batch when the process is killed.
        ok = ok && opening.Record->Put(Entry("three")) && opening.Record->Put(Entry("one", 55));
        // _exit skips destructors, so a failing child neither commits its batch nor deletes the
        // temporary folder that the parent still needs.
        if (!ok)
            ::_exit(3);
        ::kill(::getpid(), SIGKILL); // in the middle of the next batch
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal proves that the child got through its writes. Exit code 3 would mean that
    // one of them failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);

    auto opening = Open();
    ASSERT_EQ(opening.State, TRecordState::Usable) << RecordNotUsedLine(opening);
    std::vector<std::string> paths;
    for (const auto& e : ReadAll(*opening.Record))
        paths.push_back(e.Path);
    // "kept" is gone because its removal was in the committed batch, and "three" is missing
    // because it was not.
    EXPECT_EQ(paths, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(opening.Record->Find("one")->Left.Size, 10); // not the uncommitted 55
}

TEST_F(RunRecordTest, AnAbandonedBatchIsRolledBackAndTheRecordWrittenOn) {
    Make({Entry("a")});
    {
        auto opening = Open();
        ASSERT_TRUE(opening.Record->Put(Entry("b")));
        // Another connection sees only what was committed.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // Starts at -1, so a query that fails cannot be taken for a count of zero.
        std::int64_t count = -1;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM entries", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW)
            count = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        // Just "a" is visible, because "b" is still in the open batch of the first connection.
        EXPECT_EQ(count, 1);
        ASSERT_TRUE(opening.Record->Commit());
    }
    EXPECT_EQ(Open().Record->Count(), 2);
}

TEST(PairRecordTest, APairsRecordLivesInTheRunFilesFolderMadeOwnerOnly) {
    TTempTree tree("pair");
    const std::string left = tree.Folder("left");
    const std::string right = tree.Folder("right");
    // The test does not create this folder. OpenPairRecord has to make it, and its mode is checked
    // below.
    const std::string folder = tree.Path("state/Velmora/");
    {
        auto opening = OpenPairRecord(folder, left, right);
        ASSERT_EQ(opening.State, TRecordState::Missing) << opening.Why.Message();
        ASSERT_TRUE(opening.Record);
        EXPECT_EQ(opening.Record->Path(), RunRecordPath(folder, left, right));
        EXPECT_EQ(opening.Record->Root(0), *RootIdentityOf(left));
        ASSERT_TRUE(opening.Record->Put(Entry("a")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The record itself too: a portable copy keeps it in the program's folder.
    ASSERT_EQ(::stat(RunRecordPath(folder, left, right).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto again = OpenPairRecord(folder, left, right);
    EXPECT_EQ(again.State, TRecordState::Usable);
    EXPECT_EQ(again.Record->Count(), 1);
    // Left and right swapped are another pair.
    EXPECT_EQ(OpenPairRecord(folder, right, left).State, TRecordState::Missing);

    // The right root does not exist, so it has no identity to compare or store. No record is
    // opened for it, and the line for the user names the path at fault.
    auto gone = OpenPairRecord(folder, left, tree.Path("nowhere"));
    EXPECT_EQ(gone.State, TRecordState::Unreadable);
    EXPECT_FALSE(gone.Record);
    EXPECT_NE(RecordNotUsedLine(gone).find("nowhere"), std::string::npos);
}

// The name depends on the order of the two roots, so a swapped pair gets a file of its own and the
// sides in a record cannot be mixed up.
TEST_F(RunRecordTest, TheRecordPathIsTheStemOfThePairInTheRunFilesFolder) {
    const std::string a = RunRecordPath("/state/Velmora/", "/l", "/r");
    EXPECT_EQ(a.rfind("/state/Velmora/pair-", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 3), ".db");
    EXPECT_NE(a, RunRecordPath("/state/Velmora/", "/r", "/l"));
}

} // namespace
} // namespace velmora
