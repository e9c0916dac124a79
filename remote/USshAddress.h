// SPDX-License-Identifier: GPL-3.0-or-later
// TSshAddress: a folder on another machine as the user writes it, ssh://[user@]host[:port]/path.
#pragma once
#include <string>
#include <string_view>

#include "base/UResult.h"

namespace velmora {

// What makes a text or a set of parts not an address, so that a caller (the job editor) can
// say it in words of its own while the rules stay these.
enum class TSshAddressFault {
    None,
    Scheme,            // the text does not begin with ssh:// (any letter case)
    NoPath,            // no folder path after the host
    PathNotAbsolute,   // a path that does not begin with /
    PathControl,       // a control character in the path
    EmptyUser,         // nothing before the @
    TwoAts,            // more than one @ before the path
    UserChars,         // a blank, a control character, : @ / [ or ] in the user name
    UserDash,          // a user name beginning with -
    NoHost,            // no host
    HostChars,         // a host name with a character other than letters, digits, - . _
    HostDash,          // a host name beginning with -
    Ipv6NeedsBrackets, // an IPv6 address written without [ ]
    Ipv6Unclosed,      // [ without ]
    BracketsNotIpv6,   // [ ] around something other than an IPv6 address
    AfterIpv6,         // something other than :port after [...]
    Ipv6Chars,         // an IPv6 address with a character other than hex digits, : and .
    Port,              // a port that is not a number from 1 to 65535
};

// The parts of an "ssh://" address. An empty `User` and a `Port` of 0 mean "not written": the
// user's ssh config (or the defaults: the local user name, 22) decides them.
struct TSshAddress {
    std::string User;
    std::string Host; // a name, an IPv4 address or an IPv6 address (without its brackets)
    int Port = 0;
    std::string Path; // absolute on the far machine

    // Reads `text`; anything that is not a whole address of this form is refused with a line
    // saying what is wrong. The scheme is read in any letter case and written as "ssh://".
    static TResult<TSshAddress> Parse(std::string_view text);
    // Parse's rules with the fault as a value: `parts` gets what was read (all of it when the
    // fault lies in a part).
    static TSshAddressFault Read(std::string_view text, TSshAddress& parts);
    // The same rules on the parts as fields hold them (a Port of 0: none written).
    TSshAddressFault Fault() const;
    // The transport's words for a fault ("" for None), as Parse's refusals say them.
    static std::string Why(TSshAddressFault fault);
    // The address written back: Parse(ToString()) gives the same parts.
    std::string ToString() const;

    bool operator==(const TSshAddress&) const = default;
};

} // namespace velmora
