// SPDX-License-Identifier: GPL-3.0-or-later
// The job editor's folder fields: a dropped folder (a path or a file URL) and a typed path are
// checked and taken, the side becoming a local folder; a dropped file is refused with a message.
// Also the editor by keyboard (Tab order, Enter, Escape) and through a screen reader.
#include <QtTest>

#include <QLineEdit>
#include <QMimeData>

#include "editor/UCreatTaskForm.h"
#include "editor/UFolderField.h"
#include "jobs/USyncTaskList.h"
#include "tests/common/AccessibleWalk.h"
#include "tests/common/TempTree.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using velmora::test::TTempTree;

namespace {

// Drops the data on the widget as the window system does: enter, then drop.
bool Drop(QWidget* target, QMimeData* data) {
    // The events only point at the data and do not take it over, so the caller keeps it alive
    // through both events and deletes it afterwards. The point (5, 5) is in the target's own
    // coordinates.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A widget that refuses the enter event gets no drop from the window system, so none is sent
    // here either. False therefore means that one of the two events was refused.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

// The test framework runs init before each test function and each data row, so every run starts
// with a fresh folder tree, an empty message record and a job list of its own. The tests then act
// on a real editor window and look at its fields, at the messages recorded by TMessageBox and at
// the jobs stored in the list.
class FolderFieldTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempTree> tree;
    // The list works on a path inside the tree. Members are destroyed in reverse order, so at the
    // end the list goes before the folder it uses.
    std::unique_ptr<TSyncTaskList> jobs;

    // Opens the editor for a new job: index -1 names no existing one, and OK then adds a job to
    // the list. The list must outlive the editor, which is why tests make the editor as a local.
    struct Editor {
        TCreatTaskForm form;
        explicit Editor(TSyncTaskList& list) : form(list, -1) {
            form.show();
            form.activateWindow();
            // Focus and key handling need an active window. A timeout only warns, so tests that do
            // not depend on focus can still run.
            if (!QTest::qWaitForWindowActive(&form))
                qWarning("the editor did not become active");
        }
        // Looks a field up by object name and type. No match gives null, which the callers do not
        // check, so a renamed control has to be renamed here too.
        QLineEdit* Field(const char* name) { return form.findChild<QLineEdit*>(QString::fromLatin1(name)); }
        TImageEx* Button(const char* name) { return form.findChild<TImageEx*>(QString::fromLatin1(name)); }
    };

private Q_SLOTS:
    void init() {
        tree = std::make_unique<TTempTree>("folderfield");
        jobs = std::make_unique<TSyncTaskList>(tree->Root() + "/");
        // The record of messages is static and outlives a test. Without clearing it, the tests
        // that count exactly one message would also count earlier ones.
        TMessageBox::ClearShown();
    }

    void checkFolderPath_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        // The data function runs before init makes the tree for the row, so the root is not known
        // yet. The {root} mark holds its place until the test body replaces it.
        QTest::newRow("folder") << QStringLiteral("{root}/photos") << true;
        QTest::newRow("folder with slash") << QStringLiteral("{root}/photos/") << true;
        QTest::newRow("file URL") << QStringLiteral("file://{root}/photos") << true;
        QTest::newRow("file") << QStringLiteral("{root}/photos/a.jpg") << false;
        QTest::newRow("missing") << QStringLiteral("{root}/nothing") << false;
        QTest::newRow("relative") << QStringLiteral("photos") << false;
        QTest::newRow("remote URL") << QStringLiteral("file://server/share") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void checkFolderPath() {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        tree->File("photos/a.jpg", "x");
        const QString root = QString::fromStdString(tree->Root());
        // With a root of "/tmp/t", the row "{root}/photos/" is checked as "/tmp/t/photos/" and
        // must come back as "/tmp/t/photos", without the last slash.
        const TDroppedFolder checked = CheckFolderPath(text.replace(QStringLiteral("{root}"), root));
        // A problem text and a folder exclude each other: a taken path has no problem, and a
        // refused one has a problem and an empty folder.
        QCOMPARE(checked.problem.isEmpty(), taken);
        QCOMPARE(checked.folder, taken ? root + QStringLiteral("/photos") : QString());
    }

    // A folder dropped as a URL, then a path dropped as text: the side takes each.
    void aDroppedFolderIsTaken() {
        const QString photos = QString::fromStdString(tree->Folder("photos"));
        const QString music = QString::fromStdString(tree->Folder("music"));
        Editor editor(*jobs);
        auto* urls = new QMimeData();
        urls->setUrls({QUrl::fromLocalFile(photos)});
        QVERIFY(Drop(editor.Field("edit_lfolder"), urls));
        QCOMPARE(editor.Field("edit_lfolder")->text(), photos);
        auto* text = new QMimeData();
        text->setText(music);
        QVERIFY(Drop(editor.Field("edit_rfolder"), text));
        QCOMPARE(editor.Field("edit_rfolder")->text(), music);
        QVERIFY(TMessageBox::Shown().isEmpty());
        delete urls;
        delete text;

        // The job is made with them.
        editor.Field("edit_taskname")->setText(QStringLiteral("Dropped"));
        // The click is handled before mouseClick returns, so the new job can be checked at once.
        QTest::mouseClick(editor.Button("OkButton"), Qt::LeftButton);
        QCOMPARE(jobs->Count(), 1);
        QCOMPARE(QString::fromStdString(jobs->GetSyncTask(0)->LFolder.FolerAllName), photos);
        // The test never chose a device type; dropping the folder made the left side type 1, a
        // local folder.
        QCOMPARE(jobs->GetSyncTask(0)->LFolder.DeviceType, 1);
        QCOMPARE(QString::fromStdString(jobs->GetSyncTask(0)->RFolder.FolerAllName), music);
    }

    void aDroppedFileIsRefused() {
        const QString file = QString::fromStdString(tree->File("a.txt", "x"));
        Editor editor(*jobs);
        auto* data = new QMimeData();
        data->setUrls({QUrl::fromLocalFile(file)});
        // The answer has to be set before the drop, because the message comes up while the drop is
        // still being handled.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        Drop(editor.Field("edit_lfolder"), data);
        delete data;
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(TMessageBox::Shown().first().text.contains(QStringLiteral("is a file, not a folder")));
        QCOMPARE(editor.Field("edit_lfolder")->text(), QString());
    }

    // A typed or pasted path is taken on Enter; a wrong one is refused and the dialog stays.
    void aTypedPathIsCheckedOnEnter() {
        const QString photos = QString::fromStdString(tree->Folder("photos"));
        Editor editor(*jobs);
        editor.Field("edit_taskname")->setText(QStringLiteral("Typed"));
        // A new job needs both folders before OK takes it.
        QLineEdit* right = editor.Field("edit_rfolder");
        right->setText(QString::fromStdString(tree->Folder("backup")));
        // setText does not emit editingFinished, so the signal is sent by hand to have the right
        // folder checked as if the user had left the field.
        Q_EMIT right->editingFinished();
        QLineEdit* left = editor.Field("edit_lfolder");
        left->setFocus();
        left->setText(photos + QStringLiteral("/missing"));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // Return makes the line edit finish editing and can also reach the dialog's default
        // button. One message and a visible form show that the wrong path is reported once and
        // does not close the editor.
        QTest::keyClick(left, Qt::Key_Return);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(editor.form.isVisible());
        QCOMPARE(left->text(), QString());
        left->setText(photos);
        QTest::keyClick(left, Qt::Key_Return); // Enter also confirms the dialog
        QVERIFY(!editor.form.isVisible());
        QCOMPARE(jobs->Count(), 1);
        QCOMPARE(QString::fromStdString(jobs->GetSyncTask(0)->LFolder.FolerAllName), photos);
    }

    // Tab reaches the fields, Browse, OK and Cancel in reading order; Escape cancels.
    void theEditorByKeyboard() {
        Editor editor(*jobs);
        editor.Field("edit_taskname")->setFocus(Qt::TabFocusReason);
        QStringList order;
        // Tab order is a ring with no end of its own, so the walk stops after 40 steps. Names may
        // come up again on a second round.
        for (int i = 0; i < 40 && order.size() < 40; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                break;
            order.append(focus->objectName());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        const auto at = [&order](const char* name) { return order.indexOf(QString::fromLatin1(name)); };
        // indexOf gives the first visit, or -1 for a name never reached. As the first position
        // must be at least 0 and each later one greater, a control that was not reached fails the
        // chain. Other controls may lie in between.
        QVERIFY2(at("edit_lfolder") >= 0 && at("lbrowseButton") > at("edit_lfolder") &&
                     at("edit_rfolder") > at("lbrowseButton") && at("RFolderImage") > at("edit_rfolder") &&
                     at("OkButton") > at("RFolderImage") && at("CancelButton") > at("OkButton"),
                 qPrintable(order.join(QLatin1Char(' '))));
        QTest::keyClick(&editor.form, Qt::Key_Escape);
        QVERIFY(!editor.form.isVisible());
        QCOMPARE(editor.form.result(), int(QDialog::Rejected));
    }

    void everyControlHasAName() {
        Editor editor(*jobs);
        QCOMPARE(testing::UnnamedInteractiveElements(&editor.form), QStringList());
    }
};

// Makes a QApplication, which widgets need.
QTEST_MAIN(FolderFieldTest)
#include "FolderFieldTest.moc"
