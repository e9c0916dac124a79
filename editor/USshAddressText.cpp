// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, checking and writing "ssh://[user@]host[:port]/path".
#include "editor/USshAddressText.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

bool HasControlOrBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

const char* const kPortMessage = "The port must be a number from 1 to 65535.";

// A port text of digits only, 1 to 65535.
TResult<int> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return TextError(kPortMessage);
    const int port = std::stoi(std::string(text));
    if (port < 1 || port > 65535)
        return TextError(kPortMessage);
    return port;
}

} // namespace

bool IsSshAddress(std::string_view text) {
    if (text.size() < kSshScheme.size())
        return false;
    for (std::size_t i = 0; i < kSshScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kSshScheme[i])
            return false;
    return true;
}

TStatus CheckSshAddress(const TSshAddressText& a) {
    if (a.Host.empty())
        return TextError("Please enter the host of the folder over SSH.");
    if (HasControlOrBlank(a.Host) || a.Host.find_first_of("/@[]") != std::string::npos)
        return TextError("The host \"" + a.Host + "\" is not a valid host name or address.");
    if (a.User.find(':') != std::string::npos)
        return TextError("Put the password in the password field, not in the user or the address.");
    if (HasControlOrBlank(a.User) || a.User.find_first_of("/@") != std::string::npos)
        return TextError("The user \"" + a.User + "\" is not a valid user name.");
    if (a.Port < 0 || a.Port > 65535)
        return TextError(kPortMessage);
    if (a.Path.empty() || a.Path.front() != '/')
        return TextError("The folder on the host must be a full path starting with \"/\".");
    if (HasControl(a.Path))
        return TextError("The folder on the host holds a control character.");
    return {};
}

TResult<TSshAddressText> ParseSshAddress(std::string_view text) {
    if (!IsSshAddress(text))
        return TextError("A folder over SSH is written ssh://[user@]host[:port]/path.");
    std::string_view rest = text.substr(kSshScheme.size());
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    TSshAddressText a;
    a.Path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    std::string_view hostPort = authority;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        a.User = std::string(authority.substr(0, at));
        hostPort = authority.substr(at + 1);
        if (a.User.empty())
            return TextError("The user before \"@\" is empty.");
    }
    std::string_view portText;
    bool portGiven = false;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos)
            return TextError("The host \"" + std::string(hostPort) + "\" lacks its closing \"]\".");
        a.Host = std::string(hostPort.substr(1, close - 1));
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return TextError("The host \"" + std::string(hostPort) + "\" is not a valid address.");
            portText = after.substr(1);
            portGiven = true;
        }
    } else if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        a.Host = std::string(hostPort.substr(0, colon));
        portText = hostPort.substr(colon + 1);
        portGiven = true;
    } else {
        a.Host = std::string(hostPort);
    }
    if (portGiven) {
        auto port = ParsePort(portText);
        if (!port)
            return std::move(port).Error();
        a.Port = *port;
    }
    if (TStatus checked = CheckSshAddress(a); !checked)
        return std::move(checked).Error();
    return a;
}

std::string PrintSshAddress(const TSshAddressText& a) {
    std::string text(kSshScheme);
    if (!a.User.empty())
        text += a.User + "@";
    // An IPv6 address keeps its colons apart from the port's.
    text += a.Host.find(':') != std::string::npos ? "[" + a.Host + "]" : a.Host;
    if (a.Port != 0)
        text += ":" + std::to_string(a.Port);
    text += a.Path;
    return text;
}

} // namespace velmora
