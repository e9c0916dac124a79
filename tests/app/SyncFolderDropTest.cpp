// SPDX-License-Identifier: GPL-3.0-or-later
// The docked sync window's folder fields: a dropped folder becomes the job's side as a chosen
// one does (Sync off until the next analysis); a dropped file is refused with a message.
#include <QtTest>

#include <QLineEdit>
#include <QMimeData>

#include "app/USyncWindowAdapter.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the main window with one docked sync window over real folders and feeds it made-up drag and
// drop events. The analysis has to finish first, because the enabled Sync button it leaves is what
// an accepted drop must switch off. The refused file is dropped before the accepted folder, so
// that the button's state tells the two apart.
void Drop(QWidget* target, const QUrl& url) {
    QMimeData data;
    data.setUrls({url});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // sendEvent handles each event before it returns, so data can live on this function's stack.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

class SyncFolderDropTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dropsOnTheFolderFields() {
        SyncFolders f;
        FakePowerOff powerOff;
        SyncFolders::File(f.Left("a.txt"), "left", 1700000000);
        f.AddJob();
        const std::string other = f.tree.Folder("other");
        TMainWindowServices services;
        services.makeSyncWindow = [&](int) { return MakeSyncWindow(f.jobs, powerOff); };
        TQuillfenFom main(f.jobs, std::move(services));
        main.show();
        QSignalSpy ended(main.SyncWindowOf(0), &TSyncWindowPort::RunEnded);
        main.SyncWindowOf(0)->Analyze();
        // The analysis ends from the event loop; Sync is looked at only after its RunEnded signal.
        QVERIFY(WaitRuns(ended, 1));
        auto* sync = main.PageOf(0)->findChild<TImageEx*>(QStringLiteral("BitBtn_Sync"));
        QVERIFY(sync->isEnabled());

        // Emptying the record makes the size of 1 below count only the file's message.
        TMessageBox::ClearShown();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        auto* right = main.PageOf(0)->findChild<QLineEdit*>(QStringLiteral("Edit_RFolder"));
        Drop(right, QUrl::fromLocalFile(QString::fromStdString(f.Left("a.txt"))));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(sync->isEnabled());

        Drop(right, QUrl::fromLocalFile(QString::fromStdString(other)));
        // The job itself must have the new folder, not just the field that shows it.
        QCOMPARE(f.jobs.GetSyncTask(0)->RFolder.FolerAllName, other);
        QCOMPARE(right->text(), QString::fromStdString(other));
        QVERIFY(!sync->isEnabled());
    }
};

QTEST_MAIN(SyncFolderDropTest)
#include "SyncFolderDropTest.moc"
