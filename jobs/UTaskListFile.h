// SPDX-License-Identifier: GPL-3.0-or-later
// One job <-> one job element of the job list file.
#pragma once
#include <string>

#include "base/UResult.h"
#include "jobs/UTSyncTask.h"
#include "jobs/UXmlDocument.h"

namespace velmora {

// One job <-> one job element of the job list file.

// Reads every stored field of `job` from a job element (any name); values come from the first child
// of the exact name, in any order, and unknown elements are ignored. On an error `job` is partly
// filled and must be dropped. The error's Path is the path of the offending element below the job
// element (e.g. "Filter/IncludeFilter/FileSizeMax"), its Text what is wrong with it ("is
// missing"); never a field's value.
TStatus ReadJobElement(TXmlElement element, TSyncTask& job);

// Appends a "Tast" element for `job` to `root`, its children in the file's fixed order.
void WriteJobElement(const TSyncTask& job, TXmlElement root);

} // namespace velmora
