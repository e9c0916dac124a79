// SPDX-License-Identifier: GPL-3.0-or-later
// TBeenTortured's inclusion and exclusion tests.
#include "engine/UFileOper.h"

#include <fnmatch.h>
#include <string>

#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

bool IsWildcard(std::string_view entry) {
    return entry.find_first_of("*?[") != std::string_view::npos;
}

// Whether one of the entries matches the file (the rules at IsIncluded's declaration). fnmatch
// wants terminated strings: the name and the path are made only when a wildcard asks for them.
bool MatchesAny(const std::vector<std::string>& entries, std::string_view folder, std::string_view name) {
    std::string bareName;
    std::string path;
    for (const auto& entry : entries) {
        if (!IsWildcard(entry)) {
            if (name.find(entry) != std::string_view::npos)
                return true;
            continue;
        }
        if (entry.find('/') == std::string::npos) {
            if (bareName.empty())
                bareName.assign(name);
            if (::fnmatch(entry.c_str(), bareName.c_str(), 0) == 0)
                return true;
        } else {
            if (path.empty())
                path.append(folder).append(name);
            if (::fnmatch(entry.c_str(), path.c_str(), FNM_PATHNAME) == 0)
                return true;
        }
    }
    return false;
}

// Whether value lies inside the set bounds of a pair (-1: not set); false when neither is set.
bool InsideLimits(std::int64_t value, std::int64_t min, std::int64_t max) {
    if (min == -1 && max == -1)
        return false;
    return (min == -1 || value >= min) && (max == -1 || value <= max);
}

// The same for a packed time, in time order (-1: not set).
bool InsideTimeLimits(PackedTime time, PackedTime min, PackedTime max) {
    if (min == -1 && max == -1)
        return false;
    return (min == -1 || TimeOrder(time) >= TimeOrder(min)) &&
           (max == -1 || TimeOrder(time) <= TimeOrder(max));
}

} // namespace

bool TBeenTortured::IsIncluded(std::string_view folder, std::string_view name, std::int32_t time,
                               std::int64_t size) const {
    const TFilterBounds& b = job_.IncludeFilter;
    if (b.FileTimeMin != -1 && TimeOrder(time) < TimeOrder(b.FileTimeMin))
        return false;
    if (b.FileTimeMax != -1 && TimeOrder(time) > TimeOrder(b.FileTimeMax))
        return false;
    if (b.FileSizeMin != -1 && size < b.FileSizeMin)
        return false;
    if (b.FileSizeMax != -1 && size > b.FileSizeMax)
        return false;
    return job_.IncludeFilterr.empty() || MatchesAny(job_.IncludeFilterr, folder, name);
}

bool TBeenTortured::IsExcluded(std::string_view folder, std::string_view name, std::int32_t time,
                               std::uint32_t attr, std::int64_t size) const {
    const TFilterBounds& b = job_.ExcludeFilter;
    // The exclusion limits read like the exclusion names: a file inside a limit is caught.
    // "modified after" / "modified before" and "at least" / "not more than", inclusive. With
    // both bounds of a pair set, the file must lie inside both: the pair names a range.
    if (InsideTimeLimits(time, b.FileTimeMin, b.FileTimeMax))
        return true;
    if (InsideLimits(size, b.FileSizeMin, b.FileSizeMax))
        return true;
    if (IsOn(job_.ExcludeSystemFile) && (attr & kAttrSystem) != 0)
        return true;
    if (IsOn(job_.ExcludeHiddenFile) && (attr & kAttrHidden) != 0)
        return true;
    return MatchesAny(job_.ExcludeFilterr, folder, name);
}

} // namespace velmora
