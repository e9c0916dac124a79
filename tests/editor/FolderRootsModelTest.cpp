// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser's tree model: several folders at the top level over file system models.
#include <QtTest>

#include <QAbstractItemModelTester>

#include "editor/UFolderRootsModel.h"
#include "tests/common/TempTree.h"

using namespace velmora;

class FolderRootsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsTheModelRulesWhileFoldersLoadAndAppear() {
        test::TTempTree tmp("roots");
        tmp.Folder("A/B/C");
        tmp.Folder("A/D");
        tmp.File("A/file.txt", "");
        const QString root = QString::fromStdString(tmp.Root());
        const QString a = QString::fromStdString(tmp.Path("A"));
        // The second root lies inside the first, as the home folder lies inside "/".
        TFolderRootsModel model({root, a});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.sort(0);

        QCOMPARE(model.rowCount(), 2);
        QSignalSpy loaded(&model, &TFolderRootsModel::directoryLoaded);
        const QModelIndex top = model.index(1, 0);
        QCOMPARE(model.FilePath(top), a);
        model.fetchMore(top);
        QTRY_COMPARE(model.rowCount(top), 2); // folders only: B and D, not file.txt
        QStringList names;
        for (int row = 0; row < model.rowCount(top); ++row)
            names.append(model.index(row, 0, top).data().toString());
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("B"), QStringLiteral("D")}));

        // A folder inside the inner root is found under that root, with parents that lead back.
        const QModelIndex c = model.IndexForPath(a + QStringLiteral("/B/C"));
        QVERIFY(c.isValid());
        QCOMPARE(model.FilePath(c), a + QStringLiteral("/B/C"));
        QCOMPARE(model.FilePath(c.parent().parent()), a);
        QCOMPARE(c.parent().parent(), top);

        // A folder made afterwards is found and shown.
        QVERIFY(QDir().mkpath(a + QStringLiteral("/E")));
        const QModelIndex e = model.IndexForPath(a + QStringLiteral("/E"));
        QVERIFY(e.isValid());
        QCOMPARE(e.parent(), top);
        QTRY_COMPARE(model.rowCount(top), 3);

        // Files and missing paths are no folders.
        QVERIFY(!model.IndexForPath(a + QStringLiteral("/file.txt")).isValid());
        QVERIFY(!model.IndexForPath(a + QStringLiteral("/missing")).isValid());
        // Outside the inner root the outer one holds the folder.
        const QModelIndex outer = model.IndexForPath(root);
        QCOMPARE(outer, model.index(0, 0));
    }
};

QTEST_MAIN(FolderRootsModelTest)
#include "FolderRootsModelTest.moc"
