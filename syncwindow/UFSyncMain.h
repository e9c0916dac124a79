// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window of one job: its two folders, the analysis and the synchronisation with their
// progress and log, the result tree, and the job's automatic runs.
#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/UFileStructure.h"
#include "engine/UItemData.h"
#include "engine/URunController.h"
#include "syncwindow/URowActions.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QTimer;
class QTreeView;

namespace velmora {

class IPowerOff;
class TFolderSource;
class TImageEx;
class TImageExButton;
class TItemCommands;
class TResultTreeModel;
class TResultTreeView;
class TStateImageList;
class TSyncTask;
class TSyncTaskList;
class TWindowEvents;
struct TAnalysisOutcome;
struct TWindowEventBatch;

// The run itself is a TRunController; the window drives it from its handlers and shows what it
// observes.
class TFSyncMain : public QWidget, private IRunObserver {
    Q_OBJECT
public:
    // Shows the folder chooser for a side and returns whether the user accepted; the side then
    // holds the chosen folder.
    using TFolderChooser = std::function<bool(TFolderSource& side, QWidget* parent)>;

    // runFilesFolder (RunFilesFolder): where the record of the last run of each folder pair lives;
    // empty: rows are told apart without it.
    TFSyncMain(TSyncTaskList& jobs, IPowerOff& powerOff, QWidget* parent = nullptr,
               std::string runFilesFolder = {});
    ~TFSyncMain() override; // retires the window

    // Takes the job at that index (again after an edit) and arms its automatic runs.
    void BindJob(int jobIndex);
    // The job's folders, filters or direction changed in the editor: the rows are dropped.
    void PlanOutdated();
    int JobIndex() const { return jobIndex_; }
    // An analysis or a synchronisation runs (from its start until its completion step).
    bool IsBusy() const { return run_->IsBusy(); }
    bool IsSynchronising() const { return run_->IsSynchronising(); }
    TRunState RunState() const { return run_->State(); }
    // As the Cancel button.
    void Cancel() { BitBtn_cancelClick(); }
    // The job was deleted or the program closes: cancels, stops the timers, waits for the
    // worker's end and never starts anything again.
    void Retire();
    // The window became visible (the job's tab was chosen): the direction picture. The rows and
    // the choices made on them stay until the next analysis.
    void FormShow();
    // VST1: the Action menu and the item menu work on its selected row.
    QTreeView* ResultTree() const;
    TResultTreeModel* ResultModel() const { return model_; }
    TStateImageList& StateImages() { return *images_; }
    // The item menu of the tree (pop_direction) and its commands.
    TItemCommands& ItemCommands() const { return *itemCommands_; }
    // The Action menu: the command on every selected row of the tree.
    void ApplyToSelectedRows(TRowCommand command);

    // The handlers, public so that the main window and tests can drive them.
    void BitBtn_AnalyzeClick();
    void BitBtn_SyncClick();
    void BitBtn_cancelClick();
    void bt_LBrowseClick();
    void bt_RBrowseClick();
    void rb_allClick();
    void rb_changedClick();
    void rb_conflictsClick();
    void rb_errorsClick();
    void Timer1Timer();
    void PeriodTimerTimer();
    // Shows an analysis made elsewhere (the window benchmark) as if this window's analysis had
    // just ended. Only while no worker runs.
    void AnalysisDone(TAnalysisOutcome&& outcome);

    // The log's text, one line per line.
    QString LogText() const;
    // Used by the power-off when the system refused.
    void LogPowerOffFailure(const QString& failure);

    // Runs on the worker's thread before each event of a run is sent (tests hold a run there).
    void SetWorkerHookForTesting(std::function<void()> hook);

    // Replaces the folder chooser (tests); an empty function restores it.
    static void SetFolderChooserForTesting(TFolderChooser chooser);

Q_SIGNALS:
    // After AnalysisDone and SyncDone (and after an analysis that found a folder unreachable).
    void RunEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void BuildControls();
    void ConnectControls();

    // The message handlers.
    void WmProgressInfo(std::int64_t wParam, std::int64_t lParam);
    void WmFolderUnreachable(int side);
    void WmFileResult(int wParam, const std::string& source, const std::string& destination);
    void HandleEvents(TWindowEventBatch& batch);

    // What the window shows of the run (IRunObserver).
    void StateChanged(TRunState state) override;
    void CheckRefused(const TError& why) override;
    void AnalysisStarted() override;
    void ReplaceRows(const std::function<void(TItemNode& rootRow)>& build) override;
    void RowsReady(const TAnalysisOutcome& analysis, bool partial) override;
    void AnalysisFailed(const TAnalysisOutcome& analysis) override;
    void SyncStarted(std::int32_t planned) override;
    void SyncEnded(const TSyncTotals& totals) override;
    void ShutDownComputer();

    // The steps the handlers share.
    void ShowBusy(bool busy);
    void UpdateBrowse();
    void SetButtons(bool analyze, bool sync, bool cancel);
    void ShowView(int view);
    void Browse(TFolderSource& side, QLineEdit* edit);
    void SetDirectionPicture();
    void VST1MouseDown(const QModelIndex& index, Qt::MouseButton button);
    // Repaints a row whose action or files changed.
    void ShowChangedRow(const QModelIndex& row);

    // The rows of the Errors view: folders the analysis could not read, and the rows whose copy
    // failed in the last synchronisation; then the counts of the two record views.
    void MarkErrorRows(const TAnalysisOutcome& analysis);
    void ShowViewCounts();
    // A synchronisation the user started that would make a mass deletion asks first; true to go on.
    bool MassDeletionConfirmed();

    void AddLog(const QString& line, bool red = false, bool scroll = false);
    void FlushLog();

    TSyncTaskList& jobs_;
    IPowerOff& powerOff_;
    int jobIndex_ = -1;
    std::shared_ptr<TSyncTask> job_;

    // The rows are the run's; only this window's thread reads and changes them.
    std::unique_ptr<TStateImageList> images_;
    std::unique_ptr<TWindowEvents> events_;
    std::unique_ptr<TRunController> run_; // the run: its state, its rows, its workers
    bool retired_ = false;
    bool hasRows_ = false; // an analysis's rows are shown
    std::int64_t elapsedSeconds_ = 0;
    QElapsedTimer runClock_; // the run shown busy, measured

    // The log gathers the lines of one batch of events and adds them at once.
    int logBatchDepth_ = 0;
    struct TLogLine {
        QString text;
        bool red;
    };
    std::vector<TLogLine> logLines_;
    bool logScroll_ = false;
    // Why the file of the next failed row failed, when the engine said (it comes just before).
    std::string pendingProblem_;
    // The paths whose copy failed in the last synchronisation, and why: their rows are errors
    // again after the next analysis.
    std::unordered_map<std::string, QString> lastFailures_;

    // Controls, named by role.
    QWidget* FolderBar;
    TImageEx* LFolderBack;
    TImageEx* RFolderBack;
    QLineEdit* Edit_LFolder;
    QLineEdit* Edit_RFolder;
    TImageExButton* bt_LBrowse;
    TImageEx* bt_taskconfig;
    TImageExButton* bt_RBrowse;
    TResultTreeView* VST1;
    TResultTreeModel* model_;
    TItemCommands* itemCommands_;
    QWidget* LegendStrip;
    QGroupBox* ResultsFilter;
    QRadioButton* rb_all;
    QRadioButton* rb_changed;
    QRadioButton* rb_conflicts;
    QRadioButton* rb_errors;
    QGroupBox* Actions;
    TImageExButton* BitBtn_cancel;
    TImageExButton* BitBtn_Sync;
    TImageExButton* BitBtn_Analyze;
    QLabel* Label_ActionStatus;
    QLabel* Label_lasttime;
    QProgressBar* pb_action;
    QWidget* Panel3;
    TImageEx* GIFIMG;
    QPlainTextEdit* memo1;
    QTimer* Timer1;
    QTimer* PeriodTimer;
};

} // namespace velmora
