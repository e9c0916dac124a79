// The folder check of a job's two paths and its messages.
#include "engine/UFolderCheck.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FolderCheck, GivesTheWindowsThreeComplaintsInOrder) {
    struct Case {
        const char* left;
        const char* right;
        TFolderCheck expected;
    };
    const Case cases[] = {
        {"/a", "/b", FoldersOk},        {"/a", "/a", FoldersSame},
        {"/a", "/a/b", FoldersNested},  {"/a/b", "/a", FoldersNested},
        {"/a", "/ab", FoldersOk}, // same parent: siblings, not nested
        {"/a", "", FoldersEmpty},       {"  ", "/a", FoldersEmpty},
        {"/a", "\t\r\n", FoldersEmpty}, // blanks and control characters, as the scan trims
        {"", "", FoldersEmpty},         // empty wins over same
        {"/A", "/a", FoldersOk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFolders(c.left, c.right), c.expected) << c.left << " | " << c.right;
    EXPECT_STREQ(FolderCheckMessage(FoldersSame), "Left and right folders are the same");
    EXPECT_STREQ(FolderCheckMessage(FoldersNested), "Cannot Analyze nested folders.");
    EXPECT_STREQ(FolderCheckMessage(FoldersEmpty), "Folders is empty.");
    EXPECT_STREQ(UnreachableMessage(1), "Cann't connect the left folder!");
    EXPECT_STREQ(UnreachableMessage(2), "Cann't connect the right folder!");
}

} // namespace
} // namespace velmora
