// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing ssh:// addresses.
#include "remote/USshAddress.h"

namespace velmora {
namespace {

constexpr std::string_view kScheme = "ssh://";

bool IsControlOrBlank(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

bool IsNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIpv6Char(unsigned char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

TError Refused(std::string_view text, std::string why) {
    return TextError("Not an SSH address (" + why + "): " + std::string(text) +
                     "; write it as ssh://[user@]host[:port]/path");
}

} // namespace

TResult<TSshAddress> TSshAddress::Parse(std::string_view text) {
    if (text.substr(0, kScheme.size()) != kScheme)
        return Refused(text, "it does not begin with ssh://");
    std::string_view rest = text.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return Refused(text, "the folder's path after the host is missing");
    std::string_view authority = rest.substr(0, slash);
    TSshAddress address;
    address.Path = std::string(rest.substr(slash));
    for (unsigned char c : address.Path)
        if (c < 0x20 || c == 0x7f)
            return Refused(text, "the path holds a control character");

    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.empty())
            return Refused(text, "the user name before @ is empty");
        for (unsigned char c : user)
            if (IsControlOrBlank(c) || c == ':' || c == '[' || c == ']')
                return Refused(text, "the user name holds a blank, a control character, : or a bracket");
        if (user.front() == '-')
            return Refused(text, "the user name begins with -");
        address.User = std::string(user);
        authority = authority.substr(at + 1);
        if (authority.find('@') != std::string_view::npos)
            return Refused(text, "more than one @");
    }

    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return Refused(text, "the IPv6 address lacks its closing ]");
        const std::string_view host = authority.substr(1, close - 1);
        if (host.find(':') == std::string_view::npos)
            return Refused(text, "only IPv6 addresses go in brackets");
        for (unsigned char c : host)
            if (!IsIpv6Char(c))
                return Refused(text, "the IPv6 address holds a character other than hex digits, : and .");
        address.Host = std::string(host);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return Refused(text, "only :port may follow the IPv6 address");
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos)
            return Refused(text, "an IPv6 address goes in [brackets]");
        const std::string_view host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
        if (host.empty())
            return Refused(text, "the host is missing");
        for (unsigned char c : host)
            if (!IsNameChar(c))
                return Refused(text, c == ']' || c == '['
                                         ? "an IPv6 address goes in [brackets]"
                                         : "the host holds a character other than letters, digits, - . _");
        if (host.front() == '-')
            return Refused(text, "the host begins with -");
        address.Host = std::string(host);
    }

    if (hasPort) {
        if (portText.empty() || portText.size() > 5)
            return Refused(text, "the port is not a number from 1 to 65535");
        int port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return Refused(text, "the port is not a number from 1 to 65535");
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535)
            return Refused(text, "the port is not a number from 1 to 65535");
        address.Port = port;
    }
    return address;
}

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
