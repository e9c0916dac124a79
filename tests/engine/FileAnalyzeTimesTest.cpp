// SPDX-License-Identifier: GPL-3.0-or-later
// Times outside the packed range (before 1980, after 2107) clamp to one packed value: the
// comparison then reads the real modification times, in two-second steps.
#include "engine/UFileAnalyze.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/UItemData.h"
#include "engine/UWinFile.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

TEST(CompareTimes, TimesOutsideThePackedRangeCompareByTheirRealValue) {
    const std::time_t y2020 = test::TTempTree::Local(2020, 6, 1);
    struct Case {
        const char* name;
        std::time_t left;
        std::time_t right;
        std::int32_t code;
    };
    const Case cases[] = {
        {"1970-01-01 00:00:01 and 00:00:03", 1, 3, RightNewer},
        {"the same two seconds of 1970", 0, 1, Same},
        {"1975 and 1976", test::TTempTree::Local(1976, 1, 1), test::TTempTree::Local(1975, 1, 1), LeftNewer},
        {"2150 and 2020", test::TTempTree::Local(2150, 1, 1), y2020, LeftNewer},
        {"2150 and 2151", test::TTempTree::Local(2150, 1, 1), test::TTempTree::Local(2151, 1, 1), RightNewer},
        {"1975 and 2020", test::TTempTree::Local(1975, 1, 1), y2020, RightNewer},
        {"the same time of 2200", test::TTempTree::Local(2200, 1, 1), test::TTempTree::Local(2200, 1, 1),
         Same},
        {"the same two seconds of 2020", y2020, y2020 + 1, Same},
    };
    test::TTempTree tree;
    TSyncTask job;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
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
    ASSERT_EQ(result.Children.size(), std::size(cases));
    for (const TFileAttri& row : result.Children) {
        const Case& c = cases[std::stoul(row.RowName().substr(1))];
        EXPECT_EQ(row.Code, c.code) << c.name;
    }
}

} // namespace
} // namespace velmora
