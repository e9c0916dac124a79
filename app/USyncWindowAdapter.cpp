// SPDX-License-Identifier: GPL-3.0-or-later
// Adapts TFSyncMain to what the main window asks of a job's page.
#include "app/USyncWindowAdapter.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>

#include "editor/UFolderField.h"
#include "jobs/USyncTaskList.h"
#include "platform/URunFiles.h"
#include "platform/URunLog.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UItemCommands.h"
#include "widgets/ImageEx.h"
#include "widgets/UAccessibility.h"

namespace velmora {
namespace {

// Names for screen readers: the pictures carry the captions, the fields none.
void DescribeSyncWindow(TFSyncMain& window) {
    // control is the object name that findChild looks up, name is what a screen reader gets, and
    // keys is a tooltip suffix whose leading space parts it from the caption. An empty keys leaves
    // the tooltip alone.
    const struct {
        const char* control;
        const char* name;
        const char* keys;
    } names[] = {{"bt_LBrowse", "Browse left folder", ""},
                 {"bt_RBrowse", "Browse right folder", ""},
                 {"BitBtn_Analyze", "Analyze", " (F5)"},
                 {"BitBtn_Sync", "Sync", " (Ctrl+Return)"},
                 {"BitBtn_cancel", "Cancel", " (Escape)"},
                 {"Edit_LFolder", "Left folder", ""},
                 {"Edit_RFolder", "Right folder", ""},
                 {"memo1", "Log", ""},
                 {"VST1", "Results", ""},
                 {"pb_action", "Progress", ""},
                 {"Label_ActionStatus", "Status", ""}};
    for (const auto& entry : names) {
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(entry.control));
        if (!control)
            continue;
        const QString keys = QString::fromLatin1(entry.keys);
        // The test uses the trimmed keys, so a tooltip that already holds "(F5)" does not get it
        // twice; "Analyze" becomes "Analyze (F5)".
        if (!keys.isEmpty() && !control->toolTip().contains(keys.trimmed()))
            control->setToolTip(control->toolTip() + keys);
        Describe(control, QString::fromLatin1(entry.name));
    }
}

// Passes the main window's calls on to one TFSyncMain. The page that docks the window may delete
// it first, so window_ is a QPointer and the calls test it before use.
class TSyncWindowAdapter : public TSyncWindowPort {
public:
    // The window gets the member runFilesFolder_, not the parameter, which has been moved from by
    // then.
    TSyncWindowAdapter(TSyncTaskList& jobs, IPowerOff& powerOff, std::function<bool(const QUrl&)> opener,
                       std::string runFilesFolder)
        : jobs_(jobs), runFilesFolder_(std::move(runFilesFolder)),
          window_(new TFSyncMain(jobs, powerOff, nullptr, runFilesFolder_)) {
        // The log first: the main window may close the program on RunEnded.
        connect(window_, &TFSyncMain::RunEnded, this, &TSyncWindowAdapter::LogRun);
        // Qt calls slots in the order they were connected, so LogRun has set the summary and
        // written the log before listeners hear of the end.
        connect(window_, &TFSyncMain::RunEnded, this, &TSyncWindowPort::RunEnded);
        if (opener)
            window_->ItemCommands().SetOpener(std::move(opener));
        DescribeSyncWindow(*window_);
        TakeDroppedFolders();
    }
    // If a page has already deleted the window, window_ is null here and nothing is deleted twice.
    ~TSyncWindowAdapter() override {
        // Docked, the window belongs to its page; never docked, it is ours.
        if (window_ && !window_->parent())
            delete window_.data();
    }
    QWidget* Widget() override { return window_; }
    // The index is kept even without a window, because the folder fields and the run log look the
    // job up by it.
    void BindJob(int jobIndex) override {
        jobIndex_ = jobIndex;
        if (window_)
            window_->BindJob(jobIndex);
    }
    void FormShow() override {
        if (window_)
            window_->FormShow();
    }
    void PlanOutdated() override {
        if (window_)
            window_->PlanOutdated();
    }
    bool IsBusy() const override { return window_ && window_->IsBusy(); }
    void Cancel() override {
        if (window_)
            window_->Cancel();
    }
    void Retire() override {
        if (window_)
            window_->Retire();
    }
    // At most two lines, empty until a first run has ended; it stays readable after the window is
    // gone.
    QString LastRunSummary() const override { return lastSummary_; }
    // Follows the button's state, so the command does nothing whenever the button itself could not
    // be clicked.
    void Analyze() override {
        if (window_ && ButtonEnabled(QStringLiteral("BitBtn_Analyze")))
            window_->BitBtn_AnalyzeClick();
    }
    // A changed folder disables BitBtn_Sync, which blocks this command too until the button is
    // enabled again.
    void Synchronize() override {
        if (window_ && ButtonEnabled(QStringLiteral("BitBtn_Sync")))
            window_->BitBtn_SyncClick();
    }
    // The Action menu's captions, as clicks on the cells of the selected rows.
    void ApplyRowAction(TRowAction action) override {
        if (!window_)
            return;
        switch (action) {
        case TRowAction::DoNotCopy:
            window_->ApplyToSelectedRows(TRowCommand::DoNotCopy);
            break;
        case TRowAction::LeftToRight:
            window_->ApplyToSelectedRows(TRowCommand::CopyLeftToRight);
            break;
        case TRowAction::RightToLeft:
            window_->ApplyToSelectedRows(TRowCommand::CopyRightToLeft);
            break;
        }
    }

private:
    // The folder fields take a dropped or typed folder as Browse takes a chosen one: not while a
    // run is busy, the side becoming a local folder, Sync off until the next analysis.
    void TakeDroppedFolders() {
        for (bool left : {true, false}) {
            auto* field = window_->findChild<QLineEdit*>(left ? QStringLiteral("Edit_LFolder")
                                                              : QStringLiteral("Edit_RFolder"));
            if (!field)
                continue;
            // Looks the job up at each call: the fields are set up in the constructor, while
            // jobIndex_ is still -1, and BindJob sets it later. The pointer is used at once and
            // not kept.
            const auto side = [this, left]() -> TFolderSource* {
                const auto job = jobs_.GetSyncTask(jobIndex_);
                return job ? &(left ? job->LFolder : job->RFolder) : nullptr;
            };
            new TFolderField(
                field,
                [side] {
                    const TFolderSource* shown = side();
                    return shown ? QString::fromStdString(shown->FolerAllName) : QString();
                },
                [this, side](const QString& folder) {
                    TFolderSource* taken = side();
                    if (!taken || !window_ || window_->IsBusy())
                        return;
                    // Must be worked out before the two assignments below overwrite the old
                    // values. The same path still counts as a change when DeviceType was not 1.
                    const bool changed =
                        taken->FolerAllName != folder.toStdString() || taken->DeviceType != 1;
                    taken->FolerAllName = folder.toStdString();
                    taken->DeviceType = 1;
                    // Dropping the folder that is already set leaves Sync as it was, since the
                    // rows still describe it.
                    if (changed)
                        if (auto* sync = window_->findChild<TImageExButton*>(QStringLiteral("BitBtn_Sync")))
                            sync->setEnabled(false); // the rows describe the old folder
                });
        }
    }

    // Appends what the log gained since the last run's end to the pair's run log.
    void LogRun() {
        if (!window_)
            return;
        const QString text = window_->LogText();
        // With logMark_ at 100 and a text of 140 characters, the last 40 are taken. A text shorter
        // than the mark means the log was emptied meanwhile, so all of it is new.
        const QString lines = text.size() >= logMark_ ? text.mid(logMark_) : text;
        // Moved before the early returns below, so lines that were not written this time do not
        // turn up under the next run.
        logMark_ = text.size();
        // The counts and errors are the run's last lines.
        QStringList last = lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        while (last.size() > 2)
            last.removeFirst();
        lastSummary_ = last.join(QLatin1Char('\n'));
        // Without a folder no log is written, but LastRunSummary already has its text.
        if (runFilesFolder_.empty())
            return;
        const QString path = RunLogOf(jobs_, jobIndex_, runFilesFolder_);
        // The folder is made last, only when there is a path and something to write.
        if (path.isEmpty() || lines.trimmed().isEmpty() || !MakeRunFilesFolder(runFilesFolder_))
            return;
        const auto job = jobs_.GetSyncTask(jobIndex_);
        const QString title = QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral(" ") +
                              QString::fromStdString(job ? job->SyncName : std::string());
        // A failed write only gives a warning.
        if (const TStatus logged = AppendRunLog(path.toStdString(), title.toStdString(), lines.toStdString());
            !logged)
            qWarning("%s", logged.Error().Message().c_str());
    }

    // Callers test window_ first. A button that is not found counts as disabled.
    bool ButtonEnabled(const QString& name) const {
        const auto* button = window_->findChild<TImageExButton*>(name);
        return button && button->isEnabled();
    }

    // Held by reference, so the list must outlive the adapter.
    TSyncTaskList& jobs_;
    // Must stay declared before window_, whose initialiser reads it.
    std::string runFilesFolder_;
    int jobIndex_ = -1;
    // Length of the log text at the last run's end; LogRun takes what lies beyond it.
    qsizetype logMark_ = 0;
    QString lastSummary_;
    QPointer<TFSyncMain> window_;
};

} // namespace

std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff,
                                                std::function<bool(const QUrl&)> opener,
                                                std::string runFilesFolder) {
    return std::make_unique<TSyncWindowAdapter>(jobs, powerOff, std::move(opener), std::move(runFilesFolder));
}

// The path is built from the two folders and not from the job's index or name, so jobs with the
// same pair share one log. A missing job, or an empty folder name on either side, gives an empty
// path, which LogRun takes as nothing to write.
QString RunLogOf(const TSyncTaskList& jobs, int jobIndex, const std::string& runFilesFolder) {
    const auto job = jobs.GetSyncTask(jobIndex);
    if (!job || runFilesFolder.empty() || job->LFolder.FolerAllName.empty() ||
        job->RFolder.FolerAllName.empty())
        return QString();
    // The roots as the job names them, without a trailing "/" (the root folder stays "/").
    const auto root = [](std::string path) {
        // "/data/photos//" becomes "/data/photos", so both spellings lead to the same log; the
        // size test keeps "/" from becoming empty.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    return QString::fromStdString(
        RunLogPath(runFilesFolder, root(job->LFolder.FolerAllName), root(job->RFolder.FolerAllName)));
}

} // namespace velmora
