// SPDX-License-Identifier: GPL-3.0-or-later
// The reserved temporary names of copies in progress: made by the copy, skipped by the scan.
#pragma once
#include <cerrno>
#include <string>
#include <string_view>

namespace velmora {

// A copy is written under a temporary name beside its destination and renamed over it at the
// end. These names are reserved: the scan skips them, so a file left by a killed run is never
// listed nor copied. Form: ".velmora-tmp-" followed by 16 lower-case hex digits.
bool IsSyncTempName(std::string_view name);

// A fresh reserved name (random, so concurrent copies into one folder do not meet).
std::string MakeSyncTempName();

// Makes an entry under a fresh reserved name in `folder`: `make(path)` returns a TStatus or a
// TResult (a descriptor); a name already taken (EEXIST) is tried again with another, a few times.
// `path` holds the name tried last. Returns what `make` returned last.
template <class Make>
auto MakeUnderTempName(const std::string& folder, std::string& path, Make make) -> decltype(make(path)) {
    for (int attempt = 1;; ++attempt) {
        path = folder + "/" + MakeSyncTempName();
        auto made = make(path);
        if (made.Errno() != EEXIST || attempt == 4)
            return made;
    }
}

} // namespace velmora
