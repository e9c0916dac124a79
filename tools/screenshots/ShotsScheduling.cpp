// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the schedule editor (each kind) and of both pages of the options dialog, over a
// made-up crontab with two schedules and temporary settings.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>

#include "scheduling/ScheduleManagerUnit.h"
#include "scheduling/ScheduleTaskUnit.h"
#include "scheduling/UAutostartEntry.h"
#include "scheduling/UCronSchedules.h"
#include "scheduling/UOptionFrm.h"
#include "tools/screenshots/ShotKit.h"

namespace velmora::shots {

namespace {

// A crontab held in memory.
class TMemoryCrontab : public ICrontab {
public:
    TResult<std::string> Read() override { return table_; }
    // Replaces the whole table, as installing a crontab does, so a writer has to pass back the
    // lines it wants to keep.
    TStatus Write(const std::string& table) override {
        table_ = table;
        return {};
    }

private:
    std::string table_ = "MAILTO=me@example.org\n";
};

template <class T> T* Child(QWidget* window, const char* name) {
    // Gives null when the name or the type does not match. The callers use the result at once, so
    // the names here must follow those in the forms.
    return window->findChild<T*>(QString::fromLatin1(name));
}

// A left click as the mouse gives it.
void Click(QWidget* control) {
    const QPointF at(4, 4);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The button that caused the event is the left one both times, but the set of buttons held
        // down is empty on release, as with a real mouse.
        QMouseEvent event(type, at, control->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &event);
    }
}

} // namespace

// The order matters: settings folder, locale, clock and schedule backend are replaced first, and
// the forms are created after that, so that they start from these made-up values.
void SaveSchedulingShots() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // QSettings may have worked out its folder earlier in the run, when a changed environment
    // variable no longer reaches it, so its path is set directly as well.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    // Widgets take the default locale when they are created. A fixed one keeps dates and times
    // alike on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetScheduleClockForTesting([] { return QDateTime(QDate(2026, 12, 16), QTime(14, 30, 5)); });

    const QString program = QStringLiteral("/opt/velmora/Velmora");
    auto crontab = std::make_shared<TMemoryCrontab>();
    // The backend shares this crontab object with the TCronSchedules below, so schedules created
    // there are in the table that the backend holds.
    SetScheduleBackend({crontab, program, QStringLiteral("/run/user/1000/velmora-session")});
    (void)WriteAutostartEntry(AutostartEntryPath(), program.toStdString());
    {
        // The block ends the store's life before any form opens, which writes the value out.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmora"),
                        QStringLiteral("Velmora"));
        store.setValue(QStringLiteral("CheckUpdate"), 1);
    }

    {
        TScheduleManagerForm editor;
        editor.show();
        SaveWithHovers(
            &editor, QStringLiteral("ScheduleManagerForm-Daily"),
            {QStringLiteral("OkButton"), QStringLiteral("CancelButton"), QStringLiteral("SMCLoseBtn")});
        // The kind constants serve as positions in the combo box, so their values must follow the
        // order of its entries.
        Child<QComboBox>(&editor, "comScheduleTask")->setCurrentIndex(kScheduleWeekly);
        Child<QSpinBox>(&editor, "seEveryOfWeekly")->setValue(2);
        Child<QCheckBox>(&editor, "CheckBoxWed")->setChecked(true);
        Child<QCheckBox>(&editor, "CheckBoxFri")->setChecked(true);
        Save(&editor, QStringLiteral("ScheduleManagerForm-Weekly"));
        // The same form goes on from weekly to monthly, so values set for the earlier kind are not
        // reset here.
        Child<QComboBox>(&editor, "comScheduleTask")->setCurrentIndex(kScheduleMonthly);
        Child<QSpinBox>(&editor, "seEveryOfMonthly")->setValue(15);
        Child<QTimeEdit>(&editor, "dtpStartTime")->setTime(QTime(6, 0, 0));
        editor.SetStartJobs({{QStringLiteral("Photos"), true}, {QStringLiteral("Work papers"), false}});
        Save(&editor, QStringLiteral("ScheduleManagerForm-Monthly"));
    }

    // The names given to Create hold a date and time: "12-16-2026_143005" is the fixed clock's 16
    // December 2026, 14:30:05. The first schedule is daily at 14:30, the second weekly with an
    // interval of 2 at 08:15, with the second and fourth of its seven day flags set.
    TCronSchedules schedules(*crontab, program.toStdString(), "/run/user/1000/velmora-session");
    (void)schedules.Create("12-16-2026_143005", MakeTrigger(kScheduleDaily, 1, 14, 30, {2026, 12, 16}, {}));
    (void)schedules.Create("12-16-2026_143112",
                           MakeTrigger(kScheduleWeekly, 2, 8, 15, {2026, 12, 16}, {0, 1, 0, 1, 0, 0, 0}));
    {
        // Opened after both schedules are in the crontab, since its second page lists them.
        TOptionFrm options(nullptr);
        options.show();
        SaveWithHovers(
            &options, QStringLiteral("OptionFrm-GeneralSettings"),
            {QStringLiteral("ApplyBtn"), QStringLiteral("CheckUpdateBtn"), QStringLiteral("SMCLoseBtn")});
        Click(Child<QWidget>(&options, "select2Button"));
        auto* list = Child<QTreeWidget>(&options, "ScheduleListView");
        // Selects the second row, counted from 0. It needs both schedules in the list, or there is
        // no such item.
        list->setCurrentItem(list->topLevelItem(1));
        SaveWithHovers(&options, QStringLiteral("OptionFrm-Scheduling"),
                       {QStringLiteral("AddScheduleBtn"), QStringLiteral("RemoveScheduleBtn"),
                        QStringLiteral("ClearAllBtn")});
    }
    // The clock and the locale are process-wide, and main takes more pictures after this function,
    // so both overrides are ended here.
    SetScheduleClockForTesting({});
    QLocale::setDefault(QLocale::system());
}

} // namespace velmora::shots
