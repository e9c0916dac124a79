// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Switches the computer off for a sync window only once no sync window of the program is
// synchronising, and after the job list has been written.
#include <QPointer>
#include <QString>

#include <vector>

namespace velmora {

class IPowerOff;
class TFSyncMain;
class TSyncTaskList;

class TPowerOffGate {
public:
    // Every sync window is listed while it lives.
    static void Enter(TFSyncMain* window);
    static void Leave(TFSyncMain* window);

    // Asks for the power-off on behalf of `window`; it happens at once when nothing is
    // synchronising, otherwise when the last synchronisation ends. A second request while one
    // waits adds nothing. A failure is logged by the window that asked, if it still lives.
    static void Request(TFSyncMain* window, TSyncTaskList& jobs, IPowerOff& powerOff);
    // Looks again whether a waiting request can go (a synchronisation ended, a window left).
    static void Check();
    static bool Waiting();

private:
    struct TRequest {
        QPointer<TFSyncMain> window;
        TSyncTaskList* jobs = nullptr;
        IPowerOff* powerOff = nullptr;
    };
    static std::vector<TFSyncMain*>& Windows();
    static TRequest& Pending();
};

} // namespace velmora
