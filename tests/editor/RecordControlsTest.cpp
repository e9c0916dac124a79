// SPDX-License-Identifier: GPL-3.0-or-later
// The job editor's two controls of the record of the last run: "Propagete Deletions"
// (IsDeleteFile) and "Automatically resolve conflicts" (Conflicts, by its index).
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "tests/common/TempTree.h"
#include "widgets/ImageEx.h"

using namespace velmora;

// Each data row puts one job with given stored values into a list, opens the editor on it,
// compares what the two controls show, changes them and applies. The test keeps its own pointer to
// the job, so it reads the result from the same object that the list holds.
class RecordControlsTest : public QObject {
    Q_OBJECT

    template <typename T> static T* Get(const TCreatTaskForm& form, const char* name) {
        // A control of the right name but another type is not found either. qFatal ends the
        // program, so callers may use the pointer unchecked.
        T* control = form.findChild<T*>(QString::fromLatin1(name));
        if (!control)
            qFatal("no control %s", name);
        return control;
    }

private Q_SLOTS:
    void theControlsShowAndStoreTheJobsChoices_data() {
        QTest::addColumn<int>("storedDelete");
        QTest::addColumn<int>("storedConflicts");
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<bool>("setDelete");
        QTest::addColumn<int>("setIndex");
        QTest::newRow("defaults kept") << 0 << 0 << 0 << false << 0;
        QTest::newRow("turned on, keep both") << 0 << 0 << 0 << true << 4;
        QTest::newRow("right wins shown, newer wins chosen") << 1 << 3 << 3 << true << 1;
        // 9 lies outside the five choices, so index 0 is shown. Choosing 2 must then replace the
        // 9, and clearing the box must turn the stored 1 into 0.
        QTest::newRow("an unknown choice shows Don't move") << 1 << 9 << 0 << false << 2;
    }
    void theControlsShowAndStoreTheJobsChoices() {
        QFETCH(int, storedDelete);
        QFETCH(int, storedConflicts);
        QFETCH(int, shownIndex);
        QFETCH(bool, setDelete);
        QFETCH(int, setIndex);
        test::TTempTree tmp("recordcontrols");
        TSyncTaskList jobs(tmp.Root() + "/");
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = "Record";
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = "/left";
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = "/right";
        job->IsDeleteFile = storedDelete;
        job->Conflicts = storedConflicts;
        job->AddToTaskList(jobs);
        job->ListState = 0;

        TCreatTaskForm form(jobs, 0);
        // open() shows the dialog and returns at once, where exec() would block until it is
        // closed.
        form.open();
        auto* propagate = Get<QCheckBox>(form, "cb_prodelete");
        auto* choice = Get<QComboBox>(form, "cb_coflicts");
        // isVisibleTo asks whether the control would show with the form, so the answer does not
        // depend on the window being on screen.
        QVERIFY(propagate->isVisibleTo(&form));
        QVERIFY(choice->isVisibleTo(&form));
        QCOMPARE(propagate->text(), QStringLiteral("Propagete Deletions"));
        QCOMPARE(Get<QLabel>(form, "cb_resolveconflicts")->text(),
                 QStringLiteral("Automatically resolve conflicts"));
        QStringList items;
        for (int i = 0; i < choice->count(); ++i)
            items << choice->itemText(i);
        // The order matters as well as the words: the job stores the index, so moving an item
        // would change the meaning of jobs already saved.
        QCOMPARE(items, (QStringList{QStringLiteral("Don't move"), QStringLiteral("Newer wins"),
                                     QStringLiteral("Left wins"), QStringLiteral("Right wins"),
                                     QStringLiteral("Keep both")}));
        QCOMPARE(propagate->isChecked(), storedDelete == 1);
        QCOMPARE(choice->currentIndex(), shownIndex);
        // The two controls lie on the page without covering another.
        for (const char* other : {"cb_estimatedisk", "cb_savepv"})
            QVERIFY(!Get<QWidget>(form, other)->geometry().intersects(propagate->geometry()));

        propagate->setChecked(setDelete);
        choice->setCurrentIndex(setIndex);
        QTest::mouseClick(Get<TImageEx>(form, "applyButton"), Qt::LeftButton);
        QVERIFY(form.Accepted());
        // The check box is stored as a number, 1 or 0, not as a bool.
        QCOMPARE(job->IsDeleteFile, setDelete ? 1 : 0);
        QCOMPARE(job->Conflicts, setIndex);
    }
};

// Makes a QApplication, as the form's widgets need one.
QTEST_MAIN(RecordControlsTest)
#include "RecordControlsTest.moc"
