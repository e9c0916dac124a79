// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' scheduling adapter over TCronSchedules, with message boxes for its failures.
#include "scheduling/ScheduleTaskUnit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QTreeWidget>

#include "scheduling/UCronSchedules.h"
#include "scheduling/USessionFile.h"
#include "widgets/UDialogs.h"

namespace velmora {

// Lists, creates and deletes crontab schedules for the windows, turning failures into message
// boxes or an error text. Each operation builds a short-lived TCronSchedules from the shared
// ScheduleBackend, which fills itself on first use and can be replaced, as can the clock behind
// ScheduleNow. The chosen weekdays are not a parameter of CreateScheduleTask: it reads them from
// this variable, so they must be stored here before that call.
TWeekDayFlags SelectedWeekDays{};

namespace {

// A static inside the function is built at first use, whatever the start-up order of other files.
// An empty function means the system clock.
std::function<QDateTime()>& Clock() {
    static std::function<QDateTime()> clock;
    return clock;
}

// Reads the backend anew on each call, so a replacement takes effect with the next operation. The
// dereference relies on ScheduleBackend filling in a null Crontab.
TCronSchedules Schedules() {
    TScheduleBackend& backend = ScheduleBackend();
    return TCronSchedules(*backend.Crontab, backend.Executable.toStdString(),
                          backend.SessionFile.toStdString());
}

void ShowError(QWidget* parent, const QString& text) {
    TMessageBox::Show(parent, text, QStringLiteral("Velmora"), QMessageBox::NoIcon);
}

} // namespace

TScheduleBackend& ScheduleBackend() {
    static TScheduleBackend backend;
    // A null Crontab marks the backend as unfilled. Setting a backend without one therefore brings
    // all three defaults back at the next call, its own Executable and SessionFile included. The
    // application object must exist by then, as applicationFilePath needs it.
    if (!backend.Crontab) {
        backend.Crontab = std::make_shared<TCrontabProgram>(CrontabProgramFromEnvironment());
        backend.Executable = QCoreApplication::applicationFilePath();
        backend.SessionFile = QString::fromStdString(SessionVariablesFile());
    }
    return backend;
}

void SetScheduleBackend(TScheduleBackend backend) {
    ScheduleBackend() = std::move(backend);
}

QDateTime ScheduleNow() {
    return Clock() ? Clock()() : QDateTime::currentDateTime();
}

void SetScheduleClockForTesting(std::function<QDateTime()> clock) {
    Clock() = std::move(clock);
}

// The name is exact to the second: 14:07:09 ends it with _140709, and two calls within one second
// give the same name.
QString ScheduleNameFor(const QDateTime& when) {
    return when.toString(QStringLiteral("MM-dd-yyyy_HHmmss"));
}

QString LongTimeFormat() {
    // Qt's long time format names the time zone ("t"); a time of day has none.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Takes the blanks before the zone and its brackets along: "HH:mm:ss (t)" becomes "HH:mm:ss".
    // A zone in front would leave a leading blank, which the trim removes.
    format.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return format.trimmed();
}

QString LongTimeText(const QTime& time) {
    return QLocale().toString(time, LongTimeFormat());
}

void FillScheduleList(QTreeWidget* ScheduleListView, QWidget* parent) {
    // Cleared before reading, so a failed read leaves an empty list and not outdated rows.
    ScheduleListView->clear();
    const TResult<std::vector<TScheduleItem>> items = Schedules().List();
    if (!items) {
        ShowError(parent, QStringLiteral("Error in crontab. The schedules cannot be read:\n") +
                              QString::fromStdString(items.Error().Message()));
        return;
    }
    QIcon icon = QFileIconProvider().icon(QFileInfo(ScheduleBackend().Executable));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    for (const TScheduleItem& item : *items) {
        auto* row = new QTreeWidgetItem(ScheduleListView);
        row->setText(0, QString::fromStdString(item.Name));
        row->setText(1, QString::fromStdString(TriggerTypeText(item.Trigger.TriggerType)));
        // A trigger holds only hour and minute, so the seconds are shown as 0.
        row->setText(2, LongTimeText(QTime(item.Trigger.StartHour, item.Trigger.StartMinute, 0)));
        row->setIcon(0, icon);
    }
    // Lines of copies whose program is gone: shown for the user to remove, never removed here,
    // since a copy on a drive that is not plugged in only looks gone.
    const TResult<std::vector<TScheduleItem>> missing = Schedules().ListProgramMissing();
    // Gives up silently: the rows already added are valid without these extra ones.
    if (!missing)
        return;
    for (const TScheduleItem& item : *missing) {
        auto* row = new QTreeWidgetItem(ScheduleListView);
        row->setText(0, QString::fromStdString(item.Name));
        row->setText(1, ProgramMissingText());
        row->setText(2, LongTimeText(QTime(item.Trigger.StartHour, item.Trigger.StartMinute, 0)));
        const QString tip =
            QStringLiteral("Velmora is not at %1: this schedule cannot start. A copy on a drive "
                           "that is not plugged in only looks gone; remove the schedule when it "
                           "is no longer wanted.")
                .arg(QString::fromStdString(item.Executable));
        for (int column = 0; column < 3; ++column)
            row->setToolTip(column, tip);
    }
}

bool CronAvailable() {
    // Looks at the environment anew and does not consult the backend that SetScheduleBackend may
    // have put in place.
    return CrontabProgramFound(CrontabProgramFromEnvironment());
}

bool CreateScheduleTask(const QString& name, int scheduleType, int n, const QTime& startTime,
                        QWidget* parent) {
    // The schedule starts today by ScheduleNow. Only hour and minute are passed on, so 08:30:45 is
    // stored as 08:30.
    const QDate today = ScheduleNow().date();
    const TScheduleTrigger trigger =
        MakeTrigger(scheduleType, n, startTime.hour(), startTime.minute(),
                    {today.year(), today.month(), today.day()}, SelectedWeekDays);
    if (const TResult<std::string> created = Schedules().Create(name.toStdString(), trigger); !created) {
        ShowError(parent, QStringLiteral("Error in crontab. The schedule cannot be created:\n") +
                              QString::fromStdString(created.Error().Message()));
        return false;
    }
    return true;
}

// Returns 0 for success and 1 for failure. The second attempt, for lines whose program is missing,
// runs only when the ordinary deletion fails.
int DeleteTask(const QString& name, QString* error) {
    const TStatus deleted = Schedules().Delete(name.toStdString());
    if (deleted || Schedules().DeleteProgramMissing(name.toStdString()))
        return 0;
    // The caller may pass null for error. The text is that of the first attempt, and on success it
    // stays untouched.
    if (error)
        *error = QString::fromStdString(deleted.Error().Message());
    return 1;
}

} // namespace velmora
