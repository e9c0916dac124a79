// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Version texts compared part by part: numbers as numbers, other parts as text.
#include <string_view>

namespace velmora::update {

// <0, 0, >0 as a is older than, the same as, or newer than b. Parts are split at "."; a missing
// part counts as "0". A "-" starts a pre-release ("3.2.0-rc1"), which comes before its release
// ("3.2.0") and after every earlier release; two pre-releases of one release compare by the parts
// after the "-" in the same way.
int CompareVersions(std::string_view a, std::string_view b);

// True when the remote version is newer than the installed one. An empty remote version is
// never newer; an empty installed version is older than any other.
bool IsNewerVersion(std::string_view remote, std::string_view installed);

} // namespace velmora::update
