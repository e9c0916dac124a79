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

// Checks the parts as the editor's fields hold them, by the transport's rules (TSshAddress::Fault):
// what the editor accepts is what the connection reads. The error's text is the editor's own
// words for the fault.
TStatus CheckSshAddress(const TSshAddressText& address);

// Reads "ssh://[user@]host[:port]/path" by the transport's rules (TSshAddress::Read), refusing
// in the editor's words.
TResult<TSshAddressText> ParseSshAddress(std::string_view text);

// Writes the address back; ParseSshAddress(PrintSshAddress(a)) gives `a` again.
std::string PrintSshAddress(const TSshAddressText& address);

} // namespace velmora
