// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's connection over SSH against the tests' own sshd: the test, the folder list, the
// host-key question, a cancel.
#include <gtest/gtest.h>

#include <atomic>

#include "editor/USshRemoteFolders.h"
#include "tests/common/SshServer.h"

namespace velmora {
namespace {

using test::TSshServer;
using test::TSshServerTest;

class SshRemoteFoldersTest : public TSshServerTest {
protected:
    TRemoteRequest Request(const std::string& path) const {
        TRemoteRequest request;
        request.Address = TSshAddressText{TSshServer::User(), "127.0.0.1", Server->Port(), path};
        return request;
    }
    void TrustHost() const { TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine()); }
    TSshRemoteFolders Folders() const { return TSshRemoteFolders(Server->ClientFolder()); }
};

TEST_F(SshRemoteFoldersTest, TestsTheFolderAndListsItsFolders) {
    TrustHost();
    auto& tree = Server->Tree();
    tree.Folder("far/b");
    // Created after "b" on purpose: the expected {"a", "b"} below then shows a sorted list, not
    // creation order.
    tree.Folder("far/a");
    tree.File("far/file.txt", "not a folder");
    TSshRemoteFolders folders = Folders();
    EXPECT_TRUE(folders.TestConnection(Request(tree.Path("far"))));
    const TStatus missing = folders.TestConnection(Request(tree.Path("nowhere")));
    // ASSERT, not EXPECT, because the next line reads Error(), which needs a failed status.
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.Error().Message().find("is not there"), std::string::npos) << missing.Error().Message();
    const TStatus file = folders.TestConnection(Request(tree.Path("far/file.txt")));
    ASSERT_FALSE(file);
    EXPECT_NE(file.Error().Message().find("is not a folder"), std::string::npos) << file.Error().Message();
    const auto listed = folders.ListFolders(Request("/"), tree.Path("far"));
    ASSERT_TRUE(listed) << listed.Error().Message();
    EXPECT_EQ(*listed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SshRemoteFoldersTest, AnUnknownHostKeyIsAskedAboutWithTheHostAsTyped) {
    TSshRemoteFolders folders = Folders();
    // The refusal comes first: a refused key must not be remembered, or the second pass would find
    // it known and ask nothing.
    for (const bool answer : {false, true}) {
        TRemoteRequest request = Request("/");
        std::vector<std::pair<std::string, std::string>> asked; // host, fingerprint
        request.AskHostKey = [&](const std::string& host, const std::string& fingerprint) {
            asked.emplace_back(host, fingerprint);
            return answer;
        };
        EXPECT_EQ(folders.TestConnection(request).Ok(), answer);
        ASSERT_EQ(asked.size(), 1u) << answer;
        EXPECT_EQ(asked[0].first, "127.0.0.1:" + std::to_string(Server->Port()));
        EXPECT_EQ(asked[0].second, Server->HostKeyFingerprint());
    }
    // Accepted once, known since: no more questions.
    TRemoteRequest again = Request("/");
    again.AskHostKey = [](const std::string&, const std::string&) -> bool {
        throw std::logic_error("asked again");
    };
    EXPECT_TRUE(folders.TestConnection(again));
}

TEST_F(SshRemoteFoldersTest, ACancelledCallEndsWithAnError) {
    TrustHost();
    // Set before either call starts, so the outcome does not depend on timing.
    std::atomic<bool> cancelled{true};
    TRemoteRequest request = Request("/");
    request.Cancelled = &cancelled;
    EXPECT_FALSE(Folders().TestConnection(request));
    EXPECT_FALSE(Folders().ListFolders(request, "/"));
}

} // namespace
} // namespace velmora
