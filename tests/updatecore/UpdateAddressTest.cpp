// SPDX-License-Identifier: GPL-3.0-or-later
// Which update folder addresses are accepted: https, or plain http to the loopback only.
#include <gtest/gtest.h>

#include "tests/updatecore/UpdateFolder.h"
#include "updatecore/UUpdateAddress.h"

using namespace velmora;
using namespace velmora::update;

using velmora::test::kFolder;

TEST(UpdateAddress, OnlyHttpsOrPlainHttpToLoopbackIsAccepted) {
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://updates.example.org/update/Velmora/", true},
        {"http://127.0.0.1:4321/update/Velmora/", true},
        {"http://127.0.0.1/u/", true},
        {"http://example.org/update/Velmora/", false},
        {"http://127.0.0.1.evil.org/u/", false},
        {"http://127.0.0.1@evil.org/u/", false},
        {"https://updates.example.org/update/Velmora", false},
        {"ftp://127.0.0.1/u/", false},
        {"https:///u/", false},
        {"http://127.0.0.1:/u/", false},
        {"https://a b/u/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedFolderAddress(c.address), c.accepted) << c.address;
    EXPECT_EQ(UpdateFolderAddress(std::nullopt), kBuiltInUpdateFolderAddress);
    // An unacceptable override is not an error: the built-in address is used instead.
    EXPECT_EQ(UpdateFolderAddress(std::string("http://evil.org/u/")), kBuiltInUpdateFolderAddress);
    EXPECT_EQ(UpdateFolderAddress(kFolder), kFolder);
    // The built-in address has to pass the same check as an override, or the fallback itself would
    // be unusable.
    EXPECT_TRUE(IsAcceptedFolderAddress(kBuiltInUpdateFolderAddress));
}
