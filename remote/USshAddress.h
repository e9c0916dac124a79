// SPDX-License-Identifier: GPL-3.0-or-later
// TSshAddress: a folder on another machine as the user writes it, ssh://[user@]host[:port]/path.
#pragma once
#include <string>
#include <string_view>

#include "base/UResult.h"

namespace velmora {

// The parts of an "ssh://" address. An empty `User` and a `Port` of 0 mean "not written": the
// user's ssh config (or the defaults: the local user name, 22) decides them.
struct TSshAddress {
    std::string User;
    std::string Host; // a name, an IPv4 address or an IPv6 address (without its brackets)
    int Port = 0;
    std::string Path; // absolute on the far machine

    // Reads `text`; anything that is not a whole address of this form is refused with a line
    // saying what is wrong.
    static TResult<TSshAddress> Parse(std::string_view text);
    // The address written back: Parse(ToString()) gives the same parts.
    std::string ToString() const;

    bool operator==(const TSshAddress&) const = default;
};

} // namespace velmora
