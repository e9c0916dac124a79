#pragma once
// The sync window as the main window docks it.
#include <memory>

#include "mainwindow/USyncWindowPort.h"

namespace velmora {

class IPowerOff;
class TSyncTaskList;

// A new sync window over the job list; BindJob gives it its job.
std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff);

} // namespace velmora
