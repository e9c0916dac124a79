// SPDX-License-Identifier: GPL-3.0-or-later
// The address of a folder on another machine, "ssh://[user@]host[:port]/path": read, checked, written.
#pragma once
#include <string>
#include <string_view>

#include "base/UResult.h"
#include "remote/USshAddress.h"

namespace velmora {

// The parts of an SSH side's address: the transport's own address type, so that what the editor
// holds goes to the connection as it is. The text is kept as typed: no percent-encoding.
using TSshAddressText = TSshAddress;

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
