// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule editor with a fixed clock and locale: its summary texts, the spin boxes clamped
// while typing, the resets on a change of type and the accepted flag.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include "scheduling/ScheduleManagerUnit.h"
#include "scheduling/ScheduleTaskUnit.h"
#include "tests/common/HoverPictures.h"
#include "widgets/ImageEx.h"

using namespace velmora;

// Opens the schedule editor by itself, without the options dialog or a crontab, and checks what it
// shows and reports. The clock hook returns the member `now`, so a test can move time while an
// editor is open. Each test makes an Editor, which opens the form at once; the locale and clock
// must therefore be set before it. Input goes through the widgets, and results are read from the
// form's own methods, such as Summary() and Interval(). Where a test changes the type, it does so
// before the other fields, because that change resets them.
class ScheduleManagerFormTest : public QObject {
    Q_OBJECT

    QDateTime now;

    struct Editor {
        TScheduleManagerForm form;
        Editor() { form.open(); }
        template <class T> T* Get(const char* name) { return form.findChild<T*>(QString::fromLatin1(name)); }
        QComboBox* Type() { return Get<QComboBox>("comScheduleTask"); }
        QSpinBox* Spin(const char* name) { return Get<QSpinBox>(name); }
        void Check(const char* box, bool on) { Get<QCheckBox>(box)->setChecked(on); }
        void Click(const char* button) { QTest::mouseClick(Get<TImageEx>(button), Qt::LeftButton); }
        // Selecting the old text first makes the typed text replace it. The keys arrive one by
        // one, as from a user, so the limits are applied during typing and not by a single
        // setValue().
        void TypeInto(const char* spin, const QString& text) {
            QLineEdit* edit = Spin(spin)->findChild<QLineEdit*>();
            edit->selectAll();
            QTest::keyClicks(Spin(spin), text);
        }
        // True only while the form itself is showing too, as a child of a hidden window is not
        // visible.
        bool Shows(const char* group) { return Get<QGroupBox>(group)->isVisible(); }
    };

private Q_SLOTS:
    void init() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        now = QDateTime(QDate(2026, 12, 17), QTime(14, 5, 9));
        // The lambda reads `now` at each call instead of copying it, so a later change of the
        // member moves the clock.
        SetScheduleClockForTesting([this] { return now; });
    }
    // The hook captures `this`, so it is taken away before the test object goes.
    void cleanup() { SetScheduleClockForTesting({}); }

    // Below the schedule: the jobs its starts will run, or how to mark one.
    void theEditorSaysWhichJobsRunAtItsTimes_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("syncs");
        QTest::addColumn<QString>("text");
        QTest::newRow("none")
            << QStringList{} << QList<bool>{}
            << "No job runs at these times: none is marked to run at start. Mark one in \"Edit this job\", "
               "page \"Scheduling\": \"Analyze On Quillfen start\".";
        QTest::newRow("two") << QStringList{QStringLiteral("Photos"), QStringLiteral("Work")}
                             << QList<bool>{true, false}
                             << "At these times Velmora runs: \"Photos\" (analyse, then synchronise), "
                                "\"Work\" (analyse).";
    }
    void theEditorSaysWhichJobsRunAtItsTimes() {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, syncs);
        QFETCH(QString, text);
        std::vector<TStartJob> jobs;
        // `names` and `syncs` run in parallel, and each row must give them the same length. `true`
        // adds the synchronising to the analysis in the text.
        for (int i = 0; i < names.size(); ++i)
            jobs.push_back({names[i], syncs[i]});
        Editor e;
        // Before it is told, the editor knows of no job.
        QVERIFY(e.form.StartJobsWords().startsWith(QStringLiteral("No job runs")));
        e.form.SetStartJobs(jobs);
        QCOMPARE(e.form.StartJobsWords(), text);
        auto* label = e.Get<QLabel>("lb_startjobs");
        QVERIFY(label->isVisible());
        QCOMPARE(label->toolTip(), text);
        // A long list is cut to its place; its hint keeps it whole.
        std::vector<TStartJob> many(40, TStartJob{QStringLiteral("A job with a long name"), true});
        e.form.SetStartJobs(many);
        QVERIFY(label->text().size() < StartJobsText(many).size());
        QCOMPARE(label->toolTip(), StartJobsText(many));
        // The wrapped text must need no more height than the label has, or its last lines would be
        // cut off on screen.
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
    }

    // The editor takes its start from the clock, seconds included, and shows only the group of the
    // chosen type.
    void opensDailyAtTheCurrentTime() {
        Editor e;
        QCOMPARE(e.Type()->currentText(), QStringLiteral("Daily"));
        QCOMPARE(e.Get<QTimeEdit>("dtpStartTime")->time(), QTime(14, 5, 9));
        QCOMPARE(e.Spin("seEveryOfDaily")->value(), 1);
        QVERIFY(e.Shows("DailyGroup") && !e.Shows("WeeklyGroup") && !e.Shows("MonthlyGroup"));
        QCOMPARE(e.form.Summary(), QStringLiteral("At 2:05:09 PM every day, starting 12/17/26"));
        QCOMPARE(e.form.windowTitle(), QStringLiteral("Schedule Manager"));
    }

    // The number is named only above 1: 1 gives "every day", 3 gives "every 3 days". For the
    // monthly type it is the day of the month, so 15 gives "on day 15 of every month".
    void summary_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QString>("text");
        const QStringList mon{QStringLiteral("CheckBoxMon")};
        QTest::newRow("daily 1") << 0 << 1 << QStringList() << "At 2:05:09 PM every day, starting 12/17/26";
        QTest::newRow("daily 3") << 0 << 3 << QStringList()
                                 << "At 2:05:09 PM every 3 days, starting 12/17/26";
        QTest::newRow("weekly Mon") << 1 << 1 << mon
                                    << "At 2:05:09 PM every Mon of every week, starting 12/17/26";
        QTest::newRow("weekly Mon,Wed,Fri")
            << 1 << 1
            << QStringList{QStringLiteral("CheckBoxMon"), QStringLiteral("CheckBoxWed"),
                           QStringLiteral("CheckBoxFri")}
            << "At 2:05:09 PM every Mon,Wed,Fri of every week, starting 12/17/26";
        QTest::newRow("weekly Sun only") << 1 << 1 << QStringList{QStringLiteral("CheckBoxSun")}
                                         << "At 2:05:09 PM every Sun of every week, starting 12/17/26";
        QTest::newRow("weekly no day")
            << 1 << 1 << QStringList{} << "At 2:05:09 PM every  of every week, starting 12/17/26";
        QTest::newRow("weekly 3 Tue") << 1 << 3 << QStringList{QStringLiteral("CheckBoxTue")}
                                      << "At 2:05:09 PM every Tue of every 3 weeks, starting 12/17/26";
        QTest::newRow("monthly 15") << 2 << 15 << QStringList()
                                    << "At 2:05:09 PM on day 15 of every month, starting 12/17/26";
    }

    void summary() {
        QFETCH(int, type);
        QFETCH(int, n);
        QFETCH(QStringList, days);
        QFETCH(QString, text);
        Editor e;
        e.Type()->setCurrentIndex(type);
        // Indexed by the type: 0 daily, 1 weekly, 2 monthly.
        const char* spins[] = {"seEveryOfDaily", "seEveryOfWeekly", "seEveryOfMonthly"};
        e.Spin(spins[type])->setValue(n);
        if (type == 1) {
            // All seven boxes are set, not just the wanted ones, because Monday starts checked and
            // would otherwise slip into the "Sun only" row.
            for (const char* box : {"CheckBoxMon", "CheckBoxTue", "CheckBoxWed", "CheckBoxThu", "CheckBoxFri",
                                    "CheckBoxSat", "CheckBoxSun"})
                e.Check(box, days.contains(QString::fromLatin1(box)));
        }
        QCOMPARE(e.form.Summary(), text);
        QCOMPARE(e.form.Interval(), n);
    }

    void summaryFollowsTheLocale() {
        // Set before the editor is made. Only the time and date follow the locale; the words stay
        // English. init puts the US locale back for the next test.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Editor e;
        QCOMPARE(e.form.Summary(), QStringLiteral("At 14:05:09 every day, starting 17.12.26"));
        e.Get<QTimeEdit>("dtpStartTime")->setTime(QTime(7, 30, 0));
        QCOMPARE(e.form.Summary(), QStringLiteral("At 07:30:00 every day, starting 17.12.26"));
    }

    // The limits are 1 to 365 days, 1 to 56 weeks and day 1 to 31. The last row types a number too
    // large for an int, which must still end at 31.
    void spinBoxesAreClampedWhileTyping_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("spin");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::newRow("daily 400") << 0 << "seEveryOfDaily"
                                   << "400" << 365;
        QTest::newRow("daily 0") << 0 << "seEveryOfDaily"
                                 << "0" << 1;
        QTest::newRow("daily 12") << 0 << "seEveryOfDaily"
                                  << "12" << 12;
        QTest::newRow("weekly 99") << 1 << "seEveryOfWeekly"
                                   << "99" << 56;
        QTest::newRow("weekly 0") << 1 << "seEveryOfWeekly"
                                  << "0" << 1;
        QTest::newRow("monthly 45") << 2 << "seEveryOfMonthly"
                                    << "45" << 31;
        QTest::newRow("monthly 99999999999") << 2 << "seEveryOfMonthly"
                                             << "99999999999" << 31;
    }

    void spinBoxesAreClampedWhileTyping() {
        QFETCH(int, type);
        QFETCH(QString, spin);
        QFETCH(QString, typed);
        QFETCH(int, value);
        Editor e;
        e.Type()->setCurrentIndex(type);
        e.TypeInto(spin.toLatin1().constData(), typed);
        QSpinBox* box = e.Spin(spin.toLatin1().constData());
        // Value and text are both checked while the field is still being edited, so the user sees
        // the limit at once: typing 400 leaves 365 in the box.
        QCOMPARE(box->value(), value);
        QCOMPARE(box->text(), QString::number(value));
        // Picks the words to look for: "day 31 " for a monthly 45, "every 365 " for a daily 400,
        // and just "every " for 1, where the summary leaves the number out.
        QVERIFY(e.form.Summary().contains(type == 2    ? QStringLiteral("day %1 ").arg(value)
                                          : value == 1 ? QStringLiteral("every ")
                                                       : QStringLiteral("every %1 ").arg(value)));
    }

    void aChangeOfTypeResetsTimeNumberAndDays() {
        Editor e;
        e.Type()->setCurrentIndex(1);
        QVERIFY(e.Get<QCheckBox>("CheckBoxMon")->isChecked());
        e.Check("CheckBoxMon", false);
        e.Check("CheckBoxWed", true);
        e.Spin("seEveryOfWeekly")->setValue(4);
        e.Get<QTimeEdit>("dtpStartTime")->setTime(QTime(6, 0, 0));
        // An hour passes, so the reset must give 15:05:09. That differs from both the opening time
        // of 14:05:09 and the 6:00 set by hand, so neither can pass for a reset.
        now = now.addSecs(3600);
        e.Type()->setCurrentIndex(2);
        QVERIFY(e.Shows("MonthlyGroup") && !e.Shows("WeeklyGroup"));
        QCOMPARE(e.Get<QTimeEdit>("dtpStartTime")->time(), QTime(15, 5, 9));
        // Set by hand again, so that the next change of type has a time to reset as well.
        e.Get<QTimeEdit>("dtpStartTime")->setTime(QTime(6, 0, 0));
        e.Type()->setCurrentIndex(1);
        // Monday is the first flag. It is back although it was cleared, and Wednesday is gone: a
        // return to Weekly starts afresh and does not recall the earlier choice.
        QCOMPARE(e.form.WeekDays(), (TWeekDayFlags{1, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(e.Spin("seEveryOfWeekly")->value(), 1);
        QCOMPARE(e.Get<QTimeEdit>("dtpStartTime")->time(), QTime(15, 5, 9));
        QCOMPARE(e.form.Summary(),
                 QStringLiteral("At 3:05:09 PM every Mon of every week, starting 12/17/26"));
    }

    void acceptedOnlyByOk() {
        {
            Editor e;
            e.Type()->setCurrentIndex(2);
            e.Spin("seEveryOfMonthly")->setValue(15);
            e.Click("OkButton");
            QVERIFY(e.form.Accepted());
            QVERIFY(!e.form.isVisible());
            // The choices must stay readable after the form has closed, as that is when a caller
            // asks for them.
            QCOMPARE(e.form.ScheduleType(), 2);
            QCOMPARE(e.form.Interval(), 15);
            // Shown again, the flag is clear until OK.
            e.form.open();
            QVERIFY(!e.form.Accepted());
            // Cancel comes after an earlier OK on the same form, which shows that the old
            // acceptance does not return.
            e.Click("CancelButton");
            QVERIFY(!e.form.Accepted());
        }
        // A new editor, so the close mark is tried on a form that was never accepted.
        Editor e;
        e.Click("SMCLoseBtn");
        QVERIFY(!e.form.Accepted());
        QVERIFY(!e.form.isVisible());
    }

    // The buttons show their hover pictures; the close mark stays out of the Tab order.
    void buttonsShowTheirHoverPictures() {
        Editor e;
        // Name, picture and Tab order for each button; an empty result means no fault.
        QCOMPARE(test::HoverFaults(e.form, {{"OkButton", "Ok", true},
                                            {"CancelButton", "Cancel", true},
                                            {"SMCLoseBtn", "SMCLoseBtn", false}}),
                 QString());
    }
};

// As the Q_OBJECT class is defined in a .cpp file, its moc output has to be included here, after
// the class.
QTEST_MAIN(ScheduleManagerFormTest)
#include "ScheduleManagerFormTest.moc"
