// SPDX-License-Identifier: GPL-3.0-or-later
// The run log of a folder pair: each run's log lines appended to "<stem>.log" beside the record
// of the last run, keeping the last runs within a count and a size.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "base/UResult.h"

namespace velmora {

// The last 10 runs or 10 MB, whichever is less.
struct TRunLogLimits {
    std::size_t runs = 10;
    std::size_t bytes = 10u * 1024u * 1024u;
};

// The log file of the pair of these roots in the run files' folder (which ends with "/").
std::string RunLogPath(const std::string& runFilesFolder, std::string_view leftRoot,
                       std::string_view rightRoot);

// Appends one run (a first line "=== <title>" then its lines) to the log file and drops the
// oldest runs until the limits hold; a run larger than the size limit alone keeps its last
// lines. The file is replaced atomically and kept owner-only. The error, worded for the log, when
// it could not be written.
TStatus AppendRunLog(const std::string& path, std::string_view title, std::string_view lines,
                     TRunLogLimits limits = {});

} // namespace velmora
