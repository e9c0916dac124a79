// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: a frameless window with a picture header, one tab and one page per job, the
// five header menus, the job commands and import and export of the job list.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/USyncWindowPort.h"

class QAction;
class QKeySequence;
class QLabel;
class QMenu;
class QStackedWidget;

namespace velmora {

class TCreatTaskForm;
class TImageEx;
class TImageExButton;
class TSyncTask;
class TSyncTaskList;

// What the main window asks of the rest of the program.
struct TMainWindowServices {
    TSyncWindowFactory makeSyncWindow;         // one sync window per job
    std::function<bool(const QUrl&)> openUrl;  // the desktop's opener (files and web pages)
    std::function<void(QWidget*)> showOptions; // " Option"; nothing when empty
    std::function<void()> checkNewVersion;     // " Check new version"; nothing when empty
    std::string guideFolder;                   // folder of the HTML guide; empty: the job list's
    std::function<QString(int)> runLogOf;      // the run log file of a job; " Show log" hidden when empty
    // A desktop notification whose click calls the function; false when none could be sent.
    std::function<bool(const QString& summary, const QString& body, std::function<void()> clicked)> notify;
};

class TQuillfenFom : public QWidget {
    Q_OBJECT
public:
    TQuillfenFom(TSyncTaskList& jobs, TMainWindowServices services, QWidget* parent = nullptr);
    // Writes the job list when closing has not.
    ~TQuillfenFom() override;

    // The Quick Start guide's file name, in the program's folder.
    static QString QuickStartFileName() { return QStringLiteral("QuickStart.html"); }

    // What the views show, for tests and pictures.
    int TabStripWidth() const { return tabStripWidth_; }
    int TabCount() const { return tabCount_; }
    int SelectedJob() const { return selected_; }
    int JobViewCount() const { return static_cast<int>(records_.size()); }
    TImageEx* TabOf(int jobIndex) const;
    QLabel* LabelOf(int jobIndex) const;
    QWidget* PageOf(int jobIndex) const;
    TSyncWindowPort* SyncWindowOf(int jobIndex) const;
    QWidget* ShownPage() const;
    QWidget* TabStrip() const { return Pl_jobs; }
    QMenu* MenuOf(const QString& buttonName) const;
    // The job editor while it is open.
    TCreatTaskForm* OpenEditor() const;

public Q_SLOTS:
    // A second start of the program handed over its wish: every job whose window is not busy
    // takes up its start triggers again, as at a start; busy ones are left to their run.
    void RunStartTriggers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One job's views, kept at the job's index.
    struct TJobViews {
        QWidget* page = nullptr;
        std::unique_ptr<TSyncWindowPort> syncWindow;
        TImageEx* tab = nullptr;
        QLabel* label = nullptr;
        bool deleted = false;
    };

    void BuildHeader();
    void BuildMenus();
    // Keys, focus order and names for screen readers (UQuillfenFomKeys.cpp).
    void BuildKeys();
    QAction* AddKey(const QKeySequence& key, std::function<void()> handler);
    void MakeTabReachable(int jobIndex);
    int JobOfTab(const QObject* tab) const;
    // The next (or, with -1, the previous) job not deleted, from the selected one, wrapping.
    void SelectNextJob(int step);
    // The passwords kept for a deleted job's sides over SSH leave the secret store with it.
    void ForgetPasswords(const TSyncTask& deleted);
    void OpenNeighbourMenu(QMenu* from, int step);
    void AnalyzeShownJob();
    void SyncShownJob();
    void CancelShownJob();
    void Rename1Click();
    void ShowLog1Click();
    // A run of the job ended: a window nobody watches (minimised or hidden) notifies the desktop.
    void NotifyUnwatchedRun(int jobIndex);
    // The kept place and column widths (UQuillfenFomPlace.cpp).
    void RestorePlace();
    void KeepPlace();
    void RestoreColumns(QWidget* page);
    // The tab's caption from the job's name.
    void ShowTabName(int jobIndex);
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption, void (TQuillfenFom::*handler)());
    void FormShow();
    void BuildJobViews();
    void CreateJobPage(int jobIndex);
    // The window's minimum follows the largest job page's.
    void FitMinimumToPages();
    void CreateTab(int jobIndex);
    void SelectTab(int jobIndex);
    void ShowJobPage(int jobIndex);
    void LayOutHeader();
    bool AnyRunBusy() const;
    void RetireAll();
    // Writes the job list, telling the user when it was not written. afterChange: right after the
    // user changed the jobs (a held list is told then, and the end of the run still writes);
    // otherwise the end of the run's writing.
    void SaveJobList(bool afterChange = false);

    void MinBtnClick();
    void BigBtnClick();
    // While maximised (Tag 1) the maximise button keeps the picture it shows.
    void FreezeBigBtn();
    void CloseBtnClick();
    void imgHeaderMouseDown(TImageEx* sender, Qt::MouseButton button);
    void OpenMenu(TImageExButton* button, QMenu* menu);
    void bt_addtaskClick();
    void addnewjobFromTemplate1Click();
    void Delete1Click();
    void Exit1Click();
    void Donotcopy1Click();
    void RighttoLeft1Click();
    void ActionmoveRight1Click();
    void Log1Click();
    void ExportTaskList1Click();
    void ImportTaskList1Click();
    void QuickStart1Click();
    void QuillfenHome1Click();
    void checknewversion1Click();
    void About2Click();
    void ScrollTabs(int tabs);
    // The width of the tab bar that shows tabs: up to the arrows when they show, else to its end.
    int TabViewWidth() const;
    // Shows the arrows when the tabs overflow the bar and keeps the strip within its scroll range.
    void FitTabStrip();
    // Scrolls the strip so that the job's whole tab shows.
    void ShowTabInStrip(int jobIndex);
    void RunEnded();

    TSyncTaskList& jobs_;
    TMainWindowServices services_;
    std::vector<TJobViews> records_;
    int selected_ = -1;
    bool nextTabSelected_ = false;
    int tabStripWidth_ = 0;
    int tabCount_ = 0;
    bool shown_ = false;
    bool closing_ = false;
    bool saved_ = false;
    QByteArray keptColumns_;

    QWidget* TopPanel;
    QWidget* Panel3;
    TImageEx* imgHeader;
    TImageEx* Image8;
    TImageEx* Image4;
    QWidget* Panel1;
    QWidget* Panel2;
    TImageExButton* bt_addtask;
    QWidget* panel_tab;
    TImageEx* Image11;
    QWidget* Pl_jobs;
    QWidget* Panel4;
    TImageEx* Image1;
    TImageEx* moveLeftButton;
    TImageEx* MoveRightButton;
    QWidget* panLeft;
    QWidget* panRight;
    QWidget* PanelBottom;
    QWidget* pn_main;
    QStackedWidget* Notebook1;
    TImageExButton* jobbutton;
    TImageExButton* actionbutton;
    TImageExButton* viewbutton;
    TImageExButton* toolsbutton;
    TImageExButton* HelpButton;
    TImageExButton* MinBtn;
    TImageExButton* BigBtn;
    TImageExButton* CloseBtn;
    QMenu* jobMenu_;
    QMenu* actionMenu_;
    QMenu* viewMenu_;
    QMenu* toolsMenu_;
    QMenu* helpMenu_;
};

} // namespace velmora
