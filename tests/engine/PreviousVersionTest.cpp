// SPDX-License-Identifier: GPL-3.0-or-later
// The previous version's place, the swap that restores it, and a row read again from its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/UPreviousVersion.h"
#include "platform/UDosTime.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

// A file that cannot be opened reads as an empty string, just as an empty file does. The tests
// compare with non-empty text, so a missing file still fails them.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PreviousVersionPath, LiesUnderTheRootsSaveFolder) {
    struct Case {
        const char* root;
        const char* path;
        std::optional<std::string> expected;
    };
    // Spaces around the root and a slash at its end must not change the result. The match has to
    // end at a folder boundary: "/data" begins the text of "/database/a.txt" but is not its
    // parent. The root itself and an empty root give no place.
    const Case cases[] = {
        {"/data", "/data/a.txt", "/data/__Save__/a.txt"},
        {"/data/", "/data/sub/a.txt", "/data/__Save__/sub/a.txt"},
        {" /data ", "/data/a.txt", "/data/__Save__/a.txt"},
        {"/data", "/database/a.txt", std::nullopt},
        {"/data", "/data", std::nullopt},
        {"", "/a.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        const TResult<std::string> saved = PreviousVersionPath(c.root, c.path);
        EXPECT_EQ(saved.Ok(), c.expected.has_value()) << c.root << " " << c.path;
        // Both sides must hold a value before they are dereferenced; a mismatch has already been
        // reported by the check above.
        if (saved && c.expected) {
            EXPECT_EQ(*saved, *c.expected) << c.root << " " << c.path;
        }
    }
}

using TSwap = TStatus (*)(const TAt&, const TAt&);

// The fixture has the name of the function it tests and hides it inside the unnamed namespace. The
// list of values below therefore needs the velmora:: prefix to reach the function.
class SwapWithPreviousVersion : public ::testing::TestWithParam<TSwap> {};

INSTANTIATE_TEST_SUITE_P(OneStepAndByMoves, SwapWithPreviousVersion,
                         ::testing::Values(&velmora::SwapWithPreviousVersion,
                                           &SwapWithPreviousVersionByMoves));

TEST_P(SwapWithPreviousVersion, TheVersionsChangePlacesAndADotPFileIsLeftAlone) {
    test::TTempTree tree;
    const std::string current = tree.File("a.txt", "current", 1300000000);
    const std::string saved = tree.File("__Save__/a.txt", "saved", 1200000000);
    // A swap that took this name for its temporary step would overwrite the file.
    const std::string dotP = tree.File("a.txt.p", "someone's file", 1100000000);
    ASSERT_TRUE(GetParam()(current, saved));
    EXPECT_EQ(Read(current), "saved");
    EXPECT_EQ(Read(saved), "current");
    EXPECT_EQ(Read(dotP), "someone's file");
    // The iterator does not descend, so __Save__ counts as one entry whatever it holds.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tree.Root()))
        ++entries;
    EXPECT_EQ(entries, 3u); // a.txt, a.txt.p, __Save__: no temporary name left behind
}

TEST_P(SwapWithPreviousVersion, AMissingSavedVersionChangesNothing) {
    test::TTempTree tree;
    const std::string current = tree.File("a.txt", "current", 1300000000);
    // The folder exists without the file, so the failure comes from the missing version and not
    // from a missing folder.
    std::filesystem::create_directories(tree.Path("__Save__"));
    EXPECT_FALSE(GetParam()(current, tree.Path("__Save__/a.txt")));
    EXPECT_EQ(Read(current), "current");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tree.Root()))
        ++entries;
    EXPECT_EQ(entries, 2u); // a.txt and __Save__: the rollback left no temporary name
}

TEST(RestorePreviousVersion, SwapsWithTheFileOrTakesThePlaceOfAFileThatIsGone) {
    test::TTempTree tree;
    const std::string current = tree.File("a.txt", "current", 1300000000);
    const std::string saved = tree.File("__Save__/a.txt", "saved", 1200000000);
    ASSERT_TRUE(RestorePreviousVersion(current, saved));
    EXPECT_EQ(Read(current), "saved");
    EXPECT_EQ(Read(saved), "current");

    std::filesystem::remove(current);
    // The saved place holds "current" since the first restore, so that text comes back and nothing
    // is left to save.
    ASSERT_TRUE(RestorePreviousVersion(current, saved));
    EXPECT_EQ(Read(current), "current");
    EXPECT_FALSE(std::filesystem::exists(saved));

    // Nothing saved: nothing changes.
    EXPECT_FALSE(RestorePreviousVersion(current, saved));
    EXPECT_EQ(Read(current), "current");
}

TEST(RefreshRowFromFiles, ReadsBothSidesAndTurnsTheActionOff) {
    test::TTempTree tree;
    TItemData row;
    // Both the code and the direction start out wrong for these files, so the checks fail if the
    // refresh leaves either as it was.
    row.Code = Same;
    row.LeftPath = tree.File("l/a.txt", "left, newer", 1300000000);
    row.RightPath = tree.File("r/a.txt", "right", 1200000000);
    row.Direction = RightToLeft;
    RefreshRowFromFiles(row);
    EXPECT_EQ(row.Code, LeftNewer);
    // "left, newer" is 11 bytes long.
    EXPECT_EQ(row.LeftSize, 11);
    EXPECT_EQ(row.LeftTime, PackDosTime(1300000000));
    EXPECT_EQ(row.RightTime, PackDosTime(1200000000));
    EXPECT_EQ(row.Direction, NoCopy);
    EXPECT_EQ(row.DirectionImage, ImgDontMove);

    // A side whose file is gone must lose its path, size and time as well, or the row would go on
    // describing the old file.
    std::filesystem::remove(row.LeftPath);
    RefreshRowFromFiles(row);
    EXPECT_EQ(row.Code, RightOnly);
    EXPECT_TRUE(row.LeftPath.empty());
    EXPECT_EQ(row.LeftSize, 0);
    EXPECT_EQ(row.LeftTime, 0);
    EXPECT_EQ(row.Direction, NoCopy);
}

} // namespace
} // namespace velmora
