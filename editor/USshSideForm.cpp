// SPDX-License-Identifier: GPL-3.0-or-later
// The SSH side's settings: fields, the connection test, the far folder list and the host-key question.
#include "editor/USshSideForm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <chrono>
#include <future>

#include "widgets/UDialogs.h"

namespace velmora {
namespace {

const QString kTitle = QStringLiteral("Velmora");
// The list entry that leads up; FolderActivated knows it by this text alone.
const QString kUp = QStringLiteral("..");

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The folder above `path` ("/" stays "/").
std::string ParentOf(const std::string& path) {
    // Trailing slashes go first, but one character stays: "/home/me/" becomes "/home/me" and gives
    // "/home", while "/home" has its only slash at 0 and gives "/". An empty path gives "/" too.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

// A slash is added only where one is needed: "/" and "etc" give "/etc", "/home" and "me" give
// "/home/me". An empty path gives the bare name.
std::string ChildOf(const std::string& path, const std::string& name) {
    return path.empty() || path.back() == '/' ? path + name : path + "/" + name;
}

} // namespace

// The side is copied, so the caller's own stays unchanged and the result has to be fetched with
// Side() after OK. The widgets belong to the window, and Qt deletes them with it.
TSshSideForm::TSshSideForm(const TFolderSource& side, std::shared_ptr<IRemoteFolders> folders,
                           std::shared_ptr<ISecretStore> secrets, QString secretKey, QWidget* parent)
    : QDialog(parent), side_(side), folders_(std::move(folders)), secrets_(std::move(secrets)),
      secretKey_(std::move(secretKey)) {
    setObjectName(QStringLiteral("SshSideForm"));
    setWindowTitle(QStringLiteral("Folder over SSH"));
    setModal(true);

    const auto edit = [this](const char* name, const QString& placeholder) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(placeholder);
        return e;
    };
    sshHost = edit("sshHost", QStringLiteral("server.example.org, or a Host of ~/.ssh/config"));
    sshUser = edit("sshUser", QStringLiteral("as ~/.ssh/config or your login says"));
    sshPort = edit("sshPort", QStringLiteral("22"));
    sshPort->setMaxLength(5);
    // The validator keeps out everything but digits, not numbers out of range: "0" and "70000" can
    // be typed, and AddressFromFields refuses them.
    sshPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), sshPort));
    sshPath = edit("sshPath", QStringLiteral("/home/me/Documents"));
    sshPassword = edit("sshPassword", QStringLiteral("only if the host asks for one"));
    sshPassword->setEchoMode(QLineEdit::Password);
    sshPassword->setToolTip(
        QStringLiteral("Kept in the desktop's secret store, never in the job list. Leave it empty to log "
                       "in with your SSH agent and keys."));

    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default in Qt, so Enter in a field could press one of
        // these; with that off, Enter is left to OK.
        b->setAutoDefault(false);
        return b;
    };
    sshTest = button("sshTest", QStringLiteral("Test connection"));
    sshBrowse = button("sshBrowse", QStringLiteral("Browse"));
    sshStop = button("sshStop", QStringLiteral("Cancel"));
    sshStop->setToolTip(QStringLiteral("Stops waiting for the host"));
    sshStop->hide();
    sshBusy = new QProgressBar(this);
    sshBusy->setObjectName(QStringLiteral("sshBusy"));
    sshBusy->setRange(0, 0); // no end known: a moving bar
    sshBusy->setMaximumHeight(12);
    sshBusy->setTextVisible(false);
    sshBusy->hide();
    sshStatus = new QLabel(this);
    sshStatus->setObjectName(QStringLiteral("sshStatus"));
    sshStatus->setWordWrap(true);
    sshStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sshFolders = new QListWidget(this);
    sshFolders->setObjectName(QStringLiteral("sshFolders"));
    sshFolders->setToolTip(QStringLiteral("Double-click a folder to open it; the folder field follows."));

    auto* grid = new QGridLayout;
    const auto row = [this, grid](int r, const QString& caption, QWidget* field, QWidget* extra = nullptr) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        grid->addWidget(label, r, 0);
        // A field with no button beside it spans both columns, so that all rows end at the same
        // edge.
        grid->addWidget(field, r, 1, 1, extra ? 1 : 2);
        if (extra)
            grid->addWidget(extra, r, 2);
    };
    row(0, QStringLiteral("&Host"), sshHost);
    row(1, QStringLiteral("&User"), sshUser);
    row(2, QStringLiteral("P&ort"), sshPort);
    row(3, QStringLiteral("&Folder"), sshPath, sshBrowse);
    row(4, QStringLiteral("Pass&word"), sshPassword);
    grid->setColumnStretch(1, 1);

    auto* calls = new QHBoxLayout;
    calls->addWidget(sshTest);
    calls->addWidget(sshBusy, 1);
    calls->addWidget(sshStop);
    calls->addStretch();

    auto* box = new QDialogButtonBox(this);
    sshOk = box->addButton(QDialogButtonBox::Ok);
    sshCancel = box->addButton(QDialogButtonBox::Cancel);
    sshOk->setObjectName(QStringLiteral("sshOk"));
    sshCancel->setObjectName(QStringLiteral("sshCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(calls);
    layout->addWidget(sshStatus);
    layout->addWidget(sshFolders, 1);
    layout->addWidget(box);
    resize(520, 440);

    connect(sshOk, &QPushButton::clicked, this, &TSshSideForm::OkClick);
    // Leaves side_ as it was given; a call still running is ended by the destructor.
    connect(sshCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sshTest, &QPushButton::clicked, this, &TSshSideForm::TestClick);
    connect(sshBrowse, &QPushButton::clicked, this, &TSshSideForm::BrowseClick);
    connect(sshStop, &QPushButton::clicked, this, &TSshSideForm::StopClick);
    connect(sshFolders, &QListWidget::itemActivated, this, &TSshSideForm::FolderActivated);
    // Comes last, since it writes into the fields and the status line made above.
    FillFromSide();
}

// Each flag is set before its join, so that the call can end early. The threads use this object
// and post to it, so they must be joined while it is still whole; Qt drops whatever they posted
// that has not been delivered.
TSshSideForm::~TSshSideForm() {
    for (TWorker& worker : workers_) {
        worker.cancelled->store(true);
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

void TSshSideForm::FillFromSide() {
    // A side of another kind, or one without an address, starts with empty fields.
    if (side_.DeviceType != kSshDeviceType || side_.FolerAllName.empty())
        return;
    auto address = ParseSshAddress(side_.FolerAllName);
    if (!address) {
        // Both texts go in with one arg call, so a "%2" inside the address is not taken for a
        // place to fill. The fields stay empty, and side_ keeps the unreadable address unless OK
        // replaces it.
        sshStatus->setText(QStringLiteral("The address \"%1\" cannot be read: %2")
                               .arg(Text(side_.FolerAllName), Text(address.Error().Message())));
        return;
    }
    sshHost->setText(Text(address->Host));
    // The user in the address wins; an address without one takes the side's account name.
    sshUser->setText(Text(address->User.empty() ? side_.UserName : address->User));
    // Port 0 stands for none given: the field stays empty and shows its placeholder.
    sshPort->setText(address->Port ? QString::number(address->Port) : QString());
    sshPath->setText(Text(address->Path));
}

QString TSshSideForm::TypedPassword() const {
    return sshPassword->text();
}

TResult<TSshAddressText> TSshSideForm::AddressFromFields() const {
    TSshAddressText a;
    a.Host = sshHost->text().trimmed().toStdString();
    a.User = sshUser->text().trimmed().toStdString();
    const QString port = sshPort->text().trimmed();
    // An empty field leaves Port at its default, so that "no port given" stays distinct from a
    // typed 22.
    if (!port.isEmpty()) {
        bool number = false;
        const int value = port.toInt(&number);
        if (!number || value < 1 || value > 65535)
            return TextError("The port must be a number from 1 to 65535.");
        a.Port = value;
    }
    // Not trimmed, unlike the other fields: a folder's name may begin or end with a blank.
    a.Path = sshPath->text().toStdString();
    if (TStatus checked = CheckSshAddress(a); !checked)
        return std::move(checked).Error();
    return a;
}

// Writes to address only on success, so callers must not use it after false.
bool TSshSideForm::CheckedAddress(TSshAddressText& address) {
    auto read = AddressFromFields();
    if (read) {
        address = *read;
        return true;
    }
    const QString text = Text(read.Error().Message());
    // The focus goes where the fault is, so that the user can mend it at once: the fields are
    // checked one by one in the order the form shows them.
    const std::string host = sshHost->text().trimmed().toStdString();
    const std::string user = sshUser->text().trimmed().toStdString();
    const QString port = sshPort->text().trimmed();
    bool number = true;
    // An empty port is allowed, so it counts as 1 here, a value that passes the range test below.
    const int portValue = port.isEmpty() ? 1 : port.toInt(&number);
    // The folder is what remains when host, user and port all pass. Each probe below fills the
    // fields not yet looked at with plain values, so a failure points at the field just added:
    // with a good host and user and port "70000", the focus goes to the port.
    QLineEdit* field = sshPath;
    if (!CheckSshAddress({"", host, 0, "/"}))
        field = sshHost;
    else if (!CheckSshAddress({user, host, 0, "/"}))
        field = sshUser;
    else if (!number || portValue < 1 || portValue > 65535)
        field = sshPort;
    TMessageBox::Show(this, text, kTitle, QMessageBox::Warning);
    field->setFocus();
    return false;
}

// The only place that changes side_. OK stays enabled during a call, so a running one is stopped
// first and its result can no longer reach the window; a faulty address returns before that and
// leaves the call running.
void TSshSideForm::OkClick() {
    TSshAddressText address;
    if (!CheckedAddress(address))
        return;
    if (IsBusy())
        StopClick();
    side_.DeviceType = kSshDeviceType;
    side_.FolerAllName = PrintSshAddress(address);
    side_.UserName = address.User;
    accept();
}

void TSshSideForm::TestClick() {
    TSshAddressText address;
    if (IsBusy() || !CheckedAddress(address))
        return;
    StartCall(TCall::Test, address, address.Path);
}

void TSshSideForm::BrowseClick() {
    TSshAddressText address;
    // Browse needs no folder yet: it starts at the root when none is typed.
    const bool noPath = sshPath->text().isEmpty();
    // Put into the field itself because CheckedAddress reads the fields. If the check fails, the
    // field is emptied again; if only the listing fails later, the "/" stays.
    if (noPath)
        sshPath->setText(QStringLiteral("/"));
    const bool valid = !IsBusy() && CheckedAddress(address);
    if (noPath && !valid)
        sshPath->clear();
    if (valid)
        StartCall(TCall::List, address, address.Path);
}

// Neither the folder field nor the list changes here: CallEnded updates both once the listing has
// succeeded, so a folder that cannot be opened leaves the user where they were.
void TSshSideForm::FolderActivated(QListWidgetItem* item) {
    if (!item || IsBusy())
        return;
    TSshAddressText address;
    if (!CheckedAddress(address))
        return;
    const std::string path =
        item->text() == kUp ? ParentOf(address.Path) : ChildOf(address.Path, item->text().toStdString());
    StartCall(TCall::List, address, path);
}

// A typed password wins over the kept one. With nothing typed and no key or no store, the call
// runs with an empty password.
void TSshSideForm::StartCall(TCall call, const TSshAddressText& address, const std::string& path) {
    const QString typed = sshPassword->text();
    if (!typed.isEmpty() || secretKey_.isEmpty() || !secrets_) {
        RunCall(call, address, path, typed);
        return;
    }
    // The password kept for this side, if any; the store may answer later.
    SetBusy(true, QStringLiteral("Reading the kept password..."));
    // StopClick raises callId_, so an answer that comes after Cancel no longer matches this number
    // and starts no call.
    const std::uint64_t id = callId_;
    // The store may answer after the window is gone; the QPointer is null by then, where a plain
    // this would dangle.
    QPointer<TSshSideForm> self(this);
    secrets_->ReadPassword(secretKey_,
                           [self, id, call, address, path](std::optional<QString> password, QString) {
                               if (!self || self->callId_ != id)
                                   return;
                               self->running_.reset();
                               // With no kept password the call still runs, with an empty one.
                               self->RunCall(call, address, path, password.value_or(QString()));
                           });
}

void TSshSideForm::RunCall(TCall call, const TSshAddressText& address, const std::string& path,
                           const QString& password) {
    // One flag with several holders: StopClick sets it through running_, the destructor through
    // workers_, and the call reads it through the request. A stopped call's flag therefore lives
    // on after running_ is reset.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t id = ++callId_;
    running_ = cancelled;
    SetBusy(true, call == TCall::Test
                      ? QStringLiteral("Connecting to %1...").arg(Text(address.Host))
                      : QStringLiteral("Listing %1 on %2...").arg(Text(path), Text(address.Host)));
    TRemoteRequest request;
    request.Address = address;
    request.Password = password.toStdString();
    request.AskHostKey = [this, cancelled](const std::string& host, const std::string& fingerprint) {
        return AskFromWorker(host, fingerprint, cancelled);
    };
    // A bare pointer, kept valid by the shared flag that AskHostKey's capture holds in the same
    // request.
    request.Cancelled = cancelled.get();
    // Threads of earlier calls that have ended are joined here, so that they do not pile up.
    std::erase_if(workers_, [](TWorker& worker) {
        // A thread that has not ended is left for later: joining it now would freeze the window
        // until its call returns.
        if (!worker.ended->load())
            return false;
        worker.thread.join();
        return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread holds what it reads; the window outlives it (the destructor joins it).
    std::thread thread([this, folders = folders_, request = std::move(request), id, call, path, ended] {
        TCallResult result;
        if (call == TCall::Test) {
            result.status = folders->TestConnection(request);
        } else {
            // On success the status stays as it was built, which CallEnded reads as no error.
            auto listed = folders->ListFolders(request, path);
            if (listed)
                result.folders = std::move(*listed);
            else
                result.status = std::move(listed).Error();
        }
        // Queued, so that CallEnded runs on the window's thread, the only one that may touch
        // widgets; the lambda carries its own copy of the result.
        QMetaObject::invokeMethod(
            this, [this, id, call, path, result] { CallEnded(id, call, path, result); },
            Qt::QueuedConnection);
        // Set after the post, when nothing is left to do, so that the join in RunCall returns
        // almost at once.
        ended->store(true);
    });
    workers_.push_back({std::move(thread), cancelled, ended});
}

void TSshSideForm::CallEnded(std::uint64_t id, TCall call, const std::string& path,
                             const TCallResult& result) {
    // The number is needed besides running_, which is set again if a new call has begun. Say the
    // first call is 1: Cancel makes callId_ 2 and the next call is 3, so a late result of 1 is
    // dropped.
    if (id != callId_ || !running_)
        return; // cancelled: the user has moved on
    // Still the host that was called, since the fields are disabled while a call runs.
    const QString host = sshHost->text().trimmed();
    QString text;
    if (!result.status) {
        text = Text(result.status.Error().Message());
    } else if (call == TCall::Test) {
        text = QStringLiteral("Connected to %1: the folder is there.").arg(host);
    } else {
        sshPath->setText(Text(path));
        sshFolders->clear();
        if (path != "/")
            sshFolders->addItem(kUp);
        for (const std::string& name : result.folders)
            sshFolders->addItem(Text(name));
        const std::size_t count = result.folders.size();
        // The count is filled in first and the path last, so a "%" in a folder's name is not
        // searched for places to fill.
        text = count == 0   ? QStringLiteral("No folders in %1.").arg(Text(path))
               : count == 1 ? QStringLiteral("1 folder in %1.").arg(Text(path))
                            : QStringLiteral("%1 folders in %2.").arg(count).arg(Text(path));
    }
    // Reset before the signal, so that a receiver finds IsBusy() false and can start the next
    // call.
    running_.reset();
    SetBusy(false, text);
    Q_EMIT CallFinished(result.status.Ok(), text);
}

// Does not wait for the thread: the window is usable at once, and the thread is joined by a later
// RunCall or the destructor. While the kept password is being read no call polls the flag, and the
// new callId_ alone stops the work.
void TSshSideForm::StopClick() {
    if (!running_)
        return;
    running_->store(true);
    running_.reset();
    ++callId_; // whatever the stopped call brings back is dropped
    SetBusy(false, QStringLiteral("Cancelled."));
}

// Going idle does not reset running_; callers do that first, or IsBusy() would stay true.
void TSshSideForm::SetBusy(bool busy, const QString& status) {
    if (busy && !running_)
        running_ = std::make_shared<std::atomic<bool>>(false); // reading the password counts as busy
    // Locked during a call, so that the fields keep matching the address the call was given.
    for (QWidget* field : {static_cast<QWidget*>(sshHost), static_cast<QWidget*>(sshUser),
                           static_cast<QWidget*>(sshPort), static_cast<QWidget*>(sshPath),
                           static_cast<QWidget*>(sshPassword), static_cast<QWidget*>(sshFolders)})
        field->setEnabled(!busy);
    sshTest->setEnabled(!busy);
    sshBrowse->setEnabled(!busy);
    sshBusy->setVisible(busy);
    sshStop->setVisible(busy);
    sshStatus->setText(status);
}

bool TSshSideForm::AskFromWorker(const std::string& host, const std::string& fingerprint,
                                 const std::shared_ptr<std::atomic<bool>>& cancelled) {
    // Shared, because the worker may give up and return while the question is still queued or
    // open; the lambda then sets its answer on a promise that still exists.
    auto answer = std::make_shared<std::promise<bool>>();
    // The wait on this must be a timed one. When the destructor joins this thread, the window's
    // thread is blocked and cannot run the question, so an open-ended wait would leave both stuck;
    // polling notices the flag within about 50 ms.
    std::future<bool> asked = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, host, fingerprint, answer, cancelled] {
            // A question still queued when the call is cancelled is answered with no and never
            // shown.
            answer->set_value(!cancelled->load() && AskHostKey(host, fingerprint));
        },
        Qt::QueuedConnection);
    // Cancel, or closing the window, ends the wait even if the question never came up.
    while (asked.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (cancelled->load())
            return false;
    try {
        // A Yes that arrives after a cancel counts as no.
        return asked.get() && !cancelled->load();
    } catch (const std::future_error&) {
        return false;
    }
}

// Must run on the window's thread, as it opens a message box and blocks until that is answered.
// Anything but Yes gives false.
bool TSshSideForm::AskHostKey(const std::string& host, const std::string& fingerprint) {
    const QString text =
        QStringLiteral("The host %1 is not known yet.\n\nIts key's fingerprint is\n%2\n\nCompare it with the "
                       "one the host's administrator gives you. Connect and remember this key?")
            .arg(Text(host), Text(fingerprint));
    return TMessageBox::Show(this, text, kTitle, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace velmora
