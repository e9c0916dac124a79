// SPDX-License-Identifier: GPL-3.0-or-later
// ssh:// addresses: what is read, how it is written back, and what is refused with which words.
#include <gtest/gtest.h>

#include "remote/USshAddress.h"

namespace velmora {
namespace {

struct TGoodCase {
    const char* Text;
    TSshAddress Parts;
    const char* Written = nullptr; // when ToString differs from Text
};

TEST(SshAddress, ReadsEveryFormAndWritesItBack) {
    const TGoodCase cases[] = {
        {"ssh://host/", {"", "host", 0, "/"}},
        {"ssh://nas.local/srv/data", {"", "nas.local", 0, "/srv/data"}},
        {"ssh://anna@nas.local/home/anna/Photos", {"anna", "nas.local", 0, "/home/anna/Photos"}},
        {"ssh://anna@nas:2222/a b/c", {"anna", "nas", 2222, "/a b/c"}},
        {"ssh://127.0.0.1:1/x", {"", "127.0.0.1", 1, "/x"}},
        {"ssh://h:65535/x", {"", "h", 65535, "/x"}},
        {"ssh://[::1]/x", {"", "::1", 0, "/x"}},
        {"ssh://root@[fe80::1:2]:22/x/", {"root", "fe80::1:2", 22, "/x/"}},
        {"ssh://my_host-2/x:y@z", {"", "my_host-2", 0, "/x:y@z"}},
        {"SSH://host/x", {"", "host", 0, "/x"}, "ssh://host/x"},
        {"Ssh://me@nas/x", {"me", "nas", 0, "/x"}, "ssh://me@nas/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto parsed = TSshAddress::Parse(c.Text);
        ASSERT_TRUE(parsed.Ok()) << parsed.Error().Text;
        EXPECT_EQ(*parsed, c.Parts);
        EXPECT_EQ(parsed->ToString(), c.Written ? c.Written : c.Text);
        EXPECT_EQ(parsed->Fault(), TSshAddressFault::None);
    }
}

struct TBadCase {
    const char* Text;
    const char* Why; // a piece of the refusal's text
};

TEST(SshAddress, RefusesWithWhatIsWrong) {
    const TBadCase cases[] = {
        {"", "does not begin with ssh://"},
        {"sftp://host/x", "does not begin with ssh://"},
        {"ssh:/host/x", "does not begin with ssh://"},
        {"/local/folder", "does not begin with ssh://"},
        {"ssh://host", "path after the host is missing"},
        {"ssh://host:22", "path after the host is missing"},
        {"ssh:///x", "host is missing"},
        {"ssh://anna@/x", "host is missing"},
        {"ssh://@host/x", "user name before @ is empty"},
        {"ssh://a@b@host/x", "more than one @"},
        {"ssh://an na@host/x", "user name holds a blank"},
        {"ssh://-oProxyCommand=x@host/x", "user name begins with -"},
        {"ssh://-oProxyCommand=x/x", "host holds a character"},
        {"ssh://-host/x", "host begins with -"},
        {"ssh://ho st/x", "host holds a character"},
        {"ssh://::1/x", "IPv6 address goes in [brackets]"},
        {"ssh://fe80::1:22/x", "IPv6 address goes in [brackets]"},
        {"ssh://host:0/x", "port is not a number from 1 to 65535"},
        {"ssh://host:65536/x", "port is not a number from 1 to 65535"},
        {"ssh://host:/x", "port is not a number"},
        {"ssh://host:+22/x", "port is not a number"},
        {"ssh://host:123456/x", "port is not a number"},
        {"ssh://host:22a/x", "port is not a number"},
        {"ssh://[::1/x", "lacks its closing ]"},
        {"ssh://[nas]/x", "only IPv6 addresses go in brackets"},
        {"ssh://[::1]x/x", "only :port may follow"},
        {"ssh://[::g]/x", "IPv6 address holds a character"},
        {"ssh://[::1]:0/x", "port is not a number"},
        {"ssh://host/a\nb", "control character"},
        {"ssh://me:pw@host/x", "user name holds a blank, a control character, :"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto parsed = TSshAddress::Parse(c.Text);
        ASSERT_FALSE(parsed.Ok());
        EXPECT_NE(parsed.Error().Text.find(c.Why), std::string::npos) << parsed.Error().Text;
        EXPECT_NE(parsed.Error().Text.find("ssh://[user@]host[:port]/path"), std::string::npos);
    }
}

struct TPartsCase {
    TSshAddress Parts;
    TSshAddressFault Fault;
};

// The parts as the job editor's fields hold them go through the same rules as a text.
TEST(SshAddress, ChecksPartsByTheSameRules) {
    using F = TSshAddressFault;
    const TPartsCase cases[] = {
        {{"", "nas", 0, "/x"}, F::None},
        {{"me", "fe80::1", 2222, "/"}, F::None},
        {{"", "nas", 0, ""}, F::NoPath},
        {{"", "nas", 0, "x"}, F::PathNotAbsolute},
        {{"", "nas", 0, "/a\tb"}, F::PathControl},
        {{"me:pw", "nas", 0, "/x"}, F::UserChars},
        {{"me@other", "nas", 0, "/x"}, F::UserChars},
        {{"me/x", "nas", 0, "/x"}, F::UserChars},
        {{"-oProxyCommand=x", "nas", 0, "/x"}, F::UserDash},
        {{"", "", 0, "/x"}, F::NoHost},
        {{"", "me@nas", 0, "/x"}, F::HostChars},
        {{"", "nas/x", 0, "/x"}, F::HostChars},
        {{"", "-nas", 0, "/x"}, F::HostDash},
        {{"", "[::1]", 0, "/x"}, F::Ipv6Chars},
        {{"", "nas]", 0, "/x"}, F::Ipv6NeedsBrackets},
        {{"", "nas", 70000, "/x"}, F::Port},
        {{"", "nas", -1, "/x"}, F::Port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Parts.User + " | " + c.Parts.Host + " | " + std::to_string(c.Parts.Port) + " | " +
                     c.Parts.Path);
        EXPECT_EQ(c.Parts.Fault(), c.Fault);
        EXPECT_EQ(TSshAddress::Why(c.Fault).empty(), c.Fault == F::None);
        // Parts that pass are written as a text that reads back as the same parts.
        if (c.Fault == F::None) {
            const auto again = TSshAddress::Parse(c.Parts.ToString());
            ASSERT_TRUE(again.Ok()) << again.Error().Text;
            EXPECT_EQ(*again, c.Parts);
        }
    }
}

} // namespace
} // namespace velmora
