// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job editor: creates a new job or changes one, on three pages (General, Filter, Scheduling).
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "jobs/UTFolderSource.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QGroupBox;

namespace velmora {

class IRemoteFolders;
class ISecretStore;
class TImageEx;
class TImageExButton;
class TSyncTask;
class TSyncTaskList;

// The controls of one filter group (Excluded or Included) and the bounds they were filled with.
struct TFilterGroupControls {
    QGroupBox* box = nullptr;
    QCheckBox* sizeMinBox = nullptr;
    QLineEdit* sizeMinEdit = nullptr;
    QComboBox* sizeMinUnit = nullptr;
    QCheckBox* sizeMaxBox = nullptr;
    QLineEdit* sizeMaxEdit = nullptr;
    QComboBox* sizeMaxUnit = nullptr;
    QCheckBox* timeMinBox = nullptr;
    QLineEdit* timeMinEdit = nullptr;
    QCheckBox* timeMaxBox = nullptr;
    QLineEdit* timeMaxEdit = nullptr;
    QTableWidget* patterns = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* delButton = nullptr;
};

class TCreatTaskForm : public QDialog {
    Q_OBJECT
public:
    // jobIndex -1 makes a new job; otherwise the job at that index of the list is edited.
    TCreatTaskForm(TSyncTaskList& jobs, int jobIndex, QWidget* parent = nullptr);
    ~TCreatTaskForm() override;

    int JobIndex() const { return jobIndex_; }
    // Set by a successful OK or Apply; cleared whenever the dialog is shown.
    bool Accepted() const { return accepted_; }
    // The job the dialog made (new-job mode) or changed (edit mode); null before FormShow.
    std::shared_ptr<TSyncTask> Job() const { return job_; }
    // Set by an Apply that changed what an analysis reads (a folder, a filter, the direction):
    // the rows of the job's window no longer describe the job.
    bool PlanOutdated() const { return planOutdated_; }
    // True while the job's window analyses or synchronises, whose worker reads the job: Apply is
    // refused then. Unset: never busy.
    void SetBusyCheck(std::function<bool()> busy) { busy_ = std::move(busy); }

    // What Browse opens: the folder chooser for a side, modal; true when the user confirmed.
    // Tests replace it; an empty function restores the chooser.
    using TFolderChooser = std::function<bool(QWidget* parent, TFolderSource& side)>;
    static void SetFolderChooserForTesting(TFolderChooser chooser);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildGeneralPage(QWidget* page);
    void BuildFilterPage(QWidget* page);
    void BuildSchedulingPage(QWidget* page);
    TFilterGroupControls BuildFilterGroup(QWidget* page, bool exclude, int top);

    void FormShow();
    void FillFromJob(const TSyncTask& job);
    void FillFilterGroup(TFilterGroupControls& group, const std::vector<std::string>& patterns,
                         std::int64_t sizeMin, std::int64_t sizeMax, std::int32_t timeMin,
                         std::int32_t timeMax, int firstBound);
    // Reads every control into a set of changes; nothing when a control holds no valid value
    // (the user has been told).
    bool CopyControlsToJob(TSyncTask& job);

    // Both folders of a new job are set; else tells the user and shows the General page.
    bool FoldersChosen();
    // Names for screen readers, the keys and the focus order.
    void DescribeControls();
    void OkButtonClick();
    void applyButtonClick();
    void CancelButtonClick();
    void SMCLoseBtnClick();
    void SelectPage(int page);
    void Browse(bool left);
    // The side's kind as the user picked it: 0 "Local folder", 1 "Folder over SSH".
    void SideKindChosen(bool left, int kind);
    // Opens the SSH settings of a side; OK there makes it a folder over SSH.
    void OpenSshSide(bool left);
    void ShowSideKind(bool left);
    // Keeps typed passwords in the secret store, and forgets those of sides no longer over SSH.
    void KeepPasswords(const QString& jobName);
    void cb_syncperiodClick();
    void cb_anaperiodClick();
    void cb_synctaskschedulerClick();
    void cb_anataskscheduleClick();

    TSyncTaskList& jobs_;
    int jobIndex_;
    bool accepted_ = false;
    bool planOutdated_ = false;
    std::function<bool()> busy_;
    std::shared_ptr<TSyncTask> job_;
    // The sides being edited: Browse writes here, OK and Apply copy them into the job.
    TFolderSource left_;
    TFolderSource right_;
    // Per side (0 left, 1 right): the password typed in its SSH settings, and whether a kept one
    // is to be forgotten; both take effect on OK or Apply only.
    QString typedPassword_[2];
    bool forgetPassword_[2] = {false, false};
    std::shared_ptr<IRemoteFolders> remote_;
    std::shared_ptr<ISecretStore> secrets_;
    std::int32_t shownDirection_ = 0;
    // What a bound showed when the dialog was filled (index: exclude size min, size max, time min,
    // time max, then the same for include), so that a bound the user left alone keeps its value.
    struct TShownBound {
        std::int64_t value = -1;
        QString text;
        int unit = 0;
    };
    TShownBound shown_[8];

    TImageEx* Image1;
    TImageExButton* SMCLoseBtn;
    TImageExButton* selectButtons_[3];
    QLabel* selectLabels_[3];
    QStackedWidget* Notebook1;
    TImageExButton* OkButton;
    TImageExButton* applyButton;
    TImageExButton* CancelButton;

    // General
    QLineEdit* edit_taskname;
    QLineEdit* edit_lfolder;
    QLineEdit* edit_rfolder;
    TImageExButton* lbrowseButton;
    TImageExButton* RFolderImage;
    QComboBox* cb_lkind; // "Local folder" or "Folder over SSH"
    QComboBox* cb_rkind;
    QRadioButton* rb_sync;
    QRadioButton* rb_backup;
    QComboBox* cb_syncdirect;
    QCheckBox* rb_forcedcopy;
    QCheckBox* rb_Verified;
    QCheckBox* cb_usetasktags;
    QCheckBox* cb_savepv;
    QCheckBox* cb_userTemp;
    QCheckBox* cb_prodelete;
    QLabel* cb_resolveconflicts; // the caption of cb_coflicts
    QComboBox* cb_coflicts;      // its index is the job's Conflicts
    QCheckBox* cb_estimatedisk;

    // Filter
    TFilterGroupControls exclude_;
    TFilterGroupControls include_;
    QCheckBox* cb_excludeempty;
    QCheckBox* cb_excludesystem;
    QCheckBox* cb_excludehidden;

    // Scheduling
    QCheckBox* cb_syncitstart;
    QCheckBox* cb_anaitstart;
    QCheckBox* cb_syncconn;
    QCheckBox* cb_anaconn;
    QCheckBox* cb_synclogoff;
    QCheckBox* cb_anslogoff;
    QCheckBox* cb_syncperiod;
    QCheckBox* cb_anaperiod;
    QSpinBox* edit_hours;
    QSpinBox* edit_minutes;
    QCheckBox* cb_synctaskscheduler;
    QCheckBox* cb_anataskschedule;
    QToolButton* bt_taskconfig;
};

} // namespace velmora
