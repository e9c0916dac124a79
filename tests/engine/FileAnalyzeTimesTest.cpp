// SPDX-License-Identifier: GPL-3.0-or-later
// Times outside the packed range (before 1980, after 2107) clamp to one packed value: the
// comparison then reads the real modification times, in two-second steps.
#include "engine/UFileAnalyze.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/UItemData.h"
#include "engine/UWinFile.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

struct Case {
    const char* name;
    std::time_t left;
    std::time_t right;
    std::int32_t code;
};

// Each case is a file of one name on both sides with the two times; checks the code of its row.
void ExpectCodes(const std::vector<Case>& cases) {
    test::TTempTree tree;
    TSyncTask job;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "f" + std::to_string(i);
        tree.File("L/" + name, "left", cases[i].left);
        tree.File("R/" + name, "right", cases[i].right);
    }
    TFileAttri left;
    TFileAttri right;
    TFileAttri result;
    ScanFolder(tree.Path("L"), left, TBeenTortured(job));
    ScanFolder(tree.Path("R"), right, TBeenTortured(job));
    std::atomic<bool> cancelled{false};
    TTreeComparer comparer(cancelled, nullptr);
    comparer.CompareTrees(left, right, result);
    ASSERT_EQ(result.Children.size(), cases.size());
    for (const TFileAttri& row : result.Children) {
        const Case& c = cases[std::stoul(row.RowName().substr(1))];
        EXPECT_EQ(row.Code, c.code) << c.name;
    }
}

TEST(CompareTimes, TimesOutsideThePackedRangeCompareByTheirRealValue) {
    const std::time_t y2020 = test::TTempTree::Local(2020, 6, 1);
    ExpectCodes({
        {"1970-01-01 00:00:01 and 00:00:03", 1, 3, RightNewer},
        {"the same two seconds of 1970", 0, 1, Same},
        {"1975 and 1976", test::TTempTree::Local(1976, 1, 1), test::TTempTree::Local(1975, 1, 1), LeftNewer},
        {"2150 and 2020", test::TTempTree::Local(2150, 1, 1), y2020, LeftNewer},
        {"2150 and 2151", test::TTempTree::Local(2150, 1, 1), test::TTempTree::Local(2151, 1, 1), RightNewer},
        {"1975 and 2020", test::TTempTree::Local(1975, 1, 1), y2020, RightNewer},
        {"the same time of 2200", test::TTempTree::Local(2200, 1, 1), test::TTempTree::Local(2200, 1, 1),
         Same},
        {"the same two seconds of 2020", y2020, y2020 + 1, Same},
    });
}

// From 2044 on the packed year reaches the top bit: such times are still later than today's.
TEST(CompareTimes, TimesFrom2044OnAreLaterThanToday) {
    const std::time_t today = test::TTempTree::Local(2026, 12, 17);
    ExpectCodes({
        {"2044 and today", test::TTempTree::Local(2044, 1, 1), today, LeftNewer},
        {"today and 2044", today, test::TTempTree::Local(2044, 1, 1), RightNewer},
        {"2043 and 2044", test::TTempTree::Local(2043, 12, 31), test::TTempTree::Local(2044, 1, 1),
         RightNewer},
        {"2080 and 2079", test::TTempTree::Local(2080, 1, 1), test::TTempTree::Local(2079, 1, 1), LeftNewer},
        {"2107 and today", test::TTempTree::Local(2107, 6, 1), today, LeftNewer},
        {"today and 2107", today, test::TTempTree::Local(2107, 6, 1), RightNewer},
        {"the same two seconds of 2090", test::TTempTree::Local(2090, 3, 3),
         test::TTempTree::Local(2090, 3, 3) + 1, Same},
    });
}

} // namespace
} // namespace velmora
