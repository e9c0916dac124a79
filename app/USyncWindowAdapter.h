// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sync window as the main window docks it.
#include <QUrl>

#include <functional>
#include <memory>

#include "mainwindow/USyncWindowPort.h"

namespace velmora {

class IPowerOff;
class TSyncTaskList;

// A new sync window over the job list; BindJob gives it its job. Its item menu opens files and
// folders through `opener` (the desktop's opener when empty).
std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff,
                                                std::function<bool(const QUrl&)> opener = {});

} // namespace velmora
