// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduling adapter of the windows: this program's scheduled starts in the user's crontab.
#pragma once
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>

#include "scheduling/UCrontab.h"
#include "scheduling/UScheduleTrigger.h"

class QTreeWidget;
class QWidget;

namespace velmora {

// The days a weekly schedule runs on, Monday first; the options dialog fills them before it
// asks for a weekly schedule.
extern TWeekDayFlags SelectedWeekDays;

// What the adapter works on: the crontab, the program the lines start and the session file
// they wait for.
struct TScheduleBackend {
    std::shared_ptr<ICrontab> Crontab;
    QString Executable;
    QString SessionFile;
};

// By default: the crontab program of VELMORA_CRONTAB or the PATH, this running executable and the
// session file of the runtime folder. Tests set their own.
TScheduleBackend& ScheduleBackend();
void SetScheduleBackend(TScheduleBackend backend);

// The local date and time the schedules go by; tests fix it.
QDateTime ScheduleNow();
void SetScheduleClockForTesting(std::function<QDateTime()> clock);

// The name of a schedule made at that time: "MM-dd-yyyy_HHmmss".
QString ScheduleNameFor(const QDateTime& when);

// The locale's long time format without its time zone, and a time in it.
QString LongTimeFormat();
QString LongTimeText(const QTime& time);

// Fills the list (three columns: name, "Daily"/"Weekly"/"Monthly", start time; the program's
// icon on each row) with the schedules that start this very executable, then those of other
// copies whose program is gone, with "program missing" as their type. A table that cannot be
// read is reported and leaves the list empty.
void FillScheduleList(QTreeWidget* ScheduleListView, QWidget* parent = nullptr);

// The type column of a schedule whose program is gone.
inline QString ProgramMissingText() {
    return QStringLiteral("program missing");
}

// Whether a crontab program (and so a cron daemon) is there: the crontab of VELMORA_CRONTAB or
// the PATH.
bool CronAvailable();

// Creates one schedule: type 0 daily every N days, 1 weekly every N weeks on SelectedWeekDays,
// 2 monthly on day N; at the hour and minute of startTime, beginning today. A failure is
// reported in a message box and leaves the crontab as it was; the result says whether it
// was created.
bool CreateScheduleTask(const QString& name, int scheduleType, int n, const QTime& startTime,
                        QWidget* parent = nullptr);

// Removes this executable's schedule of that name, or else a schedule of that name whose program
// is gone; 0 when it was removed, else 1 with the reason.
int DeleteTask(const QString& name, QString* error = nullptr);

} // namespace velmora
