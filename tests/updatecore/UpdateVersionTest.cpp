// SPDX-License-Identifier: GPL-3.0-or-later
// Version strings compared part by part, as numbers where they are numbers.
#include <gtest/gtest.h>

#include "updatecore/UUpdateVersion.h"

using namespace velmora;
using namespace velmora::update;

TEST(UpdateVersion, PartsCompareAsNumbersAndTextOnlyWhereTheyAreNotNumbers) {
    const struct {
        const char* remote;
        const char* installed;
        // Expected answer for remote over installed. An empty remote is not newer than anything
        // listed, and the 20-digit part is too large for 64 bits but must still beat 9.
        bool newer;
    } cases[] = {
        {"3.1.126", "3.1.125", true},
        {"3.1.125", "3.1.125", false},
        {"3.1.100", "3.1.99", true},
        {"3.1.99", "3.1.125", false},
        {"3.2", "3.1.125", true},
        {"3.1", "3.1.0", false},
        {"3.1.0.1", "3.1", true},
        {"10.0", "9.9", true},
        {"3.1.125b", "3.1.125a", true},
        {"3.1.beta", "3.1.alpha", true},
        {"", "3.1.125", false},
        {"", "", false},
        {"3.1.125", "", true},
        {"3.01", "3.1", false},
        {"99999999999999999999.1", "9.1", true},
        // A pre-release comes before its release and after the releases before it.
        {"3.2.0", "3.2.0-rc1", true},
        {"3.2.0-rc1", "3.2.0", false},
        {"3.2-rc1", "3.2.0", false},
        {"3.2.0-rc1", "3.1.9", true},
        {"3.1.9", "3.2.0-rc1", false},
        {"3.2.1-rc1", "3.2.0", true},
        {"3.2.0-rc2", "3.2.0-rc1", true},
        {"3.2.0-rc1", "3.2.0-rc1", false},
        {"3.2.0-rc.10", "3.2.0-rc.9", true},
        {"3.2.0-beta", "3.2.0-alpha", true},
        {"3.2.0-alpha", "3.2.0-beta", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(c.remote, c.installed), c.newer) << c.remote << " vs " << c.installed;
}
