// SPDX-License-Identifier: GPL-3.0-or-later
// TVelmoraStartup: the program's start-up order, from the settings to the main window.
#pragma once
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/UInstallationPaths.h"

namespace velmora {

class IPowerOff;
class TCloseOnSignals;
class TDM;
class TStartForm;
class TSyncTaskList;

// The program's start-up, from the settings to the main window, for a given copy of the program
// (this installation in the program, a temporary folder in tests). The application object must
// exist already.
class TVelmoraStartup {
public:
    // A portable copy: the job list lives in programFolder. powerOff: what the sync windows switch
    // the computer off with; null: the system's.
    explicit TVelmoraStartup(std::string programFolder, IPowerOff* powerOff = nullptr);
    explicit TVelmoraStartup(TInstallationPaths paths, IPowerOff* powerOff = nullptr);
    // Destroys the main window if it is still there (which writes the job list), then the rest.
    ~TVelmoraStartup();
    TVelmoraStartup(const TVelmoraStartup&) = delete;
    TVelmoraStartup& operator=(const TVelmoraStartup&) = delete;

    // Settings, splash, title, data module, job list, main window. When the quiet update check
    // runs, Run returns with the splash up and the rest follows from the check's end in the event
    // loop (Started() tells when it is over); else it returns with the main window
    // shown. When the data module asked the program to end, the event loop ends as it starts.
    void Run();

    TSyncTaskList& SyncTaskList() { return *jobs_; }
    bool Started() const { return mainWindow_ != nullptr; }
    TDM* DM() const { return dm_.get(); }
    QWidget* MainWindow() const { return mainWindow_; }

private:
    void ContinueAfterCheck();

    TInstallationPaths paths_;
    std::unique_ptr<TStartForm> splash_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<TSyncTaskList> jobs_;
    std::unique_ptr<IPowerOff> systemPowerOff_;
    IPowerOff* powerOff_;
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<TCloseOnSignals> closeOnSignals_;
};

} // namespace velmora
