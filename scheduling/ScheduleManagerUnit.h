// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule editor: one daily, weekly or monthly schedule at a start time, told in words.
#pragma once
#include <QDialog>
#include <QSpinBox>
#include <QTime>

#include <vector>

#include "scheduling/UScheduleTrigger.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QTimeEdit;

namespace velmora {

class TImageEx;
class TImageExButton;
class TSyncTaskList;

// A job that a scheduled start runs: its start triggers analyse it, and synchronise it after.
struct TStartJob {
    QString name;
    bool sync = false;
};

// The jobs of the list that a scheduled start runs, in list order: those marked "Analyze On
// Quillfen start" ("Sync On Quillfen start" alone waits for an analysis and runs nothing).
std::vector<TStartJob> StartJobsOf(const TSyncTaskList& jobs);

// The words the schedule editor shows about them: which jobs run at the schedule's times, or
// that none is marked to run at start and how to mark one.
QString StartJobsText(const std::vector<TStartJob>& jobs);

// A spin box that takes any number typed and sets it into its range at once (400 in 1 to 365
// reads 365), where a plain spin box would refuse the keystroke.
class TClampingSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
};

class TScheduleManagerForm : public QDialog {
    Q_OBJECT
public:
    explicit TScheduleManagerForm(QWidget* parent = nullptr);
    ~TScheduleManagerForm() override;

    // Set by OK; cleared by Cancel and each showing.
    bool Accepted() const { return accepted_; }

    // What the caller reads after an accepted close.
    int ScheduleType() const;       // 0 daily, 1 weekly, 2 monthly
    QTime StartTime() const;        // only hour and minute count
    int Interval() const;           // the number of the selected type
    TWeekDayFlags WeekDays() const; // Monday first, 1 for a checked box
    QString Summary() const;

    // The jobs a scheduled start runs, said below the schedule (lb_startjobs).
    void SetStartJobs(const std::vector<TStartJob>& jobs);
    QString StartJobsWords() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void comScheduleTaskChange();
    void RefreshSummary();
    void ShowGroupOf(int type);
    void OkButtonClick();
    void CancelButtonClick();
    void SMCLoseBtnClick();
    void Image2MouseDown(Qt::MouseButton button);
    QTime CurrentTimeOfDay() const;

    bool accepted_ = false;

    TImageEx* Image2;
    QLabel* Label9;
    QWidget* Panel4;
    QFrame* Panel9;
    QLabel* Image1;
    QLabel* abScheduleTaskName;
    QComboBox* comScheduleTask;
    QTimeEdit* dtpStartTime;
    QGroupBox* DailyGroup;
    QGroupBox* WeeklyGroup;
    QGroupBox* MonthlyGroup;
    TClampingSpinBox* seEveryOfDaily;
    TClampingSpinBox* seEveryOfWeekly;
    TClampingSpinBox* seEveryOfMonthly;
    QCheckBox* CheckBoxMon;
    QCheckBox* CheckBoxTue;
    QCheckBox* CheckBoxWed;
    QCheckBox* CheckBoxThu;
    QCheckBox* CheckBoxFri;
    QCheckBox* CheckBoxSat;
    QCheckBox* CheckBoxSun;
    QLabel* lb_startjobs;
    TImageExButton* OkButton;
    TImageExButton* CancelButton;
    TImageExButton* SMCLoseBtn;
};

} // namespace velmora
