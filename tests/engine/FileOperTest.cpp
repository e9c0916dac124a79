// SPDX-License-Identifier: GPL-3.0-or-later
// TBeenTortured, the file filter: inclusion and exclusion bounds, names, wildcards and attributes.
#include "engine/UFileOper.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

// The attribute word of an ordinary file, for the cases in which attributes must play no part.
constexpr std::uint32_t kArchive = kAttrArchive;

// One row of the table: a change to a fresh job, a file described by name, time, size and
// attributes, and whether that file passes the filter.
struct FilterCase {
    const char* what;
    // A plain function pointer, so a row can hold a named function such as SizeRange or a lambda
    // that captures nothing.
    void (*setUp)(TSyncTask&);
    const char* name;
    std::int32_t time;
    std::int64_t size;
    std::uint32_t attr;
    bool kept;
};

// Joins the two halves of the filter: a file is kept when no exclusion catches it and the
// inclusion side takes it. The folder is "", as for a file directly in the root.
bool Kept(const TSyncTask& job, const FilterCase& c) {
    const TBeenTortured filter(job);
    // The two calls order their arguments differently: the exclusion takes the attributes before
    // the size, and the inclusion takes no attributes at all. All of these are integers, so a
    // mix-up would compile.
    return !filter.IsExcluded("", c.name, c.time, c.attr, c.size) &&
           filter.IsIncluded("", c.name, c.time, c.size);
}

// Shared by the five size range cases, which probe 99, 100, 150, 200 and 201.
void SizeRange(TSyncTask& j) {
    j.ExcludeFilter.FileSizeMin = 100;
    j.ExcludeFilter.FileSizeMax = 200;
}
// Shared by the three time range cases; 599 and 701 lie just outside, 650 inside.
void TimeRange(TSyncTask& j) {
    j.ExcludeFilter.FileTimeMin = 600;
    j.ExcludeFilter.FileTimeMax = 700;
}

TEST(FileFilter, DecidesFileByFile) {
    // Times here are small plain numbers, as only their order matters. Most bounds are tried at
    // the bound and one beyond it, to fix that the bound itself belongs to the range.
    const FilterCase cases[] = {
        {"no limits, no lists", [](TSyncTask&) {}, "a.txt", 100, 10, kArchive, true},
        {"include size min equal", [](TSyncTask& j) { j.IncludeFilter.FileSizeMin = 10; }, "a", 1, 10,
         kArchive, true},
        {"include size min below", [](TSyncTask& j) { j.IncludeFilter.FileSizeMin = 10; }, "a", 1, 9,
         kArchive, false},
        {"include size max equal", [](TSyncTask& j) { j.IncludeFilter.FileSizeMax = 10; }, "a", 1, 10,
         kArchive, true},
        {"include size max above", [](TSyncTask& j) { j.IncludeFilter.FileSizeMax = 10; }, "a", 1, 11,
         kArchive, false},
        {"include size min 0 is a bound", [](TSyncTask& j) { j.IncludeFilter.FileSizeMin = 0; }, "a", 1, 0,
         kArchive, true},
        {"include time min equal", [](TSyncTask& j) { j.IncludeFilter.FileTimeMin = 500; }, "a", 500, 1,
         kArchive, true},
        {"include time min earlier", [](TSyncTask& j) { j.IncludeFilter.FileTimeMin = 500; }, "a", 499, 1,
         kArchive, false},
        {"include time max later", [](TSyncTask& j) { j.IncludeFilter.FileTimeMax = 500; }, "a", 501, 1,
         kArchive, false},
        {"include list takes report.txt",
         [](TSyncTask& j) {
             // Entries are parts of the name and one match is enough: "rep" occurs in report.txt
             // although ".doc" does not.
             j.IncludeFilterr = {"rep", ".doc"};
         },
         "report.txt", 1, 1, kArchive, true},
        {"include list takes a.doc",
         [](TSyncTask& j) {
             // The second entry matches here, so the search must not end with the first one.
             j.IncludeFilterr = {"rep", ".doc"};
         },
         "a.doc", 1, 1, kArchive, true},
        {"include list drops a.txt",
         [](TSyncTask& j) {
             // Neither entry occurs in a.txt. Once the include list has entries, a file that
             // matches none of them is dropped.
             j.IncludeFilterr = {"rep", ".doc"};
         },
         "a.txt", 1, 1, kArchive, false},
        {"include list is case-sensitive", [](TSyncTask& j) { j.IncludeFilterr = {"Rep"}; }, "report.txt", 1,
         1, kArchive, false},
        {"no folder parts", [](TSyncTask& j) { j.IncludeFilterr = {"/sub/a.txt"}; }, "a.txt", 1, 1, kArchive,
         false},
        {"exclude .tmp drops x.tmp", [](TSyncTask& j) { j.ExcludeFilterr = {".tmp"}; }, "x.tmp", 1, 1,
         kArchive, false},
        {"exclude .tmp drops x.tmp.bak", [](TSyncTask& j) { j.ExcludeFilterr = {".tmp"}; }, "x.tmp.bak", 1, 1,
         kArchive, false},
        {"exclude wins over include",
         [](TSyncTask& j) {
             // Both lists match the name x, and the exclusion decides.
             j.IncludeFilterr = {"x"};
             j.ExcludeFilterr = {"x"};
         },
         "x", 1, 1, kArchive, false},
        // One exclusion bound of a pair catches what lies beyond it, the bound included.
        {"exclude size at least, equal", [](TSyncTask& j) { j.ExcludeFilter.FileSizeMin = 100; }, "a", 1, 100,
         kArchive, false},
        {"exclude size at least, below", [](TSyncTask& j) { j.ExcludeFilter.FileSizeMin = 100; }, "a", 1, 99,
         kArchive, true},
        {"exclude size not more than, equal", [](TSyncTask& j) { j.ExcludeFilter.FileSizeMax = 100; }, "a", 1,
         100, kArchive, false},
        {"exclude size not more than, above", [](TSyncTask& j) { j.ExcludeFilter.FileSizeMax = 100; }, "a", 1,
         101, kArchive, true},
        {"exclude modified after, equal", [](TSyncTask& j) { j.ExcludeFilter.FileTimeMin = 700; }, "a", 700,
         1, kArchive, false},
        {"exclude modified after, earlier", [](TSyncTask& j) { j.ExcludeFilter.FileTimeMin = 700; }, "a", 699,
         1, kArchive, true},
        {"exclude modified before, equal", [](TSyncTask& j) { j.ExcludeFilter.FileTimeMax = 700; }, "a", 700,
         1, kArchive, false},
        {"exclude modified before, later", [](TSyncTask& j) { j.ExcludeFilter.FileTimeMax = 700; }, "a", 701,
         1, kArchive, true},
        {"exclude time window catches a file outside the other bound",
         [](TSyncTask& j) {
             // No time is both at least 700 and at most 600, so this pair catches nothing and 650
             // is kept. Testing each bound by itself would not show this, as 650 is beyond neither
             // of them.
             j.ExcludeFilter.FileTimeMin = 700;
             j.ExcludeFilter.FileTimeMax = 600;
         },
         "a", 650, 1, kArchive, true},
        // With both bounds of a pair set, the pair is a range: only what lies inside both is caught.
        {"exclude size range, below", SizeRange, "a", 1, 99, kArchive, true},
        {"exclude size range, lower bound", SizeRange, "a", 1, 100, kArchive, false},
        {"exclude size range, inside", SizeRange, "a", 1, 150, kArchive, false},
        {"exclude size range, upper bound", SizeRange, "a", 1, 200, kArchive, false},
        {"exclude size range, above", SizeRange, "a", 1, 201, kArchive, true},
        {"exclude time range, earlier", TimeRange, "a", 599, 1, kArchive, true},
        {"exclude time range, inside", TimeRange, "a", 650, 1, kArchive, false},
        {"exclude time range, later", TimeRange, "a", 701, 1, kArchive, true},
        // Hidden and system options test their own bit whatever else the word carries.
        {"hidden archive file, hidden option", [](TSyncTask& j) { j.ExcludeHiddenFile = 1; }, ".a", 1, 1,
         kArchive | kAttrHidden, false},
        {"hidden file, system option only", [](TSyncTask& j) { j.ExcludeSystemFile = 1; }, ".a", 1, 1,
         kArchive | kAttrHidden, true},
        {"system file, system option", [](TSyncTask& j) { j.ExcludeSystemFile = 1; }, "a", 1, 1,
         kArchive | kAttrSystem, false},
        {"system file, hidden option only", [](TSyncTask& j) { j.ExcludeHiddenFile = 1; }, "a", 1, 1,
         kArchive | kAttrSystem, true},
        {"option value 2 is off", [](TSyncTask& j) { j.ExcludeHiddenFile = 2; }, ".a", 1, 1,
         kArchive | kAttrHidden, true},
    };
    for (const auto& c : cases) {
        // A new job for each row, so limits and lists of earlier rows cannot carry over.
        TSyncTask job;
        c.setUp(job);
        // The description is printed on failure, because the loop gives every row the same source
        // position.
        EXPECT_EQ(Kept(job, c), c.kept) << c.what;
    }
}

TEST(FileFilter, ReadsTheJobAtEveryTest) {
    TSyncTask job;
    // Built while the job has no lists. The filter refers to the job and does not keep a copy of
    // its settings, so the job must outlive it.
    const TBeenTortured filter(job);
    // An empty include list is no restriction.
    EXPECT_TRUE(filter.IsIncluded("", "a.txt", 1, 1));
    // Changed after the filter was built; the same filter must now drop a.txt.
    job.IncludeFilterr = {".doc"};
    EXPECT_FALSE(filter.IsIncluded("", "a.txt", 1, 1));
}

// A name entry with "*", "?" or "[" is a wildcard on the whole bare name, or, holding "/", on
// the path below the root; any other entry is a part of the bare name.
TEST(FileFilter, NameEntries) {
    // One expectation serves both lists: an entry that matches makes the include list take the
    // file and the exclude list catch it.
    struct Case {
        const char* entry;
        const char* folder; // below the root, with its trailing "/"
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.tmp", "", "x.tmp", true},
        {"*.tmp", "deep/er/", "x.tmp", true},
        {"*.tmp", "", "x.tmp.bak", false}, // the whole name, unlike a part
        {".tmp", "", "x.tmp.bak", true},
        {"*.TMP", "", "x.tmp", false}, // case counts
        {"*", "", ".hidden", true},    // no special rule for a leading "."
        {"?.txt", "", "a.txt", true},
        {"?.txt", "", "ab.txt", false},
        {"[ab].txt", "", "b.txt", true},
        {"[ab].txt", "", "c.txt", false},
        {"[!ab].txt", "", "c.txt", true},
        {"report*", "", "report 2024.doc", true},
        {"*.txt", "sub/", "a.txt", true}, // a name pattern ignores the folder
        // With "/": the path below the root, without a leading "/"; "*" stops at "/".
        {"sub/*.txt", "sub/", "a.txt", true},
        {"sub/*.txt", "", "a.txt", false},
        {"sub/*.txt", "sub/deeper/", "a.txt", false},
        {"sub/*.txt", "other/sub/", "a.txt", false},
        {"*/a.txt", "sub/", "a.txt", true},
        {"*/a.txt", "", "a.txt", false},
        {"*/*/a.txt", "sub/deeper/", "a.txt", true},
        {"/sub/*.txt", "sub/", "a.txt", false}, // no leading "/" on the path
        {"sub/?.txt", "sub/", "a.txt", true},
        // Without a wildcard character an entry stays a part of the bare name.
        {"sub/a.txt", "sub/", "a.txt", false},
        {"/sub/a.txt", "sub/", "a.txt", false},
        {"\\sub\\a.txt", "sub/", "a.txt", false},
        {"a.t", "", "a.txt", true},
    };
    for (const Case& c : cases) {
        // Names the entry and the full path in a failure message, since all rows share the
        // expectations below.
        SCOPED_TRACE(std::string(c.entry) + " on " + c.folder + c.name);
        TSyncTask include;
        // The first entry matches none of the files, so a match has to come from the second one.
        // It also shows that an entry which fails does not end the search.
        include.IncludeFilterr = {"nothing-like-it", c.entry};
        // No size or time limits are set, so the name entries alone decide the answer.
        EXPECT_EQ(TBeenTortured(include).IsIncluded(c.folder, c.name, 1, 1), c.matches);
        // A separate job, so that the include list above has no part in the exclusion test.
        TSyncTask exclude;
        exclude.ExcludeFilterr = {"nothing-like-it", c.entry};
        // Uses the same folder and name as the inclusion, which holds both lists to one set of
        // matching rules.
        EXPECT_EQ(TBeenTortured(exclude).IsExcluded(c.folder, c.name, 1, kArchive, 1), c.matches);
    }
}

// Packed times order as times: from 2044 on the year field reaches the top bit, and such times
// are later than today's, not earlier.
TEST(FileFilter, TimeBoundsInTimeOrder) {
    // The packed form counts seconds in steps of two, so the table's today + 2 is four seconds
    // later.
    const PackedTime today = PackDosFields(2026, 12, 17, 12, 0, 0);
    // The last packed value before 2044; together with the next one it tests the very step at
    // which the sign changes.
    const PackedTime y2043 = PackDosFields(2043, 12, 31, 23, 59, 58);
    const PackedTime y2044 = PackDosFields(2044, 1, 1, 0, 0, 0);
    const PackedTime y2080 = PackDosFields(2080, 6, 1, 12, 0, 0);
    // The last time that the packed form can hold. It is used both as bound and as file time,
    // which shows that the upper bound is inclusive.
    const PackedTime y2107 = PackDosFields(2107, 12, 31, 23, 59, 58);
    // The year is stored as years since 1980 in the top seven bits. 2044 gives 64, which sets the
    // highest bit, and in a signed 32-bit field that reads as negative; a signed comparison would
    // put 2044 before 2026.
    ASSERT_LT(y2044, 0); // the case this is about: negative as the stored field
    struct Case {
        const char* what;
        // Here -1 leaves a bound unset. It cannot be mistaken for a time, because all bits set
        // would mean month 15. Other negative values are real bounds from 2044 on, so a test for
        // "less than 0" would wrongly ignore them.
        PackedTime min;
        PackedTime max;
        PackedTime time;
        // Whether the time lies within the bounds, both ends included; an unset bound does not
        // limit its side.
        bool inside;
    };
    // The rows place today and the later years on both sides of lower bounds, upper bounds and
    // full ranges, including ranges that begin with a positive value and end with a negative one,
    // such as today to 2080.
    const Case cases[] = {
        {"today after a 2044 lower bound", y2044, -1, today, false},
        {"2080 after a 2044 lower bound", y2044, -1, y2080, true},
        {"2044 on a 2044 lower bound", y2044, -1, y2044, true},
        {"2043 before a 2044 lower bound", y2044, -1, y2043, false},
        {"today before a 2044 upper bound", -1, y2044, today, true},
        {"2080 after a 2044 upper bound", -1, y2044, y2080, false},
        {"2107 before a 2107 upper bound", -1, y2107, y2107, true},
        {"today after a today lower bound", today, -1, today + 2, true},
        {"2107 after a today lower bound", today, -1, y2107, true},
        {"2044 before a today upper bound", -1, today, y2044, false},
        {"2080 between 2044 and 2107", y2044, y2107, y2080, true},
        {"today between 2044 and 2107", y2044, y2107, today, false},
        {"2044 between today and 2080", today, y2080, y2044, true},
        {"2107 between today and 2080", today, y2080, y2107, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSyncTask job;
        // The same bounds go into both filters. The two are asked separately below, so the
        // exclusion does not hide the answer of the inclusion.
        job.IncludeFilter.FileTimeMin = c.min;
        job.IncludeFilter.FileTimeMax = c.max;
        job.ExcludeFilter.FileTimeMin = c.min;
        job.ExcludeFilter.FileTimeMax = c.max;
        const TBeenTortured filter(job);
        // Inclusion takes what lies inside the bounds, and a time outside them is refused.
        EXPECT_EQ(filter.IsIncluded("", "a", c.time, 1), c.inside);
        // The exclusion bounds catch what lies inside them.
        EXPECT_EQ(filter.IsExcluded("", "a", c.time, kArchive, 1), c.inside);
    }
}

} // namespace
} // namespace velmora
