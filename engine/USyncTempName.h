// The reserved temporary names of copies in progress: made by the copy, skipped by the scan.
#pragma once
#include <string>
#include <string_view>

namespace velmora {

// A copy is written under a temporary name beside its destination and renamed over it at the
// end. These names are reserved: the scan skips them, so a file left by a killed run is never
// listed nor copied. Form: ".velmora-tmp-" followed by 16 lower-case hex digits.
bool IsSyncTempName(std::string_view name);

// A fresh reserved name (random, so concurrent copies into one folder do not meet).
std::string MakeSyncTempName();

} // namespace velmora
