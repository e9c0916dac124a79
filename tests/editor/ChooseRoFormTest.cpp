// SPDX-License-Identifier: GPL-3.0-or-later
// The folder chooser, driven by real mouse clicks and keys over a folder tree in a temp dir.
#include <QtTest>

#include <QLineEdit>
#include <QScrollBar>
#include <QTreeView>

#include "common/PublicFunctionUnit.h"
#include "editor/UChooseRoForm.h"
#include "editor/UFolderRootsModel.h"
#include "jobs/UTFolderSource.h"
#include "tests/common/HoverPictures.h"
#include "tests/common/TempTree.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;

// Opens a folder chooser on a TFolderSource and checks what clicks and typed text do to its tree,
// its address line, the disk and the source itself. init builds a new temp tree, then a typical
// test sets the source's folder, opens a Chooser, acts on a named control and compares the
// results. Questions and messages go through TInputBox and TMessageBox, whose next answer has to
// be set before the click that asks for it. OK writes the source, while Cancel and the close image
// leave it alone; a new folder is made on the disk at once and outlasts a Cancel.
class ChooseRoFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TTempTree> tmp;
    QString data; // tmp/Data, holding Sub

    QString Path(const QString& relative) const {
        return QString::fromStdString(tmp->Path(relative.toStdString()));
    }

    // A shown chooser over the side, with its controls at hand.
    struct Chooser {
        // The form writes back to the source it was given, so the source must outlive the Chooser.
        // The tests declare side first, which makes C++ destroy it last.
        TChooseRoForm form;
        QLineEdit* address;
        QTreeView* tree;
        // open() shows the form and returns at once instead of blocking as exec() would, so the
        // test can go on to click.
        explicit Chooser(TFolderSource& side) : form(side) {
            address = form.findChild<QLineEdit*>(QStringLiteral("Edit_Address"));
            tree = form.findChild<QTreeView*>(QStringLiteral("strv1"));
            form.open();
        }
        TFolderRootsModel* Model() const { return static_cast<TFolderRootsModel*>(tree->model()); }
        QString Selected() const { return Model()->FilePath(tree->currentIndex()); }
        void Click(const char* name) {
            QTest::mouseClick(form.findChild<TImageEx*>(QString::fromLatin1(name)), Qt::LeftButton);
        }
        // Sends one key event per character after clearing, so the form sees the text grow as it
        // would for a user. With an empty text the address just stays empty.
        void Type(const QString& text) {
            address->clear();
            QTest::keyClicks(address, text);
        }
    };

private Q_SLOTS:
    // QtTest calls init before each test function and again before each data row, so every row
    // works on a tree built anew. The list of shown messages is shared by the whole program and
    // has to be cleared, because the tests compare its size.
    void init() {
        tmp = std::make_unique<test::TTempTree>("chooser");
        tmp->Folder("Data/Sub");
        data = Path(QStringLiteral("Data"));
        TMessageBox::ClearShown();
    }

    // The check refuses the eight characters looped over below. Blank and empty names count as
    // valid here, since the form deals with them separately: blankOrCancelledNamesDoNothing
    // expects no message for them.
    void isValidFolderName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("New") << true;
        QTest::newRow("blanks inside") << QStringLiteral("New folder") << true;
        QTest::newRow("blank only") << QStringLiteral("   ") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("double quote") << QStringLiteral("a\"b") << true;
        QTest::newRow("dot and dash") << QStringLiteral(".a-b_c") << true;
        for (const char* c : {"\\", "/", ":", "*", "?", ">", "<", "|"})
            QTest::addRow("with %s", c)
                << (QStringLiteral("a") + QString::fromLatin1(c) + QStringLiteral("b")) << false;
    }

    void isValidFolderName() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidFolderName(name), valid);
    }

    void rootAndHomeAreTheTopLevel() {
        TFolderSource side;
        Chooser c(side);
        QCOMPARE(c.Model()->rowCount(), 2);
        QCOMPARE(c.Model()->FilePath(c.Model()->index(0, 0)), QDir::rootPath());
        QCOMPARE(c.Model()->FilePath(c.Model()->index(1, 0)), QDir::homePath());
    }

    // The parent must be expanded as well, because a collapsed parent would leave the selected row
    // out of sight. Being shown must not count as accepted.
    void showingSelectsTheSidesFolder() {
        TFolderSource side;
        side.FolerAllName = data.toStdString();
        Chooser c(side);
        QVERIFY(QTest::qWaitForWindowExposed(&c.form));
        QCOMPARE(c.address->text(), data);
        QCOMPARE(c.Selected(), data);
        QVERIFY(c.tree->isExpanded(c.tree->currentIndex().parent()));
        QVERIFY(!c.form.Accepted());
    }

    // The side's folder shows in the tree's window, even below many folders read in after it.
    void showingScrollsToTheSidesFolder() {
        for (int i = 0; i < 60; ++i)
            tmp->Folder(QStringLiteral("Data/f%1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
        const QString last = Path(QStringLiteral("Data/f59"));
        TFolderSource side;
        side.FolerAllName = last.toStdString();
        Chooser c(side);
        QVERIFY(QTest::qWaitForWindowExposed(&c.form));
        QCOMPARE(c.Selected(), last);
        // Rows arrive while the event loop runs, so the count is polled: f00 to f59 and Sub make
        // 61. Testing the position only once all are in catches a tree that scrolled early and was
        // then pushed away by later rows.
        QTRY_COMPARE(c.Model()->rowCount(c.tree->currentIndex().parent()), 61);
        QTRY_VERIFY(c.tree->viewport()->rect().contains(c.tree->visualRect(c.tree->currentIndex())));
        // A value above 0 proves that the tree had to scroll, so the check before it was not met
        // merely by a tall window.
        QVERIFY(c.tree->verticalScrollBar()->value() > 0);
    }

    // A new side starts in the home folder.
    void aNewSideStartsAtHome() {
        // QDir::homePath() reads HOME on Unix, so pointing HOME at Data makes the temp folder the
        // home folder. The old value is kept to be put back for the tests that follow.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", Path(QStringLiteral("Data")).toLocal8Bit());
        TFolderSource side;
        {
            Chooser c(side);
            QVERIFY(QTest::qWaitForWindowExposed(&c.form));
            QCOMPARE(c.Selected(), data);
            QCOMPARE(c.address->text(), data);
            QVERIFY(c.tree->isExpanded(c.tree->currentIndex()));
            QTRY_VERIFY(c.tree->viewport()->rect().contains(c.tree->visualRect(c.tree->currentIndex())));
        }
        qputenv("HOME", home);
        QVERIFY(side.FolerAllName.empty());
    }

    // Unlike an empty path, a path that does not exist is not replaced by the home folder: the
    // address is empty and the tree has no current row.
    void showingWithAMissingFolderSelectsNothing() {
        TFolderSource side;
        side.FolerAllName = Path(QStringLiteral("Gone")).toStdString();
        Chooser c(side);
        QVERIFY(c.address->text().isEmpty());
        QVERIFY(!c.tree->currentIndex().isValid());
    }

    void clickingAFolderPutsItsPathInTheAddress() {
        TFolderSource side;
        side.FolerAllName = data.toStdString();
        Chooser c(side);
        QVERIFY(QTest::qWaitForWindowExposed(&c.form));
        const QModelIndex dataIndex = c.tree->currentIndex();
        // The spy is made before expand() so that a directoryLoaded signal sent during the
        // expansion is not missed.
        QSignalSpy loaded(c.Model(), &TFolderRootsModel::directoryLoaded);
        c.tree->expand(dataIndex);
        // Waits only if the children are not in yet; with the rows already read, no further signal
        // might come and wait() would time out.
        if (c.Model()->rowCount(dataIndex) == 0)
            QVERIFY(loaded.wait());
        QTRY_COMPARE(c.Model()->rowCount(dataIndex), 1);
        const QModelIndex sub = c.Model()->index(0, 0, dataIndex);
        c.tree->scrollTo(sub);
        QTRY_VERIFY(c.tree->visualRect(sub).isValid());
        QTest::mouseClick(c.tree->viewport(), Qt::LeftButton, {}, c.tree->visualRect(sub).center());
        QCOMPARE(c.address->text(), data + QStringLiteral("/Sub"));
        // A right click selects too.
        QTest::mouseClick(c.tree->viewport(), Qt::RightButton, {}, c.tree->visualRect(dataIndex).center());
        QCOMPARE(c.address->text(), data);
    }

    // The three suffixes lead to one result, Data/New: a trailing slash must not be doubled, and
    // blanks around the base are cut off.
    void makeFolderUnderTheBase_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("without trailing /") << QString();
        QTest::newRow("with trailing /") << QStringLiteral("/");
        QTest::newRow("with blanks around") << QStringLiteral("  ");
    }

    void makeFolderUnderTheBase() {
        QFETCH(QString, suffix);
        TFolderSource side;
        Chooser c(side);
        QVERIFY(QTest::qWaitForWindowExposed(&c.form));
        c.Type(data + suffix);
        TInputBox::SetNextAnswer(QStringLiteral("New"));
        c.Click("MakeFolderButton");
        // The prompt shows the base after trimming but with its slash: for the suffix "/" it ends
        // in Data/, for two blanks in Data.
        const QString base = (data + suffix).trimmed();
        QCOMPARE(TInputBox::LastPrompt(), QStringLiteral("Create a new folder \n\n") + base);
        const QString made = data + QStringLiteral("/New");
        QVERIFY(QFileInfo(made).isDir());
        QCOMPARE(c.address->text(), made);
        QCOMPARE(c.Selected(), made);
        QVERIFY(TMessageBox::Shown().isEmpty());
    }

    void forbiddenNamesAreRefusedWithTheMessage_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("colon") << QStringLiteral("a:b");
        QTest::newRow("bar") << QStringLiteral("a|b");
    }

    void forbiddenNamesAreRefusedWithTheMessage() {
        QFETCH(QString, answer);
        TFolderSource side;
        side.FolerAllName = data.toStdString();
        Chooser c(side);
        TInputBox::SetNextAnswer(answer);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        c.Click("MakeFolderButton");
        QCOMPARE(TMessageBox::Shown().size(), 1);
        const TShownMessage shown = TMessageBox::Shown().at(0);
        QCOMPARE(shown.text, QStringLiteral("The name you entered does not meet the requirement!!"));
        QCOMPARE(shown.caption, QStringLiteral("Velmora"));
        QCOMPARE(shown.icon, QMessageBox::Information);
        QCOMPARE(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Sub")});
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/a")));
        QCOMPARE(c.address->text(), data);
    }

    // An empty optional is a cancelled input box, while an optional holding an empty QString is OK
    // pressed with no text. Both, and a name of blanks, must end silently.
    void blankOrCancelledNamesDoNothing_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("blanks") << std::optional<QString>(QStringLiteral("   "));
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("cancelled") << std::optional<QString>();
    }

    void blankOrCancelledNamesDoNothing() {
        QFETCH(std::optional<QString>, answer);
        TFolderSource side;
        side.FolerAllName = data.toStdString();
        Chooser c(side);
        TInputBox::SetNextAnswer(answer);
        c.Click("MakeFolderButton");
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Sub")});
        QCOMPARE(c.address->text(), data);
    }

    void makeFolderNeedsAFullBase_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("relative") << QStringLiteral("Data");
    }

    void makeFolderNeedsAFullBase() {
        QFETCH(QString, base);
        // With the temp root as current folder the relative base Data would resolve to a real
        // folder, so a form that accepted it would create Data/New and be caught. The check on
        // /New does the same for an empty base joined with a slash.
        QVERIFY(QDir::setCurrent(Path(QString())));
        TFolderSource side;
        Chooser c(side);
        c.Type(base);
        TInputBox::SetNextAnswer(QStringLiteral("New"));
        c.Click("MakeFolderButton");
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("Data/New"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/New")));
        QVERIFY(TMessageBox::Shown().isEmpty());
        // ClearNextAnswer also takes the unused answer away, so it cannot be given to a later
        // test's input box.
        QVERIFY(TInputBox::ClearNextAnswer()); // no name was asked for
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }

    void aFolderThatCannotBeMadeIsReported() {
        // A file where the base folder should be: nothing can be made under it.
        const QString file = QString::fromStdString(tmp->File("file.txt", ""));
        TFolderSource side;
        Chooser c(side);
        c.Type(file);
        TInputBox::SetNextAnswer(QStringLiteral("New"));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // ignoreMessage has to come before the click that logs the warning, and it also makes the
        // test fail if no such warning is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot create the folder")));
        c.Click("MakeFolderButton");
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().at(0).icon, QMessageBox::Critical);
        QCOMPARE(c.address->text(), file);
    }

    void okStoresTheAddressAsTyped() {
        TFolderSource side;
        side.FolerAllName = data.toStdString();
        Chooser c(side);
        QSignalSpy finished(&c.form, &QDialog::finished);
        // Blanks at both ends and a folder that does not exist: OK takes the text over unchanged,
        // without the trimming that making a folder applies.
        const QString typed = QStringLiteral(" /no/such folder  ");
        c.Type(typed);
        c.Click("OkButton");
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(c.form.Accepted());
        QCOMPARE(QString::fromStdString(side.FolerAllName), typed);
        QCOMPARE(side.DeviceType, 1);
    }

    void cancelAfterMakeFolderKeepsTheFolderAndTheSide_data() {
        QTest::addColumn<QString>("closer");
        QTest::newRow("Cancel") << QStringLiteral("CancelButton");
        QTest::newRow("close image") << QStringLiteral("SMCLoseBtn");
    }

    // Making the folder also puts its path in the address, yet the side must come out of the
    // closing click with its path, device type and user name as they were.
    void cancelAfterMakeFolderKeepsTheFolderAndTheSide() {
        QFETCH(QString, closer);
        TFolderSource side;
        side.FolerAllName = data.toStdString();
        side.UserName = "kept";
        Chooser c(side);
        QSignalSpy finished(&c.form, &QDialog::finished);
        TInputBox::SetNextAnswer(QStringLiteral("Kept"));
        c.Click("MakeFolderButton");
        QVERIFY(QFileInfo(data + QStringLiteral("/Kept")).isDir());
        c.Click(closer.toLatin1().constData());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!c.form.Accepted());
        QVERIFY(QFileInfo(data + QStringLiteral("/Kept")).isDir());
        QCOMPARE(QString::fromStdString(side.FolerAllName), data);
        QCOMPARE(side.DeviceType, 0);
        QCOMPARE(side.UserName, std::string("kept"));
    }

    // The same form is opened twice: open() has to reset the flag, or the OK of the first showing
    // would still count in the second.
    void showingAgainClearsTheAcceptedFlag() {
        TFolderSource side;
        Chooser c(side);
        c.Type(data);
        c.Click("OkButton");
        QVERIFY(c.form.Accepted());
        c.form.open();
        QVERIFY(!c.form.Accepted());
    }

    void buttonsShowTheirHoverPictures() {
        TFolderSource side;
        Chooser c(side);
        QVERIFY(QTest::qWaitForWindowExposed(&c.form));
        auto* ok = c.form.findChild<TImageEx*>(QStringLiteral("OkButton"));
        const QImage normal = ok->Picture().toImage();
        // The mouse is first put on a spot away from the button, so the next move really enters it
        // and swaps the picture.
        QTest::mouseMove(&c.form, QPoint(300, 420));
        QTest::mouseMove(ok, QPoint(5, 5));
        QVERIFY(ok->Picture().toImage() != normal);
        QTest::mouseMove(&c.form, QPoint(300, 420));
        QCOMPARE(ok->Picture().toImage(), normal);
        // Each button by its pictures; the close mark stays out of the Tab order.
        QCOMPARE(test::HoverFaults(c.form, {{"MakeFolderButton", "MakeFolderButton", true},
                                            {"OkButton", "Ok", true},
                                            {"CancelButton", "Cancel", true},
                                            {"SMCLoseBtn", "SMCLoseBtn", false}}),
                 QString());
    }
};

QTEST_MAIN(ChooseRoFormTest)
#include "ChooseRoFormTest.moc"
