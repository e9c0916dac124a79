// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing ssh:// addresses.
#include "remote/USshAddress.h"

#include <algorithm>

namespace velmora {
namespace {

// Must stay in lower case: HasScheme folds only the text it is given. Read cuts off exactly this
// length, and ToString writes it back.
constexpr std::string_view kScheme = "ssh://";

// The unsigned parameter makes UTF-8 bytes compare as 0x80 and up, so they are not taken for
// control characters.
bool IsControlOrBlank(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

bool IsNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Checks the character set alone, not the grouping; a zone suffix such as %eth0 fails on its %.
bool IsIpv6Char(unsigned char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// A scheme is read in any letter case, as URLs are.
bool HasScheme(std::string_view text) {
    if (text.size() < kScheme.size())
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != kScheme[i])
            return false;
    }
    return true;
}

// Digits only, 1 to 65535; 0 when not.
int PortOf(std::string_view text) {
    // Five digits at most keep the sum below 100000, so the int cannot overflow. "00022" gives 22,
    // while "000022" gives 0.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    int port = 0;
    for (char c : text)
        port = port * 10 + (c - '0');
    return port <= 65535 ? port : 0;
}

} // namespace

TSshAddressFault TSshAddress::Read(std::string_view text, TSshAddress& parts) {
    using F = TSshAddressFault;
    // Nothing from an earlier use survives a refusal. `text` must not view a string inside
    // `parts`, since this empties it.
    parts = {};
    if (!HasScheme(text))
        return F::Scheme;
    const std::string_view rest = text.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return F::NoPath;
    std::string_view authority = rest.substr(0, slash);
    parts.Path = std::string(rest.substr(slash));

    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
        parts.User = std::string(authority.substr(0, at));
        // An empty User means "not written", so a bare @ has to be refused here; Fault could not
        // tell the two apart.
        if (parts.User.empty())
            return F::EmptyUser;
        authority = authority.substr(at + 1);
        if (authority.find('@') != std::string_view::npos)
            return F::TwoAts;
    }

    std::string_view portText;
    // Tells "box:" (a port announced but empty, refused) from "box" (no port, left at 0).
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return F::Ipv6Unclosed;
        parts.Host = std::string(authority.substr(1, close - 1));
        // The brackets are already stripped, so without this check "[box]" would pass as the plain
        // name "box".
        if (parts.Host.find(':') == std::string::npos)
            return F::BracketsNotIpv6;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return F::AfterIpv6;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        // With two colons and no brackets, the port cannot be told from the address's last group.
        if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos)
            return F::Ipv6NeedsBrackets;
        parts.Host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    if (hasPort) {
        parts.Port = PortOf(portText);
        if (parts.Port == 0)
            return F::Port;
    }
    return parts.Fault();
}

// Reports one fault only, in the order path, user, host, port. Each front() relies on the
// emptiness check before it.
TSshAddressFault TSshAddress::Fault() const {
    using F = TSshAddressFault;
    if (Path.empty())
        return F::NoPath;
    if (Path.front() != '/')
        return F::PathNotAbsolute;
    // Unlike in the user name, a space is allowed here.
    for (unsigned char c : Path)
        if (c < 0x20 || c == 0x7f)
            return F::PathControl;
    // A user name or host beginning with - would read as an option to a command that gets it.
    for (unsigned char c : User)
        if (IsControlOrBlank(c) || c == ':' || c == '@' || c == '/' || c == '[' || c == ']')
            return F::UserChars;
    if (!User.empty() && User.front() == '-')
        return F::UserDash;
    if (Host.empty())
        return F::NoHost;
    // A colon alone marks the host as IPv6, the same test ToString uses to add brackets.
    if (Host.find(':') != std::string::npos) {
        if (!std::all_of(Host.begin(), Host.end(), [](unsigned char c) { return IsIpv6Char(c); }))
            return F::Ipv6Chars;
    } else {
        for (unsigned char c : Host)
            if (!IsNameChar(c))
                return c == '[' || c == ']' ? F::Ipv6NeedsBrackets : F::HostChars;
        if (Host.front() == '-')
            return F::HostDash;
    }
    // 0 passes as "none written", whereas a 0 written in the text was already refused by Read.
    if (Port < 0 || Port > 65535)
        return F::Port;
    return F::None;
}

std::string TSshAddress::Why(TSshAddressFault fault) {
    using F = TSshAddressFault;
    switch (fault) {
    case F::None:
        return "";
    case F::Scheme:
        return "it does not begin with ssh://";
    case F::NoPath:
        return "the folder's path after the host is missing";
    case F::PathNotAbsolute:
        return "the folder's path does not begin with /";
    case F::PathControl:
        return "the path holds a control character";
    case F::EmptyUser:
        return "the user name before @ is empty";
    case F::TwoAts:
        return "more than one @";
    case F::UserChars:
        return "the user name holds a blank, a control character, : @ / or a bracket";
    case F::UserDash:
        return "the user name begins with -";
    case F::NoHost:
        return "the host is missing";
    case F::HostChars:
        return "the host holds a character other than letters, digits, - . _";
    case F::HostDash:
        return "the host begins with -";
    case F::Ipv6NeedsBrackets:
        return "an IPv6 address goes in [brackets]";
    case F::Ipv6Unclosed:
        return "the IPv6 address lacks its closing ]";
    case F::BracketsNotIpv6:
        return "only IPv6 addresses go in brackets";
    case F::AfterIpv6:
        return "only :port may follow the IPv6 address";
    case F::Ipv6Chars:
        return "the IPv6 address holds a character other than hex digits, : and .";
    case F::Port:
        return "the port is not a number from 1 to 65535";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "";
}

TResult<TSshAddress> TSshAddress::Parse(std::string_view text) {
    TSshAddress address;
    if (const TSshAddressFault fault = Read(text, address); fault != TSshAddressFault::None)
        return TextError("Not an SSH address (" + Why(fault) + "): " + std::string(text) +
                         "; write it as ssh://[user@]host[:port]/path");
    return address;
}

// Reading the result gives equal parts only when Fault() finds none: a user name holding @, for
// example, would be split elsewhere.
std::string TSshAddress::ToString() const {
    std::string text(kScheme);
    if (!User.empty())
        text += User + "@";
    text += Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    if (Port != 0)
        text += ":" + std::to_string(Port);
    text += Path;
    return text;
}

} // namespace velmora
