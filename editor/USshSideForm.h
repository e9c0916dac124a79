// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of one side reached over SSH: host, user, port, folder, password, a connection
// test and a list of the far folders, with every call off the window's thread.
#include <QDialog>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/UResult.h"
#include "editor/URemoteFolders.h"
#include "editor/USecretStore.h"
#include "editor/USshAddressText.h"
#include "jobs/UTFolderSource.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace velmora {

class TSshSideForm : public QDialog {
    Q_OBJECT
public:
    // `side`: the side as the job holds it. `secretKey`: where the side's password is kept, ""
    // for a job not yet stored (nothing kept then).
    TSshSideForm(const TFolderSource& side, std::shared_ptr<IRemoteFolders> folders,
                 std::shared_ptr<ISecretStore> secrets, QString secretKey, QWidget* parent = nullptr);
    // Cancels a running call and waits for its thread.
    ~TSshSideForm() override;

    // After OK: the side with DeviceType 3, its "ssh://" address and the address's user.
    const TFolderSource& Side() const { return side_; }
    // The password the user typed, "" when none: the editor keeps it in the secret store.
    QString TypedPassword() const;
    // True while a connection test or a folder list runs.
    bool IsBusy() const { return running_ != nullptr; }
    // The fields as an address, or the message that says what is wrong with them.
    TResult<TSshAddressText> AddressFromFields() const;

    static constexpr std::int32_t kSshDeviceType = 3;

Q_SIGNALS:
    // A connection test or a folder list ended (not sent after Cancel); `text` is what the
    // window shows.
    void CallFinished(bool ok, const QString& text);

private:
    enum class TCall { Test, List };
    // What a call brought back, handed from its thread to the window's.
    struct TCallResult {
        TStatus status;
        std::vector<std::string> folders;
    };

    void FillFromSide();
    void OkClick();
    void TestClick();
    void BrowseClick();
    void StopClick();
    void FolderActivated(QListWidgetItem* item);
    // Reads the fields; on a fault tells the user, puts the focus on the field, and gives nothing.
    bool CheckedAddress(TSshAddressText& address);
    // Takes the password (typed, else the kept one), then runs the call on a thread of its own.
    void StartCall(TCall call, const TSshAddressText& address, const std::string& path);
    void RunCall(TCall call, const TSshAddressText& address, const std::string& path,
                 const QString& password);
    void CallEnded(std::uint64_t id, TCall call, const std::string& path, const TCallResult& result);
    void SetBusy(bool busy, const QString& status);
    // On the worker's thread: asks on the window's thread and waits, or gives up on Cancel.
    bool AskFromWorker(const std::string& host, const std::string& fingerprint,
                       const std::shared_ptr<std::atomic<bool>>& cancelled);
    bool AskHostKey(const std::string& host, const std::string& fingerprint);

    TFolderSource side_;
    std::shared_ptr<IRemoteFolders> folders_;
    std::shared_ptr<ISecretStore> secrets_;
    QString secretKey_;
    std::uint64_t callId_ = 0;
    std::shared_ptr<std::atomic<bool>> running_; // the running call's cancel flag
    struct TWorker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> ended; // set as the thread's last step
    };
    std::vector<TWorker> workers_;

    QLineEdit* sshHost;
    QLineEdit* sshUser;
    QLineEdit* sshPort;
    QLineEdit* sshPath;
    QLineEdit* sshPassword;
    QPushButton* sshTest;
    QPushButton* sshBrowse;
    QPushButton* sshStop;
    QProgressBar* sshBusy;
    QLabel* sshStatus;
    QListWidget* sshFolders;
    QPushButton* sshOk;
    QPushButton* sshCancel;
};

} // namespace velmora
