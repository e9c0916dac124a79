// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog: start at login and the update check on one page, the scheduled starts on the other.
#pragma once
#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QTreeWidget;

namespace velmora {

class TDM;
class TImageEx;
class TImageExButton;
class TScheduleManagerForm;
class TSyncTaskList;

class TOptionFrm : public QDialog {
    Q_OBJECT
public:
    // dm runs the update check of CheckUpdateBtn; without one the button does nothing. jobs: the
    // job list, whose jobs marked to run at start the schedule editor names.
    explicit TOptionFrm(TDM* dm, QWidget* parent = nullptr, const TSyncTaskList* jobs = nullptr);
    ~TOptionFrm() override;

    // Test seam: runs the schedule editor in place of its modal showing (the runner shows it,
    // fills it and presses a button). An empty function restores the modal showing.
    static void SetScheduleEditorRunnerForTesting(std::function<void(TScheduleManagerForm&)> runner);
    // Test seam: runs the dialog that ShowOptionsDialog opens in place of its modal showing.
    static void SetRunnerForTesting(std::function<void(TOptionFrm&)> runner);

protected:
    void showEvent(QShowEvent* event) override;
    // A click on a page button's caption acts as a click on the button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void select1ButtonClick();
    void select2ButtonClick();
    void ApplyBtnClick();
    void SMCLoseBtnClick();
    void CheckUpdateBtnClick();
    void AddScheduleBtnClick();
    void RemoveScheduleBtnClick();
    void ClearAllBtnClick();
    void Image1MouseDown(Qt::MouseButton button);

    TDM* dm_;
    const TSyncTaskList* jobs_;

    TImageEx* Image1;
    TImageExButton* select1Button;
    TImageExButton* select2Button;
    QLabel* Label1;
    QLabel* Label2;
    TImageExButton* SMCLoseBtn;
    TImageExButton* ImageEx1;
    TImageExButton* ApplyBtn;
    TImageExButton* AddScheduleBtn;
    TImageExButton* RemoveScheduleBtn;
    TImageExButton* ClearAllBtn;
    TImageExButton* CheckUpdateBtn;
    QStackedWidget* Notebook1;
    QGroupBox* GroupBox2;
    QCheckBox* ChkRun;
    QGroupBox* GroupBox4;
    QCheckBox* cbCheckUpdate;
    QLabel* LabelVer;
    QTreeWidget* ScheduleListView;
};

// Opens the options dialog modally over the parent and frees it afterwards (the main window's
// " Option").
void ShowOptionsDialog(TDM* dm, QWidget* parent, const TSyncTaskList* jobs = nullptr);

} // namespace velmora
