// SPDX-License-Identifier: GPL-3.0-or-later
// TBeenTortured, the job's file filter: inclusion and exclusion by name, time, size and attributes.
#pragma once
#include <cstdint>
#include <string_view>

#include "jobs/UTSyncTask.h"

namespace velmora {

// The job's file filters. Reads the job's fields at every test and keeps no state, so one
// evaluator may be asked from several scanning threads at once while the job stays unchanged.
class TBeenTortured {
public:
    explicit TBeenTortured(const TSyncTask& job) : job_(job) {}

    // A file is named by `folder`, its folder below the side's root with a trailing "/" ("" at
    // the root), and `name`, its bare name. A name entry holding "*", "?" or "[" is a wildcard
    // pattern: without "/" it must match the whole bare name (fnmatch, no flags); with "/" the
    // whole path below the root, folder + name, where "*" and "?" never match "/" (fnmatch,
    // FNM_PATHNAME). Any other entry matches a bare name that contains it. Times are ordered as
    // times (TimeOrder), sizes as signed numbers.

    // Whether the file passes the inclusion filter: inside every set limit and, when the
    // inclusion list is not empty, matching one of its entries.
    bool IsIncluded(std::string_view folder, std::string_view name, std::int32_t time,
                    std::int64_t size) const;
    // Whether the exclusion filter catches the file: inside the set time or size limits (one
    // bound of a pair set: beyond it; both set: between them, bounds included), carrying the hidden (0x02) or
    // system (0x04) bit under the matching option, or matching one of the exclusion entries.
    bool IsExcluded(std::string_view folder, std::string_view name, std::int32_t time, std::uint32_t attr,
                    std::int64_t size) const;

private:
    const TSyncTask& job_;
};

} // namespace velmora
