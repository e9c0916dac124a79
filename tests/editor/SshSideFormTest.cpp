// SPDX-License-Identifier: GPL-3.0-or-later
// A side over SSH in the job editor: its settings window, the connection test and the folder
// list through a scripted far machine, the host-key question, and the password kept in the
// secret store, never in the job.
#include <QtTest>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "editor/UCreatTaskForm.h"
#include "editor/USshSideForm.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "syncwindow/UFSyncMain.h"
#include "tests/common/FakePowerOff.h"
#include "tests/common/TempTree.h"
#include "tests/editor/SshFakes.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;

namespace {

// Drives the SSH settings window, alone and inside the job editor, with simulated keys and clicks
// on controls found by object name. The far machine and the secret store are fakes shared between
// the test and the window, so a test scripts an answer, presses a button, and then reads both the
// window and what the fakes recorded. Connection calls answer asynchronously: tests create a spy
// on CallFinished before the click and wait on it. Message boxes are scripted and logged through
// TMessageBox's static state, which is cleared before each test. A missing control aborts the run.
template <typename T> T* Get(const QObject* parent, const char* name) {
    T* control = parent->findChild<T*>(QString::fromLatin1(name));
    if (!control)
        qFatal("no control %s", name);
    return control;
}

// Selects what is there and deletes it before typing, so the new text replaces the old. With an
// empty text nothing is typed and the field ends up cleared, which is how Fill blanks a field.
void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The side's fields as the user fills them.
void Fill(TSshSideForm* form, const QString& host, const QString& user, const QString& port,
          const QString& path, const QString& password = QString()) {
    Type(Get<QLineEdit>(form, "sshHost"), host);
    Type(Get<QLineEdit>(form, "sshUser"), user);
    Type(Get<QLineEdit>(form, "sshPort"), port);
    Type(Get<QLineEdit>(form, "sshPath"), path);
    Type(Get<QLineEdit>(form, "sshPassword"), password);
}

void Click(const QObject* parent, const char* name) {
    QTest::mouseClick(Get<QPushButton>(parent, name), Qt::LeftButton);
}

QString Status(const TSshSideForm& form) {
    return Get<QLabel>(&form, "sshStatus")->text();
}

// Busy is judged by the flag and the controls together: Stop and the progress bar shown, Test and
// the host field disabled. isVisibleTo(&form) asks whether the control would show if the form
// does, so the result does not hang on the form itself being on screen.
bool LooksBusy(const TSshSideForm& form) {
    return form.IsBusy() && Get<QPushButton>(&form, "sshStop")->isVisibleTo(&form) &&
           Get<QProgressBar>(&form, "sshBusy")->isVisibleTo(&form) &&
           !Get<QPushButton>(&form, "sshTest")->isEnabled() && !Get<QLineEdit>(&form, "sshHost")->isEnabled();
}

// Builds a side as the job list stores it. DeviceType 3 is the value newJobWithASideOverSsh finds
// on a side set up over SSH; 1 is the one it finds on a local folder.
TFolderSource SshSide(const std::string& address, const std::string& user = {}) {
    TFolderSource side;
    side.DeviceType = 3;
    side.FolerAllName = address;
    side.UserName = user;
    return side;
}

} // namespace

// The fixture for all the cases. Qt Test runs init and cleanup around each test function, and
// around each row of a data-driven one, so every row starts with new fakes and an empty job list.
class SshSideFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TTempTree> tmp;
    // Declared after tmp, so it is destroyed before the temporary folder whose path it was given.
    std::unique_ptr<TSyncTaskList> jobs;
    // Shared with the forms under test: a test changes the script or reads the records here while
    // a form holds the same object.
    std::shared_ptr<test::TFakeRemoteFolders> far;
    std::shared_ptr<test::TFakeSecretStore> secrets;

    // Puts a job with the local left side "/left" and the given right side into the list. The
    // tests add one job each, so they open it as index 0.
    std::shared_ptr<TSyncTask> AddJob(const std::string& name, const TFolderSource& right) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name;
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = "/left";
        job->RFolder = right;
        job->AddToTaskList(*jobs);
        job->ListState = 0;
        return job;
    }

    // The settings window the editor opened for a side.
    static TSshSideForm* OpenedForm(const TCreatTaskForm& editor) {
        // The form is a child found inside the editor, so the pointer is good only while that
        // editor lives. Being found is not enough: a form that is there but hidden counts as not
        // open.
        auto* form = editor.findChild<TSshSideForm*>();
        if (!form || !form->isVisible())
            qFatal("no SSH settings window open");
        return form;
    }

    // Picks "Folder over SSH" for a side with the keyboard, as the user does.
    static void ChooseSsh(TCreatTaskForm& editor, const char* kindBox) {
        auto* box = Get<QComboBox>(&editor, kindBox);
        // Focus first, then Down: the box goes from index 0, the local folder, to index 1, "Folder
        // over SSH". The callers look for the settings window right afterwards.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
    }

    // Opens a form without an editor around it. open() returns at once instead of running its own
    // event loop, so the test can go on clicking. `key` names the side's entry in the secret
    // store; it is empty where no kept password matters.
    std::unique_ptr<TSshSideForm> Form(const TFolderSource& side, const QString& key = {}) {
        auto form = std::make_unique<TSshSideForm>(side, far, secrets, key);
        form->open();
        return form;
    }

private Q_SLOTS:
    // The fakes are also installed as the defaults, because the editor creates its settings
    // windows itself and the test cannot hand them over as Form does. The folder chooser is
    // replaced by one that picks "/picked" at once, so no real dialog waits for a user.
    void init() {
        tmp = std::make_unique<test::TTempTree>("sshside");
        jobs = std::make_unique<TSyncTaskList>(tmp->Root() + "/");
        far = std::make_shared<test::TFakeRemoteFolders>();
        secrets = std::make_shared<test::TFakeSecretStore>();
        SetDefaultRemoteFolders(far);
        SetDefaultSecretStore(secrets);
        TMessageBox::ClearShown();
        TCreatTaskForm::SetFolderChooserForTesting([](QWidget*, TFolderSource& side) {
            side.FolerAllName = "/picked";
            return true;
        });
    }

    // The defaults and the chooser are global, so they are reset here rather than left to reach
    // into the next test.
    void cleanup() {
        SetDefaultRemoteFolders(nullptr);
        SetDefaultSecretStore(nullptr);
        TCreatTaskForm::SetFolderChooserForTesting({});
    }

    // Fill, OK, the job holds the address; the password went to the store only; reopening shows it.
    void newJobWithASideOverSsh() {
        {
            // Index -1 opens the editor on a new job. The enclosing block destroys this editor
            // before the saved job is opened again in a second one.
            TCreatTaskForm editor(*jobs, -1);
            editor.open();
            Type(Get<QLineEdit>(&editor, "edit_taskname"), QStringLiteral("Photos"));
            // The left side's browse button runs the chooser set in init, which is where "/picked"
            // below comes from.
            QTest::mouseClick(Get<TImageEx>(&editor, "lbrowseButton"), Qt::LeftButton);
            ChooseSsh(editor, "cb_rkind");
            TSshSideForm* form = OpenedForm(editor);
            Fill(form, QStringLiteral("nas.local"), QStringLiteral("me"), QStringLiteral("2222"),
                 QStringLiteral("/srv/photos"), QStringLiteral("s3cret"));
            Click(form, "sshOk");
            QCOMPARE(Get<QLineEdit>(&editor, "edit_rfolder")->text(),
                     QStringLiteral("ssh://me@nas.local:2222/srv/photos"));
            QCOMPARE(Get<QComboBox>(&editor, "cb_rkind")->currentText(), QStringLiteral("Folder over SSH"));
            QVERIFY(secrets->kept.empty()); // nothing is kept before the job is
            QTest::mouseClick(Get<TImageEx>(&editor, "OkButton"), Qt::LeftButton);
            QVERIFY(editor.Accepted());
        }
        const auto job = jobs->GetSyncTask(0);
        QCOMPARE(job->LFolder.DeviceType, 1);
        QCOMPARE(job->LFolder.FolerAllName, std::string("/picked"));
        QCOMPARE(job->RFolder.DeviceType, 3);
        QCOMPARE(job->RFolder.FolerAllName, std::string("ssh://me@nas.local:2222/srv/photos"));
        QCOMPARE(job->RFolder.UserName, std::string("me"));
        QVERIFY(job->RFolder.PWD.empty());
        // The entry's name is made from the job's name and the side: job "Photos", right side,
        // gives "velmora/Photos/right". Comparing the whole map also shows that nothing else was
        // stored.
        QCOMPARE(secrets->kept, (std::map<QString, QString>{
                                    {QStringLiteral("velmora/Photos/right"), QStringLiteral("s3cret")}}));
        // Saves and reads the raw file back, so a password written under any field name as plain
        // text would be found, not only one in PWD.
        QVERIFY(jobs->SaveTaskList());
        QFile file(QString::fromStdString(jobs->TaskListPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("ssh://me@nas.local:2222/srv/photos"));
        QVERIFY(!stored.contains("s3cret"));

        TCreatTaskForm editor(*jobs, 0);
        editor.open();
        QCOMPARE(Get<QComboBox>(&editor, "cb_rkind")->currentIndex(), 1);
        QCOMPARE(Get<QComboBox>(&editor, "cb_lkind")->currentIndex(), 0);
        // On a side that is already over SSH the folder image opens the settings window instead of
        // the folder chooser.
        QTest::mouseClick(Get<TImageEx>(&editor, "RFolderImage"), Qt::LeftButton);
        TSshSideForm* form = OpenedForm(editor);
        QCOMPARE(Get<QLineEdit>(form, "sshHost")->text(), QStringLiteral("nas.local"));
        QCOMPARE(Get<QLineEdit>(form, "sshUser")->text(), QStringLiteral("me"));
        QCOMPARE(Get<QLineEdit>(form, "sshPort")->text(), QStringLiteral("2222"));
        QCOMPARE(Get<QLineEdit>(form, "sshPath")->text(), QStringLiteral("/srv/photos"));
        QVERIFY(Get<QLineEdit>(form, "sshPassword")->text().isEmpty()); // never shown again
        Click(form, "sshCancel");
        QCOMPARE(Get<QComboBox>(&editor, "cb_rkind")->currentIndex(), 1);
    }

    // `message` is the exact text of the box and `focus` the object name of the field that must
    // hold the focus afterwards. Each row has one wrong field. The "relative path" row leaves user
    // and port empty and still gets the path's message, so those two may be empty.
    void badInputIsToldAndTheWindowStays_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString ok = QStringLiteral("nas");
        const QString path = QStringLiteral("/srv");
        QTest::newRow("no host") << QString() << QString() << QString() << path
                                 << QStringLiteral("Please enter the host of the folder over SSH.")
                                 << QStringLiteral("sshHost");
        // 70000 is above 65535, the largest port; the next row takes 0, just below the smallest.
        QTest::newRow("port too high")
            << ok << QString() << QStringLiteral("70000") << path
            << QStringLiteral("The port must be a number from 1 to 65535.") << QStringLiteral("sshPort");
        QTest::newRow("port 0") << ok << QString() << QStringLiteral("0") << path
                                << QStringLiteral("The port must be a number from 1 to 65535.")
                                << QStringLiteral("sshPort");
        QTest::newRow("relative path")
            << ok << QString() << QString() << QStringLiteral("srv/photos")
            << QStringLiteral("The folder on the host must be a full path starting with \"/\".")
            << QStringLiteral("sshPath");
        QTest::newRow("no path") << ok << QString() << QString() << QString()
                                 << QStringLiteral(
                                        "The folder on the host must be a full path starting with \"/\".")
                                 << QStringLiteral("sshPath");
        // A colon in the user would put a password into the address, which is stored with the job
        // in plain text.
        QTest::newRow("password in the user")
            << ok << QStringLiteral("me:pw") << QString() << path
            << QStringLiteral("Put the password in the password field, not in the user or the address.")
            << QStringLiteral("sshUser");
    }
    void badInputIsToldAndTheWindowStays() {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, port);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const TFolderSource before = SshSide("ssh://old/x");
        auto form = Form(before);
        Fill(form.get(), host, user, port, path);
        // OK and Test must both check the fields. The log is cleared in each pass, since the count
        // of 1 is meant for that one click.
        for (const char* button : {"sshOk", "sshTest"}) {
            TMessageBox::ClearShown();
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
            Click(form.get(), button);
            QCOMPARE(TMessageBox::Shown().size(), 1);
            QCOMPARE(TMessageBox::Shown().front().text, message);
            QVERIFY(form->isVisible());
            // A dialog's result is Rejected until it is accepted, so this shows that OK did not go
            // through.
            QCOMPARE(form->result(), int(QDialog::Rejected));
            QCOMPARE(form->focusWidget() ? form->focusWidget()->objectName() : QString(), focus);
        }
        QCOMPARE(form->Side(), before);
        QCOMPARE(far->calls.load(), 0);
    }

    // A stored address's user wins over the side's account name; other fields stay as read.
    void userOfTheAddressWins() {
        // The address says alice and the account name says bob: the field shows alice, and OK
        // writes alice into UserName as well. PWD and PrivateKey have no part in the form's input,
        // so they must come out as they went in.
        TFolderSource side = SshSide("ssh://alice@nas/x", "bob");
        side.PWD = "carried";
        side.PrivateKey = "key text";
        auto form = Form(side);
        QCOMPARE(Get<QLineEdit>(form.get(), "sshUser")->text(), QStringLiteral("alice"));
        QVERIFY(Get<QLineEdit>(form.get(), "sshPassword")->text().isEmpty());
        Click(form.get(), "sshOk");
        QCOMPARE(form->Side().UserName, std::string("alice"));
        QCOMPARE(form->Side().PWD, std::string("carried"));
        QCOMPARE(form->Side().PrivateKey, std::string("key text"));
        // Without a user in the address, the account name fills the field, and joins the address.
        auto second = Form(SshSide("ssh://nas/x", "bob"));
        QCOMPARE(Get<QLineEdit>(second.get(), "sshUser")->text(), QStringLiteral("bob"));
        Click(second.get(), "sshOk");
        QCOMPARE(second->Side().FolerAllName, std::string("ssh://bob@nas/x"));
    }

    // Sides of the older kinds, and their carried account fields, come through Apply unchanged.
    void olderSidesKeepTheirFields() {
        // A side of DeviceType 2 with every account field set. The escaped literal stands for
        // \\server\share. After Apply the whole side is compared, so a field lost on the way
        // through the editor fails the test.
        TFolderSource old;
        old.DeviceType = 2;
        old.FolerAllName = "\\\\server\\share";
        old.UserName = "u";
        old.PWD = "p";
        old.PrivateKey = "k";
        AddJob("Old", old);
        TCreatTaskForm editor(*jobs, 0);
        editor.open();
        QCOMPARE(Get<QLineEdit>(&editor, "edit_rfolder")->text(), QStringLiteral("\\\\server\\share"));
        QTest::mouseClick(Get<TImageEx>(&editor, "applyButton"), Qt::LeftButton);
        QVERIFY(editor.Accepted());
        QCOMPARE(jobs->GetSyncTask(0)->RFolder, old);
        QVERIFY(secrets->kept.empty());
    }

    // An empty `error` makes the fake succeed; any other text is its failure, which the status
    // line must show word for word.
    void testConnectionAnswers_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");
        QTest::newRow("works") << QString() << true
                               << QStringLiteral("Connected to nas: the folder is there.");
        QTest::newRow("refused") << QStringLiteral("me@nas: the key was refused (publickey).") << false
                                 << QStringLiteral("me@nas: the key was refused (publickey).");
    }
    void testConnectionAnswers() {
        QFETCH(QString, error);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        far->error = error.toStdString();
        auto form = Form(SshSide("ssh://me@nas:2200/srv"));
        Type(Get<QLineEdit>(form.get(), "sshPassword"), QStringLiteral("typed"));
        // The spy has to exist before the click, or an answer that comes quickly could be missed
        // and wait() would run into its timeout.
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QCOMPARE(finished.front().at(0).toBool(), ok);
        QCOMPARE(finished.front().at(1).toString(), status);
        QCOMPARE(Status(*form), status);
        QVERIFY(!form->IsBusy());
        QVERIFY(Get<QPushButton>(form.get(), "sshTest")->isEnabled());
        QVERIFY(!Get<QPushButton>(form.get(), "sshStop")->isVisibleTo(form.get()));
        QCOMPARE(far->lastAddress, (TSshAddressText{"me", "nas", 2200, "/srv"}));
        QCOMPARE(far->lastPassword, std::string("typed"));
    }

    void withoutSshTheBuildSaysSo() {
        // TNoRemoteFolders takes the place of the fake here. Its refusal arrives like any other
        // answer, through CallFinished and the status line.
        auto form = std::make_unique<TSshSideForm>(SshSide("ssh://nas/srv"),
                                                   std::make_shared<TNoRemoteFolders>(), secrets, QString());
        form->open();
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QCOMPARE(Status(*form), QStringLiteral("SSH is not available in this build yet."));
    }

    // A call in progress: busy, the window answers, Cancel ends the wait and drops the answer.
    void busyAndCancel() {
        // Makes the fake's call wait, so the busy state can be looked at without racing the
        // answer.
        far->hold = true;
        auto form = Form(SshSide("ssh://nas/srv"));
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshTest");
        QVERIFY(LooksBusy(*form));
        QCOMPARE(Status(*form), QStringLiteral("Connecting to nas..."));
        // Waits until the call has reached the fake, so that Cancel meets a call in progress and
        // not one still to start.
        QTRY_COMPARE(far->calls.load(), 1);
        Click(form.get(), "sshStop");
        QVERIFY(!form->IsBusy());
        QCOMPARE(Status(*form), QStringLiteral("Cancelled."));
        QVERIFY(Get<QPushButton>(form.get(), "sshTest")->isEnabled());
        // The window stops being busy at once, but the fake notices the cancel in its own time,
        // hence the polling.
        QTRY_VERIFY(far->sawCancel.load());
        QTest::qWait(50); // the cancelled call's answer arrives and is dropped
        // A cancelled call sends no CallFinished. The spy is therefore still empty, and the first
        // entry read below belongs to the second call.
        QCOMPARE(finished.size(), 0);
        QCOMPARE(Status(*form), QStringLiteral("Cancelled."));
        // The next call runs as usual.
        far->hold = false;
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QVERIFY(finished.front().at(0).toBool());
    }

    // Closing the window while a call waits neither hangs nor crashes.
    void closingWhileBusy() {
        far->hold = true;
        auto form = Form(SshSide("ssh://nas/srv"));
        Click(form.get(), "sshTest");
        QTRY_COMPARE(far->calls.load(), 1);
        // Destroys the form with its call still held. The next line checks sawCancel without
        // polling, so destruction must not return before the call has seen its cancel.
        form.reset();
        QVERIFY(far->sawCancel.load());
    }

    // Walks from "/" to "/srv" and back, following the list, the path field and the path the fake
    // was asked for. The fake's map gives the folder names for each path.
    void browseListsTheFarFolders() {
        far->folders["/"] = {"home", "srv"};
        far->folders["/srv"] = {"music", "photos"};
        // An empty side has no path, and Browse then starts at "/", as the path field shows after
        // the first answer.
        auto form = Form(TFolderSource{});
        Type(Get<QLineEdit>(form.get(), "sshHost"), QStringLiteral("nas"));
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshBrowse");
        QVERIFY(finished.wait());
        auto* list = Get<QListWidget>(form.get(), "sshFolders");
        const auto names = [list] {
            QStringList shown;
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            return shown;
        };
        QCOMPARE(names(), (QStringList{QStringLiteral("home"), QStringLiteral("srv")}));
        QCOMPARE(Get<QLineEdit>(form.get(), "sshPath")->text(), QStringLiteral("/"));
        // Emits the signal directly in place of a double click. Item 1 is "srv" here, as the
        // root's list has no "..".
        Q_EMIT list->itemActivated(list->item(1));
        QVERIFY(finished.wait());
        QCOMPARE(far->lastPath, std::string("/srv"));
        // Below the root the list starts with "..", which shifts the folders by one. The status
        // still counts 2 folders, so ".." is not counted.
        QCOMPARE(names(),
                 (QStringList{QStringLiteral(".."), QStringLiteral("music"), QStringLiteral("photos")}));
        QCOMPARE(Get<QLineEdit>(form.get(), "sshPath")->text(), QStringLiteral("/srv"));
        QCOMPARE(Status(*form), QStringLiteral("2 folders in /srv."));
        // Item 0 is now "..", which leads from "/srv" back to "/".
        Q_EMIT list->itemActivated(list->item(0));
        QVERIFY(finished.wait());
        QCOMPARE(far->lastPath, std::string("/"));
        Click(form.get(), "sshOk");
        // With no user and no port given, the address holds neither: just the host and the path
        // "/".
        QCOMPARE(form->Side().FolerAllName, std::string("ssh://nas/"));
    }

    void unknownHostKeyIsAsked_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }
    void unknownHostKeyIsAsked() {
        QFETCH(int, answer);
        QFETCH(bool, ok);
        far->unknownKey =
            test::TFakeHostKey{"nas:2200", "SHA256:q8fYnGgI5bN2yQ3Jc0XoZ8QK5vV1gT5yR2m8e4L0a9s"};
        // The answer is set before the click, because the question comes up while wait() below is
        // running and nobody else could answer it.
        TMessageBox::SetNextAnswer(static_cast<QMessageBox::StandardButton>(answer));
        auto form = Form(SshSide("ssh://nas:2200/srv"));
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QCOMPARE(TMessageBox::Shown().size(), 1);
        const TShownMessage& asked = TMessageBox::Shown().front();
        QCOMPARE(asked.icon, QMessageBox::Question);
        // The question must name both the host with its port and the full fingerprint, since the
        // user has nothing else to compare.
        QVERIFY(asked.text.contains(QStringLiteral("nas:2200")));
        QVERIFY(asked.text.contains(QStringLiteral("SHA256:q8fYnGgI5bN2yQ3Jc0XoZ8QK5vV1gT5yR2m8e4L0a9s")));
        QCOMPARE(finished.front().at(0).toBool(), ok);
        if (!ok)
            QCOMPARE(Status(*form), QStringLiteral("The host key of nas:2200 was not accepted."));
    }

    // A changed key is the connection's refusal: a line, no question.
    void changedHostKeyIsRefusedWithoutAQuestion() {
        // The refusal is scripted as an ordinary error, with unknownKey left unset, so the form
        // has no reason to ask.
        far->error = "The host key of nas has changed since it was accepted: refused.";
        auto form = Form(SshSide("ssh://nas/srv"));
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(Status(*form),
                 QStringLiteral("The host key of nas has changed since it was accepted: refused."));
    }

    // Cancel while the question waits: the call gives up, nothing is accepted.
    void cancelWhileTheQuestionWaits() {
        far->unknownKey = test::TFakeHostKey{"nas", "SHA256:x"};
        auto form = Form(SshSide("ssh://nas/srv"));
        // The question comes from the worker; the test cancels before the window's thread asks.
        Click(form.get(), "sshTest");
        Click(form.get(), "sshStop");
        // The call still reaches the fake after the cancel. Only from then on can a question be on
        // its way.
        QTRY_COMPARE(far->calls.load(), 1);
        // Runs the event loop for a while, so that a question already queued for the window's
        // thread would show up. Checking the log right away would prove nothing.
        QTest::qWait(150);
        QVERIFY(TMessageBox::Shown().isEmpty());
        QVERIFY(!form->IsBusy());
    }

    // A side's kept password is used when none is typed; a typed one goes to the call as is.
    void keptPasswordIsUsed() {
        secrets->kept[QStringLiteral("velmora/Photos/right")] = QStringLiteral("kept");
        auto form = Form(SshSide("ssh://nas/srv"), QStringLiteral("velmora/Photos/right"));
        QSignalSpy finished(form.get(), &TSshSideForm::CallFinished);
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QCOMPARE(far->lastPassword, std::string("kept"));
        // The store is read once for the first call. The count stays at 1 after the second, so a
        // typed password is used without touching the store.
        QCOMPARE(secrets->reads, 1);
        Type(Get<QLineEdit>(form.get(), "sshPassword"), QStringLiteral("typed"));
        Click(form.get(), "sshTest");
        QVERIFY(finished.wait());
        QCOMPARE(far->lastPassword, std::string("typed"));
        QCOMPARE(secrets->reads, 1);
    }

    // A side turned back into a local folder forgets its address and its kept password.
    void backToLocalForgetsThePassword() {
        // The entry has to match the job's name and side, "Photos" and right, for the editor to
        // find it.
        secrets->kept[QStringLiteral("velmora/Photos/right")] = QStringLiteral("kept");
        AddJob("Photos", SshSide("ssh://me@nas/srv", "me"));
        TCreatTaskForm editor(*jobs, 0);
        editor.open();
        auto* kind = Get<QComboBox>(&editor, "cb_rkind");
        kind->setFocus();
        // Up takes the box from index 1, over SSH, back to index 0, the local folder, and the old
        // address goes from the field at once.
        QTest::keyClick(kind, Qt::Key_Up);
        QCOMPARE(kind->currentIndex(), 0);
        QVERIFY(Get<QLineEdit>(&editor, "edit_rfolder")->text().isEmpty());
        QVERIFY(secrets->kept.size() == 1); // not before Apply
        // The same image that opens the settings of an SSH side opens the folder chooser now that
        // the side is local, and fills in "/picked".
        QTest::mouseClick(Get<TImageEx>(&editor, "RFolderImage"), Qt::LeftButton);
        QTest::mouseClick(Get<TImageEx>(&editor, "applyButton"), Qt::LeftButton);
        QVERIFY(editor.Accepted());
        const auto job = jobs->GetSyncTask(0);
        QCOMPARE(job->RFolder.DeviceType, 1);
        QCOMPARE(job->RFolder.FolerAllName, std::string("/picked"));
        QVERIFY(job->RFolder.UserName.empty());
        QVERIFY(secrets->kept.empty());
    }

    // Cancelling the settings of a side that was local leaves it local.
    void cancelledSettingsLeaveTheSide() {
        // This time the left side is switched. Cancel must undo the switch itself, putting the box
        // back to index 0, and not just drop the typed fields.
        TCreatTaskForm editor(*jobs, -1);
        editor.open();
        ChooseSsh(editor, "cb_lkind");
        TSshSideForm* form = OpenedForm(editor);
        Fill(form, QStringLiteral("nas"), QString(), QString(), QStringLiteral("/x"), QStringLiteral("pw"));
        Click(form, "sshCancel");
        QCOMPARE(Get<QComboBox>(&editor, "cb_lkind")->currentIndex(), 0);
        QVERIFY(Get<QLineEdit>(&editor, "edit_lfolder")->text().isEmpty());
        QVERIFY(secrets->kept.empty());
    }

    // The sync window shows a side over SSH as its address, and its Browse opens no local chooser.
    void syncWindowShowsTheAddress() {
        AddJob("Photos", SshSide("ssh://me@nas:2222/srv/photos", "me"));
        test::FakePowerOff powerOff;
        // Counts the chooser's calls. It must still be 0 after the right side's Browse, since a
        // local chooser cannot pick a folder on the host.
        int asked = 0;
        TFSyncMain::SetFolderChooserForTesting([&asked](TFolderSource&, QWidget*) {
            ++asked;
            return false;
        });
        TFSyncMain w(*jobs, powerOff);
        w.BindJob(0);
        QCOMPARE(Get<QLineEdit>(&w, "Edit_RFolder")->text(), QStringLiteral("ssh://me@nas:2222/srv/photos"));
        QCOMPARE(Get<QLineEdit>(&w, "Edit_LFolder")->text(), QStringLiteral("/left"));
        w.bt_RBrowseClick();
        QCOMPARE(asked, 0);
        // cleanup() resets only the editor's chooser. This one belongs to the sync window and
        // holds a reference to the local `asked`, so it must go before the test returns.
        TFSyncMain::SetFolderChooserForTesting({});
    }

    // A password typed for a job the user then cancels is kept nowhere.
    void cancelledJobKeepsNoPassword() {
        AddJob("Photos", SshSide("ssh://nas/srv"));
        TCreatTaskForm editor(*jobs, 0);
        editor.open();
        QTest::mouseClick(Get<TImageEx>(&editor, "RFolderImage"), Qt::LeftButton);
        TSshSideForm* form = OpenedForm(editor);
        Type(Get<QLineEdit>(form, "sshPassword"), QStringLiteral("typed"));
        // OK in the settings only hands the password to the editor. It would be stored when the
        // job is accepted, which the Cancel below prevents.
        Click(form, "sshOk");
        QTest::mouseClick(Get<TImageEx>(&editor, "CancelButton"), Qt::LeftButton);
        QVERIFY(!editor.Accepted());
        QVERIFY(secrets->kept.empty());
    }

    // A store that fails says so; the job is kept all the same, without the password.
    void failedStoreIsTold() {
        // Makes the fake store fail with this text, which the user must then see in the message
        // box.
        secrets->failWith = QStringLiteral("No secret service is running.");
        TCreatTaskForm editor(*jobs, -1);
        editor.open();
        Type(Get<QLineEdit>(&editor, "edit_taskname"), QStringLiteral("Music"));
        QTest::mouseClick(Get<TImageEx>(&editor, "lbrowseButton"), Qt::LeftButton);
        ChooseSsh(editor, "cb_rkind");
        TSshSideForm* form = OpenedForm(editor);
        Fill(form, QStringLiteral("nas"), QString(), QString(), QStringLiteral("/music"),
             QStringLiteral("pw"));
        Click(form, "sshOk");
        // Set before OK, as the box about the failed store comes up during that click.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(Get<TImageEx>(&editor, "OkButton"), Qt::LeftButton);
        QVERIFY(editor.Accepted());
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(TMessageBox::Shown().front().text.contains(QStringLiteral("No secret service is running.")));
        // The message may give the reason but not the password. The next check shows that the
        // password did not fall back into the job either.
        QVERIFY(!TMessageBox::Shown().front().text.contains(QStringLiteral("pw")));
        QVERIFY(jobs->GetSyncTask(0)->RFolder.PWD.empty());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(SshSideFormTest)
#include "SshSideFormTest.moc"
