// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, checking and writing "ssh://[user@]host[:port]/path": the transport's rules, the editor's words.
#include "editor/USshAddressText.h"

#include <cctype>

namespace velmora {
namespace {

// The line the user reads for what the transport found wrong in `a`.
TError Refusal(TSshAddressFault fault, const TSshAddressText& a) {
    using F = TSshAddressFault;
    // Faults that the user mends in the same way share one message. A fault without a case of its
    // own leaves the switch and gets the transport's reason at the end.
    switch (fault) {
    case F::None:
        break;
    case F::Scheme:
        return TextError("A folder over SSH is written ssh://[user@]host[:port]/path.");
    case F::NoPath:
    case F::PathNotAbsolute:
        return TextError("The folder on the host must be a full path starting with \"/\".");
    case F::PathControl:
        return TextError("The folder on the host holds a control character.");
    case F::EmptyUser:
        return TextError("The user before \"@\" is empty.");
    case F::UserChars:
        // What follows a colon in the user may be a password, so this message does not quote the
        // user, unlike the one below.
        if (a.User.find(':') != std::string::npos)
            return TextError("Put the password in the password field, not in the user or the address.");
        // Any other bad character in the user gets the general message, which quotes it.
        [[fallthrough]];
    case F::TwoAts:
    case F::UserDash:
        return TextError("The user \"" + a.User + "\" is not a valid user name.");
    case F::NoHost:
        return TextError("Please enter the host of the folder over SSH.");
    case F::Ipv6Unclosed:
        return TextError("The host lacks its closing \"]\".");
    case F::HostChars:
    case F::HostDash:
    case F::Ipv6NeedsBrackets:
    case F::BracketsNotIpv6:
    case F::AfterIpv6:
    case F::Ipv6Chars:
        // With no host text to quote, the transport's reason is shown instead of an empty pair of
        // quotes.
        return TextError(a.Host.empty() ? "The host is not a valid host name or address (" +
                                              TSshAddress::Why(fault) + ")."
                                        : "The host \"" + a.Host + "\" is not a valid host name or address.");
    case F::Port:
        return TextError("The port must be a number from 1 to 65535.");
    }
    return TextError("Not an SSH address: " + TSshAddress::Why(fault) + ".");
}

} // namespace

bool IsSshAddress(std::string_view text) {
    // Must come before the loop, which reads as many characters of `text` as the scheme has.
    if (text.size() < kSshScheme.size())
        return false;
    for (std::size_t i = 0; i < kSshScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kSshScheme[i])
            return false;
    return true;
}

TStatus CheckSshAddress(const TSshAddressText& a) {
    // For parts that are already separate, as in the editor's fields; ParseSshAddress does the
    // same for one line of text, and both word a fault through Refusal.
    if (const TSshAddressFault fault = a.Fault(); fault != TSshAddressFault::None)
        return Refusal(fault, a);
    return {};
}

TResult<TSshAddressText> ParseSshAddress(std::string_view text) {
    TSshAddressText a;
    // On a fault, Refusal quotes from `a` whatever Read has put there by then, which is why it
    // allows for an empty host.
    if (const TSshAddressFault fault = TSshAddress::Read(text, a); fault != TSshAddressFault::None)
        return Refusal(fault, a);
    return a;
}

std::string PrintSshAddress(const TSshAddressText& a) {
    return a.ToString();
}

} // namespace velmora
