// SPDX-License-Identifier: GPL-3.0-or-later
// The folder scan: order, details, filters, skipped names, links, times, several threads.
#include "engine/UWinFile.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/UFolderLister.h"
#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;

// name(/) [count] lines of a tree, depth-first, for whole-tree comparisons.
std::string Describe(const TFileAttri& node, const std::string& indent = "") {
    std::string out;
    for (const auto& c : node.Children) {
        out += indent + c.Name + (c.IsFolder ? "/" : "") + " t=" + std::to_string(c.Time) +
               " s=" + std::to_string(c.Size) + " a=" + std::to_string(c.Attr) +
               " n=" + std::to_string(c.FileCount) + " p=" + c.FullPath() + "\n";
        // The children's lines follow their folder's own line with two more spaces, so trees that
        // hold the same names at different depths give different texts. The passed node gets no
        // line itself: a root's own count has to be compared separately.
        out += Describe(c, indent + "  ");
    }
    return out;
}

// Takes the direct children in the order the scan left them, so comparing the result checks the
// sort order as well as the names.
std::vector<std::string> Names(const TFileAttri& node) {
    std::vector<std::string> names;
    for (const auto& c : node.Children)
        names.push_back(c.Name);
    return names;
}

TFileAttri Scan(const std::string& path, const TSyncTask& job) {
    TFileAttri root;
    TFolderSource side;
    side.DeviceType = 1;
    side.FolerAllName = path;
    ScanSide(side, root, TBeenTortured(job));
    return root;
}

// Each tag name is tried both as a file and as a folder, and a skipped folder takes its contents
// with it. The match is case-sensitive: "__save__" is an ordinary file and stays.
TEST(FolderScan, LeavesOutTheTagNamesAtEveryDepth) {
    TTempTree t;
    t.File("a/__Save__/old.txt", "x", TTempTree::kDefaultTime);
    t.File("a/__FileSync__", "x", TTempTree::kDefaultTime);
    t.File("a/b/__Save__", "x", TTempTree::kDefaultTime);
    t.File("a/b/__save__", "x", TTempTree::kDefaultTime);
    t.File("__FileSync__/f", "x", TTempTree::kDefaultTime);
    t.File("keep.txt", "x", TTempTree::kDefaultTime);
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    EXPECT_EQ(Names(root), (std::vector<std::string>{"a", "keep.txt"}));
    ASSERT_EQ(Names(root.Children[0]), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Names(root.Children[0].Children[0]), (std::vector<std::string>{"__save__"}));
    // The root's count covers all depths: keep.txt and a/b/__save__ make 2, while folders and
    // skipped entries add nothing.
    EXPECT_EQ(root.FileCount, 2);
}

TEST(FolderScan, ListsInByteOrderWithFullDetails) {
    TTempTree t;
    const std::time_t when = TTempTree::Local(2021, 3, 4, 5, 6, 7);
    t.File("b.txt", "12345", when);
    t.File("B.txt", "", when);
    t.File("\xc3\xa9.txt", "x", when); // UTF-8 bytes sort after ASCII
    t.File(".hidden", "x", when);
    t.Folder("a", when);
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    // Names compare as bytes, not by locale or ignoring case: "." is 0x2E, "B" 0x42, "a" 0x61, "b"
    // 0x62, and the accented name starts with 0xC3. The indexes used below depend on this order,
    // hence the ASSERT.
    ASSERT_EQ(Names(root), (std::vector<std::string>{".hidden", "B.txt", "a", "b.txt", "\xc3\xa9.txt"}));
    const TFileAttri& b = root.Children[3];
    EXPECT_EQ(b.Size, 5);
    // DOS times store seconds in steps of two, so the 7 seconds given to the file come back as 6.
    EXPECT_EQ(b.Time, PackDosFields(2021, 3, 4, 5, 6, 6));
    // Compares the low 16 bits alone, so bits set above them do not fail the test.
    EXPECT_EQ(b.Attr & 0xFFFF, kAttrArchive);
    EXPECT_EQ(b.FullPath(), t.Root() + "/b.txt");
    EXPECT_EQ(b.IsFolder, 0);
    EXPECT_EQ(root.Children[0].Attr & kAttrHidden, kAttrHidden);
    EXPECT_EQ(root.Children[2].IsFolder, 1);
    EXPECT_EQ(root.Children[2].Size, 0);
    EXPECT_EQ(root.Children[2].Time, PackDosFields(2021, 3, 4, 5, 6, 6));
}

// Describe prints full paths too, so a trailing separator or surrounding blanks must leave no
// trace in the paths of the tree, not just list the same files.
TEST(FolderScan, RootPathFormsGiveIdenticalTrees) {
    TTempTree t;
    t.File("d/e/f.txt", "abc", TTempTree::kDefaultTime);
    t.File("g.txt", "abc", TTempTree::kDefaultTime);
    TSyncTask job;
    const std::string expected = Describe(Scan(t.Root(), job));
    EXPECT_EQ(Describe(Scan(t.Root() + "/", job)), expected);
    EXPECT_EQ(Describe(Scan("  " + t.Root() + " \t", job), ""), expected);
}

TEST(FolderScan, FiltersFilesButNeverFolders) {
    TTempTree t;
    t.File(".hid/inside.txt", "x", TTempTree::kDefaultTime);
    t.File(".hid/.h", "x", TTempTree::kDefaultTime);
    t.File("tmpdir/x.tmp", "x", TTempTree::kDefaultTime);
    t.File("tmpdir/y.txt", "x", TTempTree::kDefaultTime);
    t.File("only-excluded/z.tmp", "x", TTempTree::kDefaultTime);
    TSyncTask job;
    job.ExcludeHiddenFile = 1;
    // An entry without wildcards is matched against the extension here: x.tmp goes, while the
    // folder tmpdir stays.
    job.ExcludeFilterr = {"tmp"};
    const TFileAttri root = Scan(t.Root(), job);
    ASSERT_EQ(Names(root), (std::vector<std::string>{".hid", "only-excluded", "tmpdir"}));
    EXPECT_EQ(Names(root.Children[0]), (std::vector<std::string>{"inside.txt"}));
    // A folder whose files are all filtered out is still listed, with no children and a count of
    // 0.
    EXPECT_TRUE(root.Children[1].Children.empty());
    EXPECT_EQ(root.Children[1].FileCount, 0);
    EXPECT_EQ(Names(root.Children[2]), (std::vector<std::string>{"y.txt"}));
    EXPECT_EQ(root.FileCount, 2);
}

// Wildcard entries with "/" read the file's path below the root, whatever form the root's path
// takes and whichever scan (one thread, or the pool describing a large folder in ranges) lists it.
TEST(FolderScan, PathPatternsReadThePathBelowTheRoot) {
    TTempTree t;
    t.File("S/a.txt", "x", TTempTree::kDefaultTime);
    t.File("S/x.tmp", "x", TTempTree::kDefaultTime);
    t.File("S/sub/a.txt", "x", TTempTree::kDefaultTime);
    t.File("S/sub/b.log", "x", TTempTree::kDefaultTime);
    t.File("S/sub/deeper/a.txt", "x", TTempTree::kDefaultTime);
    t.File("S/sub/deeper/x.tmp", "x", TTempTree::kDefaultTime);
    for (int f = 0; f < 2100; ++f)
        t.File("S/big/n" + std::to_string(f), "", TTempTree::kDefaultTime);
    TSyncTask job;
    job.ExcludeFilterr = {"sub/*.txt", "*.tmp", "big/n*5"};
    const TFileAttri root = Scan(t.Path("S"), job);
    ASSERT_EQ(Names(root), (std::vector<std::string>{"a.txt", "big", "sub"}));
    // "*" may match nothing, so n5 goes as well as n15 up to n2095: one number in ten of 0 to
    // 2099, which is 210, leaving 1890.
    EXPECT_EQ(root.Children[1].Children.size(), 2100u - 210u);
    const TFileAttri& sub = root.Children[2];
    ASSERT_EQ(Names(sub), (std::vector<std::string>{"b.log", "deeper"}));
    EXPECT_EQ(Names(sub.Children[1]), (std::vector<std::string>{"a.txt"}));

    const std::string expected = Describe(root);
    EXPECT_EQ(Describe(Scan(" " + t.Path("S") + "/", job)), expected);
    TFolderSource side;
    side.DeviceType = 1;
    side.FolerAllName = t.Path("S") + "/";
    TFileAttri pooled;
    TFileAttri none;
    // A null side is not scanned; its tree argument must still be supplied.
    ScanSides(&side, pooled, nullptr, none, TBeenTortured(job), 4);
    EXPECT_EQ(Describe(pooled), expected);
}

TEST(FolderScan, KeepsSizesPast4GiB) {
    TTempTree t;
    const std::string p = t.File("big", "", TTempTree::kDefaultTime);
    // Extends the empty file to 5368709120 bytes. A size cut to 32 bits would read 1073741824
    // instead. The LL is needed because 5 << 30 does not fit an int.
    ASSERT_EQ(::truncate(p.c_str(), 5LL << 30), 0); // sparse: no disk space used
    TSyncTask job;
    EXPECT_EQ(Scan(t.Root(), job).Children.at(0).Size, 5LL << 30);
}

TEST(FolderScan, EmptyAndUnlistableRootsGiveEmptyTrees) {
    TTempTree t;
    TSyncTask job;
    TFileAttri empty = Scan(t.Root(), job);
    EXPECT_TRUE(empty.Children.empty());
    EXPECT_EQ(empty.FileCount, 0);
    // A root that cannot be listed gives the same empty tree as an empty folder, so a caller
    // cannot tell the two apart by the tree.
    TFileAttri missing = Scan(t.Path("missing"), job);
    EXPECT_TRUE(missing.Children.empty());
}

TEST(FolderScan, SymbolicLinksAreEntriesNeverEntered) {
    TTempTree t;
    t.File("real/a.txt", "x", TTempTree::kDefaultTime);
    ASSERT_EQ(::symlink(t.Path("real").c_str(), t.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink(".", t.Path("real/loop").c_str()), 0); // would recurse forever if followed
    t.SetTime("link", TTempTree::Local(2019, 1, 1));
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    ASSERT_EQ(Names(root), (std::vector<std::string>{"link", "real"}));
    const TFileAttri& link = root.Children[0];
    EXPECT_EQ(link.IsFolder, 0);
    EXPECT_TRUE(link.Children.empty());
    // Local was called without an hour, and the expected value shows that this means noon.
    EXPECT_EQ(link.Time, PackDosFields(2019, 1, 1, 12, 0, 0)); // the link's own time
    EXPECT_EQ(Names(root.Children[1]), (std::vector<std::string>{"a.txt", "loop"}));
    // Links count as files, also those that point to folders: link, real/a.txt and real/loop make
    // 3.
    EXPECT_EQ(root.FileCount, 3);
}

TEST(FolderScan, PackedTimesMatchTheCalendarAcrossDaylightSavingChanges) {
    const char* oldTz = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    TTempTree t;
    // Every 7 minutes and 13 seconds around the spring and autumn changes of 2021.
    std::vector<std::time_t> times;
    // Local reads the zone, so it has to run after tzset. From midnight, 80 steps of 433 seconds
    // reach about nine and a half hours, well past the changes in the early morning.
    for (std::time_t base : {TTempTree::Local(2021, 3, 28, 0), TTempTree::Local(2021, 10, 31, 0)})
        for (int i = 0; i < 80; ++i)
            times.push_back(base + i * 433);
    // Starting at 1000 gives all numbers four digits, so byte order equals creation order and
    // Children[i] belongs to times[i]. With plain numbers, f10 would sort before f2.
    for (std::size_t i = 0; i < times.size(); ++i)
        t.File("f" + std::to_string(1000 + i), "", times[i]);
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    ASSERT_EQ(root.Children.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(root.Children[i].Time, PackDosTime(times[i])) << "time " << times[i];
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Sets TZ for the life of the guard.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        saved_ = had_ ? old : "";
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Also runs when a failed ASSERT leaves the test early, so the zone does not leak into later
    // tests. tzset makes the C library reread the variable.
    ~ZoneGuard() {
        if (had_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    // Tells whether TZ existed at all, so that the destructor removes the variable if there was
    // none to restore.
    bool had_ = false;
    std::string saved_;
};

TEST(FolderScan, PackedTimeCacheIsExactWhereTheOffsetChangesOffTheQuarterHour) {
    // Zones that changed their offset at a minute past the hour (00:01 local, or 16:01 UTC).
    struct Zone {
        const char* name;
        int from, to; // years, inclusive
    };
    const Zone zones[] = {
        {"America/Goose_Bay", 1987, 2011}, {"Asia/Gaza", 2010, 2011}, {"Antarctica/Casey", 2020, 2022}};
    for (const auto& zone : zones) {
        ZoneGuard tz(zone.name);
        std::tm first{};
        first.tm_year = zone.from - 1900;
        first.tm_mday = 1;
        std::tm last = first;
        // The end is 1 January after the last year and is itself excluded: 2010 to 2011 walks up
        // to, but not including, the start of 2012 UTC. tm_year counts from 1900.
        last.tm_year = zone.to + 1 - 1900;
        // The changes of offset, found hour by hour.
        std::vector<std::time_t> changes;
        long previous = 0;
        for (std::time_t t = ::timegm(&first); t < ::timegm(&last); t += 3600) {
            std::tm tm{};
            ASSERT_NE(::localtime_r(&t, &tm), nullptr);
            // The first hour has no predecessor; without this check, a zone with a nonzero offset
            // would report a change there. A recorded time is the first whole UTC hour at or after
            // the real change: one at 16:01 is recorded as 17:00.
            if (t != ::timegm(&first) && tm.tm_gmtoff != previous)
                changes.push_back(t);
            previous = tm.tm_gmtoff;
        }
        // An unknown zone name typically behaves like UTC, which has no changes, and the loops
        // below would then pass without testing anything.
        ASSERT_FALSE(changes.empty()) << zone.name << ": no time zone data";
        int offQuarter = 0;
        for (std::time_t change : changes) {
            // Every 20 seconds from two hours before to an hour after, forwards and backwards,
            // so that a conversion made on one side of the change is offered the other side.
            std::vector<std::time_t> stamps;
            for (std::time_t t = change - 2 * 3600; t <= change + 3600; t += 20)
                stamps.push_back(t);
            for (bool backwards : {false, true}) {
                // One cache serves a whole pass so that earlier results can be reused, and each
                // direction starts with a fresh one so that the forward pass cannot prepare the
                // backward one.
                TPackedTimeCache cache;
                for (std::size_t i = 0; i < stamps.size(); ++i) {
                    const std::time_t t = backwards ? stamps[stamps.size() - 1 - i] : stamps[i];
                    ASSERT_EQ(cache.Pack(t), PackDosTime(t)) << zone.name << " at " << t;
                }
            }
            std::tm tm{};
            // The real change lies within the hour before the recorded one, so stepping by minutes
            // finds the first minute with the new offset. A clock going from 00:01 to 01:01 shows
            // minute 1 there, which is off the quarter hour.
            for (std::time_t t = change - 3600; t <= change; t += 60) {
                ::localtime_r(&t, &tm);
                std::tm before{};
                const std::time_t b = t - 60;
                ::localtime_r(&b, &before);
                if (tm.tm_gmtoff != before.tm_gmtoff && tm.tm_min % 15 != 0)
                    ++offQuarter;
            }
        }
        EXPECT_GT(offQuarter, 0) << zone.name << ": the data holds no change off the quarter hour";
    }
}

TEST(FolderScan, BothSidesAtOnceGiveTheTreesOfOneSideAtATime) {
    TTempTree t;
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 15; ++f) {
            // Times are two seconds apart because DOS times cannot tell closer ones apart; a time
            // given to the wrong file would therefore show in the comparison.
            t.File("L/d" + std::to_string(d) + "/s" + std::to_string(f % 3) + "/f" + std::to_string(f), "xx",
                   TTempTree::kDefaultTime + f * 2);
            // Leaves out f0, f4, f8 and f12, so the right side has 11 files per folder and a
            // different layout, and entries mixed up between the sides would show.
            if (f % 4 != 0)
                t.File("R/d" + std::to_string(d) + "/f" + std::to_string(f), "y", TTempTree::kDefaultTime);
        }
    // A folder large enough to be described in ranges on several threads.
    for (int f = 0; f < 5000; ++f)
        t.File("L/big/n" + std::to_string(f * 7919 % 5000), "", TTempTree::kDefaultTime + f);
    TSyncTask job;
    job.ExcludeFilterr = {"f1", "n42"};
    TFolderSource left, right;
    left.DeviceType = right.DeviceType = 1;
    left.FolerAllName = t.Path("L");
    right.FolerAllName = t.Path("R");
    TFileAttri l, r;
    ScanSides(&left, l, &right, r, TBeenTortured(job), 4);
    EXPECT_EQ(Describe(l), Describe(Scan(left.FolerAllName, job)));
    EXPECT_EQ(Describe(r), Describe(Scan(right.FolerAllName, job)));
    // Describe leaves out the root's own count, so it is compared here.
    EXPECT_EQ(l.FileCount, Scan(left.FolerAllName, job).FileCount);
    TFileAttri none;
    TFileAttri r2;
    ScanSides(nullptr, none, &right, r2, TBeenTortured(job), 3);
    EXPECT_TRUE(none.Children.empty());
    EXPECT_EQ(Describe(r2), Describe(r));
}

TEST(FolderScan, FolderReachableOnlyForTheExistingFolderTheScanLists) {
    TTempTree t;
    t.File("file", "x", TTempTree::kDefaultTime);
    t.Folder("d");
    t.Folder("e "); // only the untrimmed name exists: the scan would list "e"
    const struct {
        std::string path;
        bool reachable;
    } cases[] = {
        {t.Root(), true},      {t.Path("file"), false},         {t.Path("missing"), false}, {"", false},
        {"  \t", false},       {" " + t.Path("d") + " ", true}, // the scan trims the blanks and finds "d"
        {t.Path("e "), false},
    };
    for (const auto& c : cases) {
        TFolderSource side;
        side.FolerAllName = c.path;
        // The brackets make leading and trailing blanks of the path visible in a failure message.
        EXPECT_EQ(FolderReachable(side), c.reachable) << "[" << c.path << "]";
    }
}

} // namespace
} // namespace velmora
