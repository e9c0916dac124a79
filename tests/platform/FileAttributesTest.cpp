// SPDX-License-Identifier: GPL-3.0-or-later
// The attribute word built from lstat and the permissions it carries.
#include "platform/UFileAttributes.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct AttrCase {
    const char* name;
    mode_t mode;
    std::uint32_t expectedLowBits;
};

// Without a write bit a file or folder is read-only (0444, 0555), a leading dot hides it, and a
// link has none of these bits.
TEST(AttributeWord, BuildsTheWindowsBitsAndCarriesPermissions) {
    const AttrCase cases[] = {
        {"a.txt", S_IFREG | 0644, kAttrArchive},
        {"a.txt", S_IFREG | 0444, kAttrArchive | kAttrReadOnly},
        {".hidden", S_IFREG | 0600, kAttrArchive | kAttrHidden},
        {"dir", S_IFDIR | 0755, kAttrFolder},
        {".git", S_IFDIR | 0555, kAttrFolder | kAttrHidden | kAttrReadOnly},
        {"link", S_IFLNK | 0777, 0},
    };
    for (const auto& c : cases) {
        // Zeroed, so the mode is the only field that carries information.
        struct stat st {};
        st.st_mode = c.mode;
        const auto attr = AttributeWord(c.name, st);
        EXPECT_EQ(attr & 0xFFFF, c.expectedLowBits) << c.name;
        // 07777 drops the file type and keeps the permissions with setuid, setgid and sticky.
        EXPECT_EQ(PermissionsOf(attr), static_cast<int>(c.mode & 07777)) << c.name;
        EXPECT_EQ(attr & kAttrSystem, 0u) << c.name;
    }
}

TEST(AttributeWord, AbsentOrBareWordsCarryNoPermissions) {
    // -1 stands for "none", since 0 is a valid set of permissions.
    EXPECT_EQ(PermissionsOf(0xFFFFFFFFu), -1);
    EXPECT_EQ(PermissionsOf(kAttrArchive), -1);
}

} // namespace
} // namespace velmora
