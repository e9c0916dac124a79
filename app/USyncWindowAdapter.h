// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sync window as the main window docks it.
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "mainwindow/USyncWindowPort.h"

namespace velmora {

class IPowerOff;
class TSyncTaskList;

// A new sync window over the job list; BindJob gives it its job. Its item menu opens files and
// folders through `opener` (the desktop's opener when empty). With a run files' folder, every
// run's log lines are appended to the pair's run log there.
std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff,
                                                std::function<bool(const QUrl&)> opener = {},
                                                std::string runFilesFolder = {});

// The run log file of the job's folder pair in that folder; empty for a job without both roots.
QString RunLogOf(const TSyncTaskList& jobs, int jobIndex, const std::string& runFilesFolder);

} // namespace velmora
