// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// UpdateFolderAddress: the update server's folder, built in and replaceable by a setting.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::update {

// The built-in folder address, with its closing "/".
inline constexpr std::string_view kBuiltInUpdateFolderAddress =
    "https://update.velmora.example/update/Velmora/";

// True for an address that may serve updates: https with a host, or plain http to 127.0.0.1
// only; either ending with "/".
bool IsAcceptedFolderAddress(std::string_view address);

// The setting "UpdateFolderAddress" when present and accepted, else the built-in address.
std::string UpdateFolderAddress(const std::optional<std::string>& setting);

} // namespace velmora::update
