// SPDX-License-Identifier: GPL-3.0-or-later
// The job editor over an in-memory job list: modes, conversions, enabling rules and the rule
// that nothing changes unless every field is valid.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "platform/UDosTime.h"
#include "tests/common/HoverPictures.h"
#include "tests/common/TempTree.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;

// Drives the job editor over a TSyncTaskList built anew for each test, either as a new job (index
// -1, finished with OK) or as an edit of a job that AddJob put in the list (index 0, finished with
// Apply). Values go from the stored job into the controls on opening and come back only when the
// fields pass their checks. A function replaces the folder chooser and message boxes get their
// answers in advance, so both must be set before the click that needs them. The chooser hook and
// the list of shown messages are static, so init clears both.
class CreatTaskFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TTempTree> tmp;
    std::unique_ptr<TSyncTaskList> jobs;

    // A job already in the list, as read from a file.
    std::shared_ptr<TSyncTask> AddJob(const std::string& name) {
        // The returned pointer shares the job with the list, so tests read what Apply wrote
        // straight from it, even after the editor is gone.
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name;
        // Type 1 on both sides is what lets Browse open the folder chooser; a side of type 0
        // ignores the button, as browseOfAnotherKindOfSideDoesNothing shows.
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = "/left";
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = "/right";
        job->AddToTaskList(*jobs);
        // Set after the job has joined the list, so that nothing done on joining remains in
        // ListState. A job added by the editor itself carries 2 instead.
        job->ListState = 0;
        return job;
    }

    // An editor, shown (not run), with its controls at hand.
    struct Editor {
        TCreatTaskForm form;
        // The index picks the mode: -1 starts a new job, 0 edits the first job of the list. open()
        // returns at once, so the test keeps control.
        Editor(TSyncTaskList& list, int index) : form(list, index) { form.open(); }
        template <typename T> T* Get(const char* name) const {
            T* control = form.findChild<T*>(QString::fromLatin1(name));
            // Ends the whole test program with the missing name, which says more than a crash on a
            // null pointer in a later line.
            if (!control)
                qFatal("no control %s", name);
            return control;
        }
        void Click(const char* name) { QTest::mouseClick(Get<TImageEx>(name), Qt::LeftButton); }
        // A click toggles, so it is sent only when the box is not yet in the wanted state. It
        // lands 6 pixels from the left, on the tick mark, because a point in the middle of a wide
        // box could miss its short label and do nothing.
        void Check(const char* name, bool on) {
            auto* box = Get<QCheckBox>(name);
            if (box->isChecked() != on)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        // Empties the edit by keys, then puts the cursor at 0 so that a time edit fills from its
        // first digit: 123120082359 becomes 12-31-2008 23:59.
        void Type(const char* name, const QString& text) {
            auto* edit = Get<QLineEdit>(name);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            edit->setCursorPosition(0);
            QTest::keyClicks(edit, text);
        }
        // Picks both folders through Browse, as the user does.
        void PickFolders() {
            // The function takes the place of the chooser dialog: it keeps a path the side already
            // has, fills an empty one with /picked, and returns true as if OK had been pressed.
            TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
                side.FolerAllName = side.FolerAllName.empty() ? "/picked" : side.FolerAllName;
                return true;
            });
            Click("lbrowseButton");
            Click("RFolderImage");
        }
        // Column 1 holds the pattern and column 0 the row number. The row must already exist; a
        // grid without stored patterns has a blank row 0 to write to.
        void SetPattern(const char* grid, int row, const QString& text) {
            auto* table = Get<QTableWidget>(grid);
            table->item(row, 1)->setText(text);
        }
    };

private Q_SLOTS:
    // Runs before each test and each data row. The chooser function may hold references to locals
    // of the test before, so it must be dropped here before another editor can call it.
    void init() {
        tmp = std::make_unique<test::TTempTree>("editor");
        jobs = std::make_unique<TSyncTaskList>(tmp->Root() + "/");
        TMessageBox::ClearShown();
        TCreatTaskForm::SetFolderChooserForTesting({});
    }

    void newJobTakesTheDefaultsAndJoinsTheList() {
        Editor e(*jobs, -1);
        QVERIFY(e.Get<TImageEx>("OkButton")->isVisibleTo(&e.form));
        QVERIFY(!e.Get<TImageEx>("applyButton")->isVisibleTo(&e.form));
        QVERIFY(e.Get<QRadioButton>("rb_sync")->isChecked());
        QCOMPARE(e.Get<QStackedWidget>("Notebook1")->currentIndex(), 0);
        for (const char* name : {"rb_forcedcopy", "rb_Verified", "cb_usetasktags"})
            QVERIFY2(!e.Get<QCheckBox>(name)->isEnabled(), name);
        e.Type("edit_taskname", QStringLiteral("Photos"));
        e.PickFolders();
        e.Click("OkButton");
        QVERIFY(e.form.Accepted());
        QCOMPARE(jobs->Count(), 1);
        const auto job = jobs->GetSyncTask(0);
        QCOMPARE(job, e.form.Job());
        QCOMPARE(job->SyncName, std::string("Photos"));
        QCOMPARE(job->ListState, 2);
        QCOMPARE(job->LFolder.DeviceType, 1);
        QCOMPARE(job->RFolder.DeviceType, 1);
        // From here on, the values are what an untouched editor stores: two-way direction, a
        // period of 2 hours 0 minutes that no trigger uses, and no filters.
        QCOMPARE(job->SyncDirection, 0);
        QCOMPARE(job->Hours, 2);
        QCOMPARE(job->minutes, 0);
        QCOMPARE(job->PeriodSync, 0);
        QCOMPARE(job->PeriodAnalyze, 0);
        QCOMPARE(job->ExcludeFilter, TFilterBounds{});
        QVERIFY(job->ExcludeFilterr.empty());
    }

    // Names are compared after cutting blanks at the ends and with regard to case: with Alpha in
    // the list, Alpha between blanks is refused while alpha is added. An empty name and one of
    // only blanks get different messages.
    void newJobName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // empty: added
        QTest::newRow("same") << QStringLiteral("Alpha")
                              << QStringLiteral("The Job name exists, please rename the new job!");
        QTest::newRow("blanks at the ends")
            << QStringLiteral("  Alpha\t")
            << QStringLiteral("The Job name exists, please rename the new job!");
        QTest::newRow("other case") << QStringLiteral("alpha") << QString();
        QTest::newRow("empty") << QString() << QStringLiteral("Please enter a name for the new job!");
        QTest::newRow("blanks only")
            << QStringLiteral("  \t ")
            << QStringLiteral("The Job name is only blanks, please enter a name for the new job!");
        QTest::newRow("new") << QStringLiteral("Beta") << QString();
    }

    void newJobName() {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const bool added = refusal.isEmpty();
        AddJob("Alpha");
        Editor e(*jobs, -1);
        e.PickFolders();
        // Leaves page 0, so that finding the editor back on it below proves that the refusal
        // turned the page.
        e.Click("select3Button");
        e.Type("edit_taskname", name);
        if (!added)
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
        e.Click("OkButton");
        QCOMPARE(e.form.Accepted(), added);
        QCOMPARE(jobs->Count(), added ? 2 : 1);
        QCOMPARE(TMessageBox::Shown().size(), added ? 0 : 1);
        if (!added) {
            QCOMPARE(TMessageBox::Shown().first().text, refusal);
            QCOMPARE(TMessageBox::Shown().first().caption, QStringLiteral("Velmora"));
            QCOMPARE(e.Get<QStackedWidget>("Notebook1")->currentIndex(), 0);
            QVERIFY(e.form.isVisible());
        }
    }

    // A new job needs both folders.
    void newJobFolders_data() {
        // Two blanks count as no folder at all. The messages tell apart a missing left folder, a
        // missing right one and both.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("refusal"); // empty: added
        QTest::newRow("none") << QString() << QString()
                              << QStringLiteral("Please choose the left and right folders of the job!");
        QTest::newRow("no right") << QStringLiteral("/l") << QString()
                                  << QStringLiteral("Please choose the right folder of the job!");
        QTest::newRow("blank left") << QStringLiteral("  ") << QStringLiteral("/r")
                                    << QStringLiteral("Please choose the left folder of the job!");
        QTest::newRow("both") << QStringLiteral("/l") << QStringLiteral("/r") << QString();
    }

    void newJobFolders() {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, refusal);
        Editor e(*jobs, -1);
        e.Type("edit_taskname", QStringLiteral("Folders"));
        const std::string sides[2] = {left.toStdString(), right.toStdString()};
        // A side with an empty path is not browsed, so it stays as a new job has it. The blanks of
        // the third row are not empty, so they do pass through the chooser.
        for (int i = 0; i < 2; ++i) {
            if (sides[i].empty())
                continue;
            TCreatTaskForm::SetFolderChooserForTesting([path = sides[i]](QWidget*, TFolderSource& side) {
                side.FolerAllName = path;
                return true;
            });
            e.Click(i == 0 ? "lbrowseButton" : "RFolderImage");
        }
        e.Click("select2Button");
        if (!refusal.isEmpty())
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
        e.Click("OkButton");
        QCOMPARE(e.form.Accepted(), refusal.isEmpty());
        QCOMPARE(jobs->Count(), refusal.isEmpty() ? 1 : 0);
        QCOMPARE(TMessageBox::Shown().size(), refusal.isEmpty() ? 0 : 1);
        if (!refusal.isEmpty()) {
            QCOMPARE(TMessageBox::Shown().first().text, refusal);
            QCOMPARE(TMessageBox::Shown().first().caption, QStringLiteral("Velmora"));
            QCOMPARE(e.Get<QStackedWidget>("Notebook1")->currentIndex(), 0);
            QVERIFY(e.form.isVisible());
        }
    }

    // Size bounds: what the box shows for a stored value, and what Apply stores when the user
    // leaves it alone or types a number and a unit.
    void sizeBounds_data() {
        // Sizes are stored in bytes, with -1 for no bound, and units are 0 for B, 1 for KB and 2
        // for MB. A larger unit is taken only above 1024 of the smaller one, and the remainder is
        // dropped: 1024 shows as 1024 B, 1025 as 1 KB, 1048576 as 1024 KB and 1049600, which is
        // 1025 KB, as 1 MB.
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("typed"); // empty: left alone
        QTest::addColumn<int>("typedUnit");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("shownUnit");
        QTest::newRow("5 KB typed") << qint64(-1) << QStringLiteral("5") << 1 << qint64(5120)
                                    << QStringLiteral("5") << QStringLiteral("KB");
        // The box shows 1 KB, yet reading that back would give 1024. Apply must therefore keep the
        // stored 1025 when the user has not touched the field.
        QTest::newRow("1,025 untouched")
            << qint64(1025) << QString() << 0 << qint64(1025) << QStringLiteral("1") << QStringLiteral("KB");
        QTest::newRow("1,049,600 untouched") << qint64(1049600) << QString() << 0 << qint64(1049600)
                                             << QStringLiteral("1") << QStringLiteral("MB");
        QTest::newRow("1,048,576 shows KB") << qint64(1048576) << QString() << 0 << qint64(1048576)
                                            << QStringLiteral("1024") << QStringLiteral("KB");
        QTest::newRow("1,024 shows B") << qint64(1024) << QString() << 0 << qint64(1024)
                                       << QStringLiteral("1024") << QStringLiteral("B");
        // 2047 * 1024 * 1024 = 2146435072, the largest whole number of MB that fits a signed
        // 32-bit value with its limit of 2147483647.
        QTest::newRow("2047 MB typed") << qint64(-1) << QStringLiteral("2047") << 2 << qint64(2146435072LL)
                                       << QStringLiteral("2047") << QStringLiteral("MB");
        QTest::newRow("1,025 retyped as 2 KB") << qint64(1025) << QStringLiteral("2") << 1 << qint64(2048)
                                               << QStringLiteral("2") << QStringLiteral("KB");
    }

    void sizeBounds() {
        QFETCH(qint64, stored);
        QFETCH(QString, typed);
        QFETCH(int, typedUnit);
        QFETCH(qint64, expected);
        QFETCH(QString, shownText);
        QFETCH(QString, shownUnit);
        auto job = AddJob("Sizes");
        job->ExcludeFilter.FileSizeMin = stored;
        {
            Editor e(*jobs, 0);
            QCOMPARE(e.Get<QCheckBox>("cb_exfilesizemin")->isChecked(), stored != -1);
            QCOMPARE(e.Get<QLineEdit>("Edit_exfilesizemin")->isEnabled(), stored != -1);
            if (!typed.isEmpty()) {
                e.Check("cb_exfilesizemin", true);
                e.Type("Edit_exfilesizemin", typed);
                e.Get<QComboBox>("Edit_exfilesizemin_b")->setCurrentIndex(typedUnit);
            }
            e.Click("applyButton");
            QVERIFY(e.form.Accepted());
        }
        QCOMPARE(job->ExcludeFilter.FileSizeMin, expected);
        Editor again(*jobs, 0);
        QVERIFY(again.Get<QCheckBox>("cb_exfilesizemin")->isChecked());
        QCOMPARE(again.Get<QLineEdit>("Edit_exfilesizemin")->text(), shownText);
        QCOMPARE(again.Get<QComboBox>("Edit_exfilesizemin_b")->currentText(), shownUnit);
    }

    // What a size bound cannot hold (the job list keeps 32 bits) is refused with a message, and
    // nothing of the job changes.
    void sizeTooLargeIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");
        // 2048 MB is 2147483648 bytes, one more than a signed 32-bit value can hold. The 9999 of
        // the next row is the largest number the edit takes, since it stops at four digits.
        QTest::newRow("2048 MB, at least") << QStringLiteral("2048") << QStringLiteral("exfilesizemin");
        QTest::newRow("9999 MB, not more than") << QStringLiteral("9999") << QStringLiteral("infilesizemax");
    }

    void sizeTooLargeIsRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, box);
        auto job = AddJob("Too large");
        const QByteArray check = "cb_" + box.toLatin1();
        const QByteArray edit = "Edit_" + box.toLatin1();
        Editor e(*jobs, 0);
        // A valid change to another setting: SaveOldFile still being 0 at the end shows that the
        // refusal came before anything was written.
        e.Check("cb_savepv", true);
        e.Check(check.constData(), true);
        e.Type(edit.constData(), typed);
        e.Get<QComboBox>((edit + "_b").constData())->setCurrentIndex(2);
        e.Click("select1Button");
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        e.Click("applyButton");
        QVERIFY(!e.form.Accepted());
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text,
                 QStringLiteral("\"%1 MB\" is too large. A size bound can be at most 2047 MB.").arg(typed));
        QCOMPARE(e.Get<QStackedWidget>("Notebook1")->currentIndex(), 1);
        QCOMPARE(job->SaveOldFile, 0);
        QCOMPARE(job->ExcludeFilter.FileSizeMin, -1);
        QCOMPARE(job->IncludeFilter.FileSizeMax, -1);
    }

    void checkedSizeWithoutNumberKeepsTheField() {
        Editor e(*jobs, -1);
        e.Type("edit_taskname", QStringLiteral("Empty size"));
        e.PickFolders();
        // A ticked box with no number amounts to no bound: the job is still added, the field stays
        // -1, and the box is off on reopening.
        e.Check("cb_infilesizemax", true);
        e.Click("OkButton");
        QCOMPARE(jobs->GetSyncTask(0)->IncludeFilter.FileSizeMax, -1);
        Editor again(*jobs, 0);
        QVERIFY(!again.Get<QCheckBox>("cb_infilesizemax")->isChecked());
    }

    void numberEditTakesDigitsOnly() {
        Editor e(*jobs, -1);
        e.Check("cb_exfilesizemin", true);
        // The letter and the dash are skipped and the edit is full after four digits, so 1, 2, 3,
        // 4 remain and 5, 6, 7 are lost.
        e.Type("Edit_exfilesizemin", QStringLiteral("1a2-34567"));
        QCOMPARE(e.Get<QLineEdit>("Edit_exfilesizemin")->text(), QStringLiteral("1234"));
    }

    void timeRoundTripAndUncheckedBound() {
        auto job = AddJob("Times");
        {
            Editor e(*jobs, 0);
            e.Check("cb_exfiletimemin", true);
            // Typed as month, day, year, hour and minute without separators. The time is stored in
            // packed DOS form with 0 seconds, because the edit has no place for them.
            e.Type("edit_exfiletimemin", QStringLiteral("123120082359"));
            e.Type("edit_infiletimemax", QStringLiteral("010120200000")); // box stays unchecked
            e.Click("applyButton");
        }
        QCOMPARE(job->ExcludeFilter.FileTimeMin, PackDosFields(2008, 12, 31, 23, 59, 0));
        QCOMPARE(job->IncludeFilter.FileTimeMax, -1);
        Editor again(*jobs, 0);
        QVERIFY(again.Get<QLineEdit>("edit_exfiletimemin")->isEnabled());
        QCOMPARE(again.Get<QLineEdit>("edit_exfiletimemin")->text(), QStringLiteral("12-31-2008 23:59"));
    }

    void untouchedTimeKeepsItsSeconds() {
        auto job = AddJob("Seconds");
        // The edit shows no seconds, so rebuilding the value from its text would turn 08:30:44
        // into 08:30:00. An untouched time has to keep the stored value. DOS time counts in steps
        // of two seconds, so an even number such as 44 packs without loss.
        job->IncludeFilter.FileTimeMin = PackDosFields(2010, 6, 1, 8, 30, 44);
        Editor e(*jobs, 0);
        e.Click("applyButton");
        QCOMPARE(job->IncludeFilter.FileTimeMin, PackDosFields(2010, 6, 1, 8, 30, 44));
    }

    void badTimeChangesNothing_data() {
        // The first three have a digit in every place and fail only as dates or hours; the last
        // stops after month and day.
        QTest::addColumn<QString>("typed");
        QTest::newRow("month 13") << QStringLiteral("133120080000");
        QTest::newRow("31 February") << QStringLiteral("023120080000");
        QTest::newRow("hour 24") << QStringLiteral("010120082400");
        QTest::newRow("incomplete") << QStringLiteral("0101");
    }

    void badTimeChangesNothing() {
        QFETCH(QString, typed);
        auto job = AddJob("Bad time");
        Editor e(*jobs, 0);
        e.Check("cb_savepv", true);
        e.Check("cb_infiletimemax", true);
        e.Type("edit_infiletimemax", typed);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        e.Click("applyButton");
        QVERIFY(!e.form.Accepted());
        QVERIFY(e.form.isVisible());
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(TMessageBox::Shown().first().text.contains(QStringLiteral("MM-DD-YYYY hh:mm")));
        QCOMPARE(e.Get<QStackedWidget>("Notebook1")->currentIndex(), 1);
        QCOMPARE(job->SaveOldFile, 0);
        QCOMPARE(job->IncludeFilter.FileTimeMax, -1);
    }

    // 0 is two-way, and both 1 and 2 show as Backup. The radio button cannot tell those two apart,
    // so the editor has to keep a stored 1 even if Backup is clicked again; a change from two-way
    // stores 2.
    void direction_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("pickBackup"); // click Backup (again)
        QTest::addColumn<int>("expected");
        QTest::newRow("1 stays 1") << 1 << false << 1;
        QTest::newRow("1 clicked again stays 1") << 1 << true << 1;
        QTest::newRow("2 stays 2") << 2 << false << 2;
        QTest::newRow("two-way to Backup") << 0 << true << 2;
    }

    void direction() {
        QFETCH(int, stored);
        QFETCH(bool, pickBackup);
        QFETCH(int, expected);
        auto job = AddJob("Direction");
        job->SyncDirection = stored;
        Editor e(*jobs, 0);
        QCOMPARE(e.Get<QRadioButton>("rb_backup")->isChecked(), stored != 0);
        if (pickBackup)
            QTest::mouseClick(e.Get<QRadioButton>("rb_backup"), Qt::LeftButton, {}, QPoint(6, 10));
        e.Click("applyButton");
        QCOMPARE(job->SyncDirection, expected);
    }

    void periodicBoxes() {
        auto job = AddJob("Periodic");
        job->PeriodSync = 1;
        job->PeriodAnalyze = 1;
        job->Hours = 3;
        job->minutes = 15;
        Editor e(*jobs, 0);
        // cb_syncperiod includes the analysis: it ticks cb_anaperiod and locks it. Hours and
        // minutes are open while either box is ticked.
        auto* sync = e.Get<QCheckBox>("cb_syncperiod");
        auto* analyze = e.Get<QCheckBox>("cb_anaperiod");
        auto* hours = e.Get<QSpinBox>("edit_hours");
        auto* minutes = e.Get<QSpinBox>("edit_minutes");
        QVERIFY(sync->isChecked());
        QVERIFY(analyze->isChecked());
        QVERIFY(!analyze->isEnabled());
        QVERIFY(hours->isEnabled() && minutes->isEnabled());
        QCOMPARE(hours->value(), 3);
        QCOMPARE(minutes->value(), 15);
        QCOMPARE(hours->maximum(), 999);
        QCOMPARE(hours->minimum(), 0);

        e.Check("cb_syncperiod", false);
        // Unticking the sync box unlocks the other one but leaves it ticked, so the period stays
        // open until that one is cleared too.
        QVERIFY(analyze->isEnabled());
        QVERIFY(analyze->isChecked());
        e.Check("cb_anaperiod", false);
        QVERIFY(!hours->isEnabled() && !minutes->isEnabled());
        // Unticking keeps the numbers, so ticking again brings the same period back.
        QCOMPARE(hours->value(), 3);
        QCOMPARE(minutes->value(), 15);
        e.Check("cb_anaperiod", true);
        QVERIFY(hours->isEnabled() && minutes->isEnabled());
        QCOMPARE(hours->value(), 3);
        QCOMPARE(minutes->value(), 15);
        e.Check("cb_anaperiod", false);
        e.Check("cb_syncperiod", true);
        QVERIFY(analyze->isChecked());
        QVERIFY(!analyze->isEnabled());
        // The order matters: the analysis box is locked until the sync box is off, so a click on
        // it before that would be lost.
        e.Check("cb_syncperiod", false);
        e.Check("cb_anaperiod", false);
        e.Click("applyButton");
        QCOMPARE(job->PeriodSync, 0);
        QCOMPARE(job->PeriodAnalyze, 0);
        // The numbers are stored even with both triggers off, so a period set once is there when a
        // trigger is ticked again.
        QCOMPARE(job->Hours, 3);
        QCOMPARE(job->minutes, 15);
    }

    void hoursAboveTheLimitAreCut() {
        auto job = AddJob("Hours");
        job->PeriodAnalyze = 1;
        // 5000 is beyond the spin box's maximum of 999, so the editor cuts the value and Apply
        // writes 999 back, though the user changed nothing.
        job->Hours = 5000;
        Editor e(*jobs, 0);
        e.Click("applyButton");
        QCOMPARE(job->Hours, 999);
    }

    void cancelAfterBrowseKeepsTheJob() {
        auto job = AddJob("Browse");
        TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
            side.FolerAllName = "/picked";
            return true;
        });
        {
            Editor e(*jobs, 0);
            // Browse works on the editor's own copy of the folder: the edit shows /picked at once,
            // while the job keeps /left because Cancel throws the copy away.
            e.Click("lbrowseButton");
            QCOMPARE(e.Get<QLineEdit>("edit_lfolder")->text(), QStringLiteral("/picked"));
            e.Click("CancelButton");
            QVERIFY(!e.form.Accepted());
        }
        QCOMPARE(job->LFolder.FolerAllName, std::string("/left"));
        {
            Editor e(*jobs, 0);
            e.Click("RFolderImage");
            e.Click("applyButton");
        }
        QCOMPARE(job->LFolder.FolerAllName, std::string("/left"));
        QCOMPARE(job->RFolder.FolerAllName, std::string("/picked"));
    }

    void browseOfAnotherKindOfSideDoesNothing() {
        auto job = AddJob("Remote");
        // AddJob made this side type 1; with 0 the click on Browse must not reach the chooser
        // function at all.
        job->LFolder.DeviceType = 0;
        bool asked = false;
        TCreatTaskForm::SetFolderChooserForTesting(
            [&asked](QWidget*, TFolderSource&) { return asked = true; });
        Editor e(*jobs, 0);
        e.Click("lbrowseButton");
        QVERIFY(!asked);
    }

    void patterns() {
        auto job = AddJob("Patterns");
        // ExcludeFilterr, with two r, is the list of name patterns, while ExcludeFilter holds the
        // size and time bounds.
        job->ExcludeFilterr = {"*.tmp", "\\cache"};
        {
            Editor e(*jobs, 0);
            auto* grid = e.Get<QTableWidget>("vedit_exclude");
            QCOMPARE(grid->rowCount(), 2);
            QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("0"));
            QCOMPARE(grid->item(1, 1)->text(), QStringLiteral("\\cache"));
            QVERIFY(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable));
            QTest::mouseClick(e.Get<QToolButton>("bt_addexclude"), Qt::LeftButton);
            QCOMPARE(grid->rowCount(), 3);
            // With *.tmp, \cache and this row the grid has three rows; deleting row 0 leaves
            // \cache and *.bak, renumbered from 0. The blanks around *.bak are kept as typed.
            e.SetPattern("vedit_exclude", 2, QStringLiteral(" *.bak "));
            grid->setCurrentCell(0, 1);
            QTest::mouseClick(e.Get<QToolButton>("bt_delexclude"), Qt::LeftButton);
            QCOMPARE(grid->rowCount(), 2);
            QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("0"));
            // A row of blanks is no pattern and is left out when the job is stored.
            e.SetPattern("vedit_include", 0, QStringLiteral("   "));
            e.Click("applyButton");
        }
        QCOMPARE(job->ExcludeFilterr, (std::vector<std::string>{"\\cache", " *.bak "}));
        QVERIFY(job->IncludeFilterr.empty());
    }

    // A pattern typed into a row and not yet confirmed with Enter is kept by Apply and by OK.
    void typedPatternIsKept_data() {
        QTest::addColumn<bool>("newJob");
        QTest::addColumn<QString>("grid");
        QTest::newRow("Apply, exclusion") << false << QStringLiteral("vedit_exclude");
        QTest::newRow("Apply, inclusion") << false << QStringLiteral("vedit_include");
        QTest::newRow("OK, exclusion") << true << QStringLiteral("vedit_exclude");
    }

    void typedPatternIsKept() {
        QFETCH(bool, newJob);
        QFETCH(QString, grid);
        if (!newJob)
            AddJob("Typed");
        Editor e(*jobs, newJob ? -1 : 0);
        if (newJob) {
            e.Type("edit_taskname", QStringLiteral("Typed"));
            TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
                side.FolerAllName = "/picked";
                return true;
            });
            e.Click("lbrowseButton");
            e.Click("RFolderImage");
        }
        e.Click("select2Button");
        auto* table = e.Get<QTableWidget>(grid.toLatin1().constData());
        table->setCurrentCell(0, 1);
        table->editItem(table->item(0, 1));
        // indexWidget gives the widget of the editor that editItem has just opened. Until it is
        // committed, the typed text lives there and not in the item, so Apply and OK have to fetch
        // it.
        QWidget* editor = table->indexWidget(table->currentIndex());
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("*.tmp"));
        QCOMPARE(table->item(0, 1)->text(), QString()); // not confirmed yet
        e.Click(newJob ? "OkButton" : "applyButton");
        QVERIFY(e.form.Accepted());
        const auto job = jobs->GetSyncTask(0);
        const auto& patterns =
            grid == QStringLiteral("vedit_exclude") ? job->ExcludeFilterr : job->IncludeFilterr;
        QCOMPARE(patterns, std::vector<std::string>{"*.tmp"});
    }

    void editModeFillsEveryFlag() {
        auto job = AddJob("Flags");
        job->SaveOldFile = 1;
        job->ExcludeHiddenFile = 1;
        job->StartAnalyze = 1;
        job->LogoffSync = 1;
        // A stored 2 shows as unticked, and Apply then writes 0, so the odd value does not survive
        // an edit.
        job->EstimateDiskSpace = 2; // anything but 1 is off
        Editor e(*jobs, 0);
        QVERIFY(!e.Get<QLineEdit>("edit_taskname")->isEnabled());
        QVERIFY(e.Get<QCheckBox>("cb_savepv")->isChecked());
        QVERIFY(e.Get<QCheckBox>("cb_excludehidden")->isChecked());
        QVERIFY(e.Get<QCheckBox>("cb_anaitstart")->isChecked());
        QVERIFY(e.Get<QCheckBox>("cb_synclogoff")->isChecked());
        QVERIFY(!e.Get<QCheckBox>("cb_estimatedisk")->isChecked());
        e.Click("applyButton");
        QCOMPARE(job->EstimateDiskSpace, 0);
        QCOMPARE(job->SaveOldFile, 1);
        QCOMPARE(job->StartAnalyze, 1);
    }

    // Apply tells whether what an analysis reads changed: a folder, a filter or the direction
    // outdates the job window's plan; a trigger or nothing does not.
    void applyTellsWhetherThePlanHolds_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("outdated");
        QTest::newRow("nothing") << QStringLiteral("nothing") << false;
        QTest::newRow("start trigger") << QStringLiteral("trigger") << false;
        QTest::newRow("left folder") << QStringLiteral("left") << true;
        QTest::newRow("right folder") << QStringLiteral("right") << true;
        QTest::newRow("direction") << QStringLiteral("direction") << true;
        QTest::newRow("name filter") << QStringLiteral("pattern") << true;
        QTest::newRow("hidden files") << QStringLiteral("hidden") << true;
    }

    void applyTellsWhetherThePlanHolds() {
        QFETCH(QString, change);
        QFETCH(bool, outdated);
        AddJob("Plan");
        Editor e(*jobs, 0);
        // Set for every row, but called only by the left and right ones, whose clicks on Browse
        // change the path to /moved.
        TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
            side.FolerAllName = "/moved";
            return true;
        });
        // The row "nothing" matches no branch, so Apply runs on untouched fields and must not take
        // reading the controls back for a change.
        if (change == QStringLiteral("trigger"))
            e.Check("cb_syncitstart", true);
        else if (change == QStringLiteral("left"))
            e.Click("lbrowseButton");
        else if (change == QStringLiteral("right"))
            e.Click("RFolderImage");
        else if (change == QStringLiteral("direction"))
            QTest::mouseClick(e.Get<QRadioButton>("rb_backup"), Qt::LeftButton, {}, QPoint(6, 10));
        else if (change == QStringLiteral("pattern"))
            e.SetPattern("vedit_exclude", 0, QStringLiteral("*.tmp"));
        else if (change == QStringLiteral("hidden"))
            e.Check("cb_excludehidden", true);
        e.Click("applyButton");
        QVERIFY(e.form.Accepted());
        QCOMPARE(e.form.PlanOutdated(), outdated);
    }

    // A run that began after the editor opened (a periodic one) still refuses Apply: its worker
    // reads the job.
    void applyIsRefusedWhileTheJobRuns() {
        auto job = AddJob("Busy");
        bool busy = false;
        Editor e(*jobs, 0);
        // The function reads busy at the moment of the call. Turning it true only after the editor
        // has opened tests that Apply asks anew instead of relying on an earlier answer.
        e.form.SetBusyCheck([&busy] { return busy; });
        TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
            side.FolerAllName = "/moved";
            return true;
        });
        e.Click("lbrowseButton");
        busy = true;
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        e.Click("applyButton");
        QVERIFY(!e.form.Accepted());
        QVERIFY(e.form.isVisible());
        QCOMPARE(job->LFolder.FolerAllName, std::string("/left"));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(
            TMessageBox::Shown().at(0).text,
            QStringLiteral("The job \"Busy\" is running. Wait for it to end, or cancel it, before applying "
                           "your changes."));
        // Once the run has ended, the same Apply goes through.
        busy = false;
        // The form kept its edits through the refusal: without another Browse, /moved now reaches
        // the job.
        e.Click("applyButton");
        QVERIFY(e.form.Accepted());
        QCOMPARE(job->LFolder.FolerAllName, std::string("/moved"));
        QVERIFY(e.form.PlanOutdated());
    }

    void closeImageDiscardsANewJob() {
        Editor e(*jobs, -1);
        e.Type("edit_taskname", QStringLiteral("Gone"));
        e.Click("SMCLoseBtn");
        QVERIFY(!e.form.Accepted());
        QCOMPARE(jobs->Count(), 0);
    }

    // The buttons show their hover pictures; the close mark stays out of the Tab order.
    void buttonsShowTheirHoverPictures() {
        Editor e(*jobs, -1);
        // Each entry gives the control's name, the name of its pictures and whether it belongs in
        // the Tab order. Both Browse images share one set of pictures.
        QCOMPARE(test::HoverFaults(e.form, {{"OkButton", "Ok", true},
                                            {"applyButton", "apply", true},
                                            {"CancelButton", "Cancel", true},
                                            {"lbrowseButton", "Browse", true},
                                            {"RFolderImage", "Browse", true},
                                            {"SMCLoseBtn", "SMCLoseBtn", false}}),
                 QString());
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output must be included after it, or its
// meta-object would be missing when linking.
QTEST_MAIN(CreatTaskFormTest)
#include "CreatTaskFormTest.moc"
