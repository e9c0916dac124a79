// SPDX-License-Identifier: GPL-3.0-or-later
// The address of a folder on another machine, "ssh://[user@]host[:port]/path": read, checked, written.
#pragma once
#include <string>
#include <string_view>

#include "base/UResult.h"

namespace velmora {

// The parts of an SSH side's address. The text is kept as typed: no percent-encoding.
struct TSshAddressText {
    std::string User; // "": the one ~/.ssh/config or the login gives
    std::string Host; // a name or an address; an IPv6 address without its brackets
    int Port = 0;     // 0: not given (22, or what ~/.ssh/config says)
    std::string Path; // absolute, on the far machine

    bool operator==(const TSshAddressText&) const = default;
};

// The prefix every SSH side's `FolerAllName` starts with.
inline constexpr std::string_view kSshScheme = "ssh://";

// True when the text names a folder over SSH (starts with "ssh://", any letter case).
bool IsSshAddress(std::string_view text);

// Checks the parts as the editor's fields hold them: a host, a port of 0 (none) or 1 to 65535,
// an absolute path, no password in the user. The error's text is the user's message.
TStatus CheckSshAddress(const TSshAddressText& address);

// Reads "ssh://[user@]host[:port]/path" and checks it as CheckSshAddress does.
TResult<TSshAddressText> ParseSshAddress(std::string_view text);

// Writes the address back; ParseSshAddress(PrintSshAddress(a)) gives `a` again.
std::string PrintSshAddress(const TSshAddressText& address);

} // namespace velmora
