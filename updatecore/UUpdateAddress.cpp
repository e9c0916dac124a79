// SPDX-License-Identifier: GPL-3.0-or-later
// Which folder address the update check and the updater use.
#include "updatecore/UUpdateAddress.h"

#include <algorithm>

namespace velmora::update {

// Chooses the server folder for updates: a setting that passes the address check wins, otherwise
// the built-in address is used.
bool IsAcceptedFolderAddress(std::string_view address) {
    if (address.empty() || address.back() != '/')
        return false;
    if (std::any_of(address.begin(), address.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '@';
        }))
        return false;
    std::string_view host;
    bool plain = false;
    if (address.starts_with("https://")) {
        host = address.substr(8);
    } else if (address.starts_with("http://")) {
        host = address.substr(7);
        plain = true;
    } else {
        return false;
    }
    host = host.substr(0, host.find('/'));
    const std::string_view name = host.substr(0, host.find(':'));
    if (name.empty())
        return false;
    if (plain && name != "127.0.0.1")
        return false;
    // A longer host means a colon followed the name; at least one digit and nothing else may come
    // after it.
    if (host.size() > name.size()) {
        const std::string_view port = host.substr(name.size() + 1);
        if (port.empty() ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
    }
    return true;
}

std::string UpdateFolderAddress(const std::optional<std::string>& setting) {
    if (setting && IsAcceptedFolderAddress(*setting))
        return *setting;
    return std::string(kBuiltInUpdateFolderAddress);
}

} // namespace velmora::update
