// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a side over SSH: the editor with one, its settings window listing far folders,
// waiting for a host, in a build without SSH, and the host-key question.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

#include "editor/UCreatTaskForm.h"
#include "editor/URemoteFolders.h"
#include "editor/USecretStore.h"
#include "editor/USshSideForm.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "tools/screenshots/ShotKit.h"
#include "widgets/UDialogs.h"

namespace velmora::shots {
namespace {

// Builds the SSH windows on fake objects inside the program and saves a picture of each state, so
// no host is contacted. Each block in SaveSshSideShots is one scene with its own form. Three
// scenes share one folders object, whose hold and unknownKey steer the next call, so they are set
// before the click that starts it. WaitFor then delays the picture until CallFinished, except in
// the busy scene, taken while the call still runs.
struct TPictureHostKey {
    std::string Host;
    std::string Fingerprint;
};

// A far machine with a few folders; a call may wait until cancelled, to show the busy window.
class TPictureFolders : public IRemoteFolders {
public:
    // Atomic because Wait reads it on another thread while SaveSshSideShots sets and clears it; on
    // one thread the click on sshTest could not return while Wait loops.
    std::atomic<bool> hold{false};
    std::optional<TPictureHostKey> unknownKey;
    TStatus TestConnection(const TRemoteRequest& request) override { return Wait(request); }
    TResult<std::vector<std::string>> ListFolders(const TRemoteRequest& request,
                                                  const std::string&) override {
        if (TStatus s = Wait(request); !s)
            return std::move(s).Error();
        return std::vector<std::string>{"Documents", "Music", "Photos", "Projects", "Videos"};
    }

private:
    TStatus Wait(const TRemoteRequest& request) {
        while (hold && !request.IsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Cancelling only ends the loop above; the one error made here is for a refused key. With
        // unknownKey empty the question is skipped and the call succeeds.
        if (unknownKey && !request.AskHostKey(unknownKey->Host, unknownKey->Fingerprint))
            return TextError("The host key of " + unknownKey->Host + " was not accepted.");
        return {};
    }
};

// Keeps nothing: pictures only.
class TNoSecrets : public ISecretStore {
public:
    // Calls done before returning, with nullopt as the password, so the form has its answer at
    // once.
    void ReadPassword(const QString&, TReadDone done) override { done(std::nullopt, QString()); }
    void WritePassword(const QString&, const QString&, TDone done) override { done(QString()); }
    void DeletePassword(const QString&, TDone done) override { done(QString()); }
};

TFolderSource SshSide(const std::string& address, const std::string& user) {
    TFolderSource side;
    side.DeviceType = TSshSideForm::kSshDeviceType;
    side.FolerAllName = address;
    side.UserName = user;
    return side;
}

void Click(QWidget* form, const char* button) {
    form->findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

} // namespace

void SaveSshSideShots() {
    auto folders = std::make_shared<TPictureFolders>();
    auto secrets = std::make_shared<TNoSecrets>();
    const TFolderSource side = SshSide("ssh://anna@nas.home.lan:2222/srv/photos", "anna");
    {
        QTemporaryDir folder;
        TSyncTaskList jobs(folder.path().toStdString() + "/");
        auto job = AddLocalJob(jobs, "Photos to the NAS", "/home/anna/Pictures", "");
        job->RFolder = side;
        TCreatTaskForm editor(jobs, 0);
        Save(&editor, QStringLiteral("CreatTaskForm-SshSide"));
    }
    {
        TSshSideForm form(side, folders, secrets, QString());
        form.show();
        Click(&form, "sshBrowse");
        WaitFor(&form, SIGNAL(CallFinished(bool, QString)), 5000);
        Save(&form, QStringLiteral("SshSideForm-Browse"));
    }
    {
        folders->hold = true;
        TSshSideForm form(side, folders, secrets, QString());
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("sshPassword"))->setText(QStringLiteral("password"));
        Click(&form, "sshTest");
        Save(&form, QStringLiteral("SshSideForm-Busy"));
        Click(&form, "sshStop");
        // The host-key scene uses the same folders object: left true, its test would stay in Wait
        // until WaitFor gave up after 5000 ms.
        folders->hold = false;
    }
    {
        TSshSideForm form(side, std::make_shared<TNoRemoteFolders>(), secrets, QString());
        form.show();
        Click(&form, "sshTest");
        WaitFor(&form, SIGNAL(CallFinished(bool, QString)), 5000);
        Save(&form, QStringLiteral("SshSideForm-NotAvailable"));
    }
    {
        // The question goes through the message-box seam; the picture shows the box it opens.
        folders->unknownKey =
            TPictureHostKey{"nas.home.lan:2222", "SHA256:q8fYnGgI5bN2yQ3Jc0XoZ8QK5vV1gT5yR2m8e4L0a9s"};
        // Drops earlier entries, so that Shown().back() below belongs to this scene.
        TMessageBox::ClearShown();
        // No makes AskHostKey return false, so Wait ends with the "was not accepted" error. It is
        // set before the click because the question comes up during the call.
        TMessageBox::SetNextAnswer(QMessageBox::No);
        TSshSideForm form(side, folders, secrets, QString());
        form.show();
        Click(&form, "sshTest");
        WaitFor(&form, SIGNAL(CallFinished(bool, QString)), 5000);
        if (!TMessageBox::Shown().isEmpty()) {
            const TShownMessage& asked = TMessageBox::Shown().back();
            // Rebuilt from the recorded icon, caption and text; the buttons are set here by hand.
            QMessageBox box(asked.icon, asked.caption, asked.text, QMessageBox::Yes | QMessageBox::No, &form);
            Save(&box, QStringLiteral("SshSideForm-HostKeyQuestion"));
        }
        Save(&form, QStringLiteral("SshSideForm-KeyRefused"));
    }
}

} // namespace velmora::shots
