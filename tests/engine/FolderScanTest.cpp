// The folder scan: order, details, filters, skipped names, links, times, several threads.
#include "engine/UWinFile.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "TempTree.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

using test::TempTree;

// name(/) [count] lines of a tree, depth-first, for whole-tree comparisons.
std::string Describe(const TFileAttri& node, const std::string& indent = "") {
    std::string out;
    for (const auto& c : node.Children) {
        // The full path is part of the line, so descriptions are equal only for trees scanned from
        // the same root.
        out += indent + c.Name + (c.IsFolder ? "/" : "") + " t=" + std::to_string(c.Time) +
               " s=" + std::to_string(c.Size) + " a=" + std::to_string(c.Attr) +
               " n=" + std::to_string(c.FileCount) + " p=" + c.FullPath() + "\n";
        out += Describe(c, indent + "  ");
    }
    return out;
}

// Direct children only, in the order of the scan, so comparisons check the order as well.
std::vector<std::string> Names(const TFileAttri& node) {
    std::vector<std::string> names;
    for (const auto& c : node.Children)
        names.push_back(c.Name);
    return names;
}

// The tree is returned by value, and callers still ask its nodes for FullPath, so those paths must
// not depend on the local side or on root's address in here.
TFileAttri Scan(const std::string& path, const TSyncTask& job) {
    TFileAttri root;
    TFolderSource side;
    side.DeviceType = 1;
    side.FolerAllName = path;
    ScanSide(side, root, TBeenTortured(job));
    return root;
}

// The names are left out whether they belong to a file or a folder, and a skipped folder takes its
// content along. Case matters: "__save__" is an ordinary file and counts, together with
// "keep.txt", towards the 2.
TEST(FolderScan, LeavesOutTheTagNamesAtEveryDepth) {
    TempTree t;
    t.File("a/__Save__/old.txt", "x", TempTree::kDefaultTime);
    t.File("a/__FileSync__", "x", TempTree::kDefaultTime);
    t.File("a/b/__Save__", "x", TempTree::kDefaultTime);
    t.File("a/b/__save__", "x", TempTree::kDefaultTime);
    t.File("__FileSync__/f", "x", TempTree::kDefaultTime);
    t.File("keep.txt", "x", TempTree::kDefaultTime);
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    EXPECT_EQ(Names(root), (std::vector<std::string>{"a", "keep.txt"}));
    ASSERT_EQ(Names(root.Children[0]), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Names(root.Children[0].Children[0]), (std::vector<std::string>{"__save__"}));
    EXPECT_EQ(root.FileCount, 2);
}

TEST(FolderScan, ListsInByteOrderWithFullDetails) {
    TempTree t;
    // The odd second is deliberate: packed times have two-second steps, so 5:06:07 is expected
    // back as 5:06:06 for files and folders alike.
    const std::time_t when = TempTree::Local(2021, 3, 4, 5, 6, 7);
    t.File("b.txt", "12345", when);
    t.File("B.txt", "", when);
    t.File("\xc3\xa9.txt", "x", when); // UTF-8 bytes sort after ASCII
    t.File(".hidden", "x", when);
    t.Folder("a", when);
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    // Byte order means "." (0x2E), "B" (0x42), "a" (0x61), "b" (0x62), then 0xC3. Folders are
    // sorted among the files, not ahead of them.
    ASSERT_EQ(Names(root), (std::vector<std::string>{".hidden", "B.txt", "a", "b.txt", "\xc3\xa9.txt"}));
    const TFileAttri& b = root.Children[3];
    EXPECT_EQ(b.Size, 5);
    EXPECT_EQ(b.Time, PackDosFields(2021, 3, 4, 5, 6, 6));
    // The mask limits the comparison to the low 16 bits; whatever stands above them is not checked
    // here.
    EXPECT_EQ(b.Attr & 0xFFFF, kAttrArchive);
    EXPECT_EQ(b.FullPath(), t.Root() + "/b.txt");
    EXPECT_EQ(b.IsFolder, 0);
    EXPECT_EQ(root.Children[0].Attr & kAttrHidden, kAttrHidden);
    EXPECT_EQ(root.Children[2].IsFolder, 1);
    EXPECT_EQ(root.Children[2].Size, 0);
    EXPECT_EQ(root.Children[2].Time, PackDosFields(2021, 3, 4, 5, 6, 6));
}

TEST(FolderScan, RootPathFormsGiveIdenticalTrees) {
    TempTree t;
    t.File("d/e/f.txt", "abc", TempTree::kDefaultTime);
    t.File("g.txt", "abc", TempTree::kDefaultTime);
    TSyncTask job;
    // Describe includes full paths, so a doubled slash or a blank kept from the root's spelling
    // would make the texts differ.
    const std::string expected = Describe(Scan(t.Root(), job));
    EXPECT_EQ(Describe(Scan(t.Root() + "/", job)), expected);
    EXPECT_EQ(Describe(Scan("  " + t.Root() + " \t", job), ""), expected);
}

TEST(FolderScan, FiltersFilesButNeverFolders) {
    TempTree t;
    t.File(".hid/inside.txt", "x", TempTree::kDefaultTime);
    t.File(".hid/.h", "x", TempTree::kDefaultTime);
    t.File("tmpdir/x.tmp", "x", TempTree::kDefaultTime);
    t.File("tmpdir/y.txt", "x", TempTree::kDefaultTime);
    t.File("only-excluded/z.tmp", "x", TempTree::kDefaultTime);
    TSyncTask job;
    job.ExcludeHiddenFile = 1;
    // The filter text also occurs in the folder name "tmpdir", which has to stay listed all the
    // same.
    job.ExcludeFilterr = {"tmp"};
    const TFileAttri root = Scan(t.Root(), job);
    // ".hid" stays although hidden, and "only-excluded" stays although nothing in it passes. Only
    // the files inside are filtered, which leaves "inside.txt" and "y.txt" for the total of 2.
    ASSERT_EQ(Names(root), (std::vector<std::string>{".hid", "only-excluded", "tmpdir"}));
    EXPECT_EQ(Names(root.Children[0]), (std::vector<std::string>{"inside.txt"}));
    EXPECT_TRUE(root.Children[1].Children.empty());
    EXPECT_EQ(root.Children[1].FileCount, 0);
    EXPECT_EQ(Names(root.Children[2]), (std::vector<std::string>{"y.txt"}));
    EXPECT_EQ(root.FileCount, 2);
}

TEST(FolderScan, KeepsSizesPast4GiB) {
    TempTree t;
    const std::string p = t.File("big", "", TempTree::kDefaultTime);
    // Cut to 32 bits, 5 GiB would read as 1 GiB, so a narrow field anywhere on the way is noticed.
    ASSERT_EQ(::truncate(p.c_str(), 5LL << 30), 0); // sparse: no disk space used
    TSyncTask job;
    EXPECT_EQ(Scan(t.Root(), job).Children.at(0).Size, 5LL << 30);
}

TEST(FolderScan, EmptyAndUnlistableRootsGiveEmptyTrees) {
    TempTree t;
    TSyncTask job;
    TFileAttri empty = Scan(t.Root(), job);
    EXPECT_TRUE(empty.Children.empty());
    EXPECT_EQ(empty.FileCount, 0);
    // A missing root looks just like an empty one. Callers that need the difference have to ask
    // FolderReachable.
    TFileAttri missing = Scan(t.Path("missing"), job);
    EXPECT_TRUE(missing.Children.empty());
}

TEST(FolderScan, SymbolicLinksAreEntriesNeverEntered) {
    TempTree t;
    t.File("real/a.txt", "x", TempTree::kDefaultTime);
    ASSERT_EQ(::symlink(t.Path("real").c_str(), t.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink(".", t.Path("real/loop").c_str()), 0); // would recurse forever if followed
    // The link gets a time of its own, different from its target's, so that the check below can
    // tell which of the two was read.
    t.SetTime("link", TempTree::Local(2019, 1, 1));
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    ASSERT_EQ(Names(root), (std::vector<std::string>{"link", "real"}));
    const TFileAttri& link = root.Children[0];
    EXPECT_EQ(link.IsFolder, 0);
    EXPECT_TRUE(link.Children.empty());
    EXPECT_EQ(link.Time, PackDosFields(2019, 1, 1, 12, 0, 0)); // the link's own time
    EXPECT_EQ(Names(root.Children[1]), (std::vector<std::string>{"a.txt", "loop"}));
    // Links count as files: "link", "real/a.txt" and "real/loop" make 3.
    EXPECT_EQ(root.FileCount, 3);
}

TEST(FolderScan, PackedTimesMatchTheCalendarAcrossDaylightSavingChanges) {
    const char* oldTz = std::getenv("TZ");
    // The value is copied at once, because the setenv below may invalidate the pointer returned by
    // getenv.
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    TempTree t;
    // Every 7 minutes and 13 seconds around the spring and autumn changes of 2021.
    std::vector<std::time_t> times;
    // Local is called after the time zone was switched, so the bases are midnights in Berlin. 80
    // steps of 433 seconds reach about nine and a half hours further, past the change in the
    // night. The odd step also yields odd seconds.
    for (std::time_t base : {TempTree::Local(2021, 3, 28, 0), TempTree::Local(2021, 10, 31, 0)})
        for (int i = 0; i < 80; ++i)
            times.push_back(base + i * 433);
    // Starting at 1000 gives names of equal length, "f1000" to "f1159". Byte order is then number
    // order, and Children[i] belongs to times[i].
    for (std::size_t i = 0; i < times.size(); ++i)
        t.File("f" + std::to_string(1000 + i), "", times[i]);
    TSyncTask job;
    const TFileAttri root = Scan(t.Root(), job);
    ASSERT_EQ(root.Children.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(root.Children[i].Time, PackDosTime(times[i])) << "time " << times[i];
    // The time zone applies to the whole process, so it is put back for the tests that follow. A
    // variable that was unset is removed again, not set to an empty text.
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// One-sided scans serve as the reference for the combined one. The names in "big" come from f *
// 7919 % 5000, which gives each number from 0 to 4999 once, since 7919 and 5000 share no factor.
// The files are thus created out of name order, and the sorting has real work to do.
TEST(FolderScan, BothSidesAtOnceGiveTheTreesOfOneSideAtATime) {
    TempTree t;
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 15; ++f) {
            t.File("L/d" + std::to_string(d) + "/s" + std::to_string(f % 3) + "/f" + std::to_string(f), "xx",
                   TempTree::kDefaultTime + f * 2);
            // The right side lacks files 0, 4, 8 and 12 of each folder and has no "s" level, so
            // mixing up the two results would be noticed.
            if (f % 4 != 0)
                t.File("R/d" + std::to_string(d) + "/f" + std::to_string(f), "y", TempTree::kDefaultTime);
        }
    // A folder large enough to be described in ranges on several threads.
    for (int f = 0; f < 5000; ++f)
        t.File("L/big/n" + std::to_string(f * 7919 % 5000), "", TempTree::kDefaultTime + f);
    TSyncTask job;
    // Filters are set so that excluded names have to be dropped alike in both kinds of scan.
    job.ExcludeFilterr = {"f1", "n42"};
    TFolderSource left, right;
    left.DeviceType = right.DeviceType = 1;
    left.FolerAllName = t.Path("L");
    right.FolerAllName = t.Path("R");
    TFileAttri l, r;
    ScanSides(&left, l, &right, r, TBeenTortured(job), 4);
    EXPECT_EQ(Describe(l), Describe(Scan(left.FolerAllName, job)));
    EXPECT_EQ(Describe(r), Describe(Scan(right.FolerAllName, job)));
    EXPECT_EQ(l.FileCount, Scan(left.FolerAllName, job).FileCount);
    TFileAttri none;
    TFileAttri r2;
    // A null source means that this side is not scanned: its tree stays empty, and the other side
    // must come out as before.
    ScanSides(nullptr, none, &right, r2, TBeenTortured(job), 3);
    EXPECT_TRUE(none.Children.empty());
    EXPECT_EQ(Describe(r2), Describe(r));
}

TEST(FolderScan, FolderReachableOnlyForAnExistingFolder) {
    TempTree t;
    t.File("file", "x", TempTree::kDefaultTime);
    TFolderSource side;
    side.FolerAllName = t.Root();
    EXPECT_TRUE(FolderReachable(side));
    // An existing path is not enough: a plain file is refused just like a missing or an empty
    // path.
    side.FolerAllName = t.Path("file");
    EXPECT_FALSE(FolderReachable(side));
    side.FolerAllName = t.Path("missing");
    EXPECT_FALSE(FolderReachable(side));
    side.FolerAllName = "";
    EXPECT_FALSE(FolderReachable(side));
}

} // namespace
} // namespace velmora
