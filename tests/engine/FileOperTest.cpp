// SPDX-License-Identifier: GPL-3.0-or-later
// TBeenTortured, the file filter: inclusion and exclusion bounds, names and attributes.
#include "engine/UFileOper.h"

#include <gtest/gtest.h>

#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

constexpr std::uint32_t kArchive = kAttrArchive;

struct FilterCase {
    const char* what;
    void (*setUp)(TSyncTask&);
    const char* name;
    std::int32_t time;
    std::int64_t size;
    std::uint32_t attr;
    bool kept;
};

bool Kept(const TSyncTask& job, const FilterCase& c) {
    const TBeenTortured filter(job);
    return !filter.IsExcluded(c.name, c.time, c.attr, c.size) && filter.IsIncluded(c.name, c.time, c.size);
}

void SizeRange(TSyncTask& j) {
    j.ExcludeFilter.FileSizeMin = 100;
    j.ExcludeFilter.FileSizeMax = 200;
}
void TimeRange(TSyncTask& j) {
    j.ExcludeFilter.FileTimeMin = 600;
    j.ExcludeFilter.FileTimeMax = 700;
}

TEST(FileFilter, DecidesFileByFile) {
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
             j.IncludeFilterr = {"rep", ".doc"};
         },
         "report.txt", 1, 1, kArchive, true},
        {"include list takes a.doc",
         [](TSyncTask& j) {
             j.IncludeFilterr = {"rep", ".doc"};
         },
         "a.doc", 1, 1, kArchive, true},
        {"include list drops a.txt",
         [](TSyncTask& j) {
             j.IncludeFilterr = {"rep", ".doc"};
         },
         "a.txt", 1, 1, kArchive, false},
        {"include list is case-sensitive", [](TSyncTask& j) { j.IncludeFilterr = {"Rep"}; }, "report.txt", 1,
         1, kArchive, false},
        {"no wildcards", [](TSyncTask& j) { j.IncludeFilterr = {"*.txt"}; }, "a.txt", 1, 1, kArchive, false},
        {"no folder parts", [](TSyncTask& j) { j.IncludeFilterr = {"/sub/a.txt"}; }, "a.txt", 1, 1, kArchive,
         false},
        {"exclude .tmp drops x.tmp", [](TSyncTask& j) { j.ExcludeFilterr = {".tmp"}; }, "x.tmp", 1, 1,
         kArchive, false},
        {"exclude .tmp drops x.tmp.bak", [](TSyncTask& j) { j.ExcludeFilterr = {".tmp"}; }, "x.tmp.bak", 1, 1,
         kArchive, false},
        {"exclude wins over include",
         [](TSyncTask& j) {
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
        TSyncTask job;
        c.setUp(job);
        EXPECT_EQ(Kept(job, c), c.kept) << c.what;
    }
}

TEST(FileFilter, ReadsTheJobAtEveryTest) {
    TSyncTask job;
    const TBeenTortured filter(job);
    EXPECT_TRUE(filter.IsIncluded("a.txt", 1, 1));
    job.IncludeFilterr = {".doc"};
    EXPECT_FALSE(filter.IsIncluded("a.txt", 1, 1));
}

} // namespace
} // namespace velmora
