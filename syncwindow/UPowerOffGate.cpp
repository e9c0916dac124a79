// SPDX-License-Identifier: GPL-3.0-or-later
// The one power-off after the last synchronising sync window is done.
#include "syncwindow/UPowerOffGate.h"

#include <algorithm>

#include "jobs/USyncTaskList.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UPowerOff.h"

namespace velmora {

std::vector<TFSyncMain*>& TPowerOffGate::Windows() {
    static std::vector<TFSyncMain*> windows;
    return windows;
}

TPowerOffGate::TRequest& TPowerOffGate::Pending() {
    static TRequest pending;
    return pending;
}

void TPowerOffGate::Enter(TFSyncMain* window) {
    Windows().push_back(window);
}

void TPowerOffGate::Leave(TFSyncMain* window) {
    auto& windows = Windows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    Check();
}

bool TPowerOffGate::Waiting() {
    return Pending().powerOff != nullptr;
}

void TPowerOffGate::Request(TFSyncMain* window, TSyncTaskList& jobs, IPowerOff& powerOff) {
    if (Waiting())
        return;
    Pending() = {window, &jobs, &powerOff};
    Check();
}

void TPowerOffGate::Check() {
    if (!Waiting())
        return;
    const auto& windows = Windows();
    if (std::any_of(windows.begin(), windows.end(), [](const TFSyncMain* w) { return w->IsSynchronising(); }))
        return;
    TRequest request = Pending();
    Pending() = {};
    // The jobs are kept before the machine goes down; a failure has no one left to be told to.
    (void)request.jobs->SaveTaskList();
    request.powerOff->PowerOff([window = request.window](const QString& failure) {
        if (!failure.isEmpty() && window)
            window->LogPowerOffFailure(failure);
    });
}

} // namespace velmora
