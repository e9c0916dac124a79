// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window needs of a job's sync window, so that it docks any such window (the
// real one, a stand-in, a test fake) the same way.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace velmora {

// The Action menu's commands, applied to the selected rows of the shown sync window.
enum class TRowAction { DoNotCopy, LeftToRight, RightToLeft };

class TSyncWindowPort : public QObject {
    Q_OBJECT
public:
    ~TSyncWindowPort() override = default;

    // The window to dock; the page it is docked into owns it from then on.
    virtual QWidget* Widget() = 0;
    // Takes the job's folders and arms its automatic runs.
    virtual void BindJob(int jobIndex) = 0;
    virtual void FormShow() {}
    // The job's folders, filters or direction were changed: the rows no longer describe it, so
    // Sync waits for the next analysis. Nothing while a run is busy.
    virtual void PlanOutdated() {}
    // True while an analysis or a synchronisation runs.
    virtual bool IsBusy() const = 0;
    // Asks the run to stop; RunEnded follows when it has.
    virtual void Cancel() = 0;
    // Cancels, stops the timers and never starts a run again.
    virtual void Retire() = 0;
    virtual void ApplyRowAction(TRowAction) {}
    // As the Analyze and Sync buttons, from the main window's keys; nothing where the button
    // would do nothing.
    virtual void Analyze() {}
    virtual void Synchronize() {}
    // The last run's counts and errors in a line or two, for a notification; empty when unknown.
    virtual QString LastRunSummary() const { return {}; }

Q_SIGNALS:
    void RunEnded();
};

// Makes the sync window of the job at that index.
using TSyncWindowFactory = std::function<std::unique_ptr<TSyncWindowPort>(int jobIndex)>;

// A window that only names its job, for a build without the sync window.
std::unique_ptr<TSyncWindowPort> MakePlaceholderSyncWindow(int jobIndex);

} // namespace velmora
