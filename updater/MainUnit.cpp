// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's window and its run: signed list, downloads to checked temporary files, one swap
// with roll-back, then the version and the restart.
#include "updater/MainUnit.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <unistd.h>

#include "common/UTestSeams.h"
#include "common/UUpdateSettings.h"
#include "platform/UInstallation.h"
#include "updatecore/UUpdateCrypto.h"
#include "updatecore/UUpdateIni.h"
#include "widgets/UDialogs.h"

namespace velmora {

// Runs one update as a chain of steps driven by the event loop, behind a small fixed window. The
// first showing loads and checks the signed list, then queues RunUpdate; the end of each good
// download starts the next, and the last leads to InstallAll, so no file is swapped in before all
// downloads have been checked. Failures and aborts of a started run go through StopRun, which
// discards the temporary files. plan_ holds what to install, staged_ the temporary files of this
// run, and running_ decides whether closing the window asks first.
const char* const kAbortQuestion = "File not download Completed, Aborted\uFF1F";
const char* const kCompletedMessage =
    "Congratulations. Your copy is completely updated.\n\nWould you like to launch it now?";
const char* const kInstalledCopyRefusal =
    "This copy of Velmora was installed with the system's packages, which own its files and update "
    "them.\nUpdate replaces none of them.";

namespace {

QString Caption() {
    return QStringLiteral("Velmora Update");
}

// An empty result stands for a file that is missing, unreadable, empty or larger than `limit`;
// callers cannot tell these apart. The size is tested before reading, so an oversized file is not
// loaded into memory.
QByteArray ReadFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return {};
    return file.readAll();
}

// The picture at the left: the program's name on a dark-green fall.
QPixmap SidePicture(QSize size) {
    QPixmap picture(size);
    QPainter p(&picture);
    QLinearGradient fall(0, 0, 0, size.height());
    fall.setColorAt(0, QColor(0x00, 0x80, 0x40));
    fall.setColorAt(1, QColor(0x0a, 0x3d, 0x24));
    p.fillRect(picture.rect(), fall);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPointSize(13);
    font.setBold(true);
    p.setFont(font);
    // Only the top edge is moved, so the text stays centred over the full width; the second line
    // starts 26 pixels below the first.
    p.drawText(picture.rect().adjusted(0, 20, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Velmora"));
    font.setPointSize(9);
    font.setBold(false);
    p.setFont(font);
    p.drawText(picture.rect().adjusted(0, 46, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Update"));
    return picture;
}

} // namespace

int RefuseInstalledCopy(const std::string& programFolder) {
    if (!IsInstalledCopy(programFolder))
        return 0;
    const QString message = QString::fromUtf8(kInstalledCopyRefusal);
    // The text has a line break for the box; on stderr it becomes a space, so that the message
    // stays on one line.
    std::fprintf(stderr, "Update: %s\n",
                 qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    TMessageBox::Show(nullptr, message, Caption(), QMessageBox::Critical);
    return kInstalledCopyStatus;
}

// Builds the window without reading the list; showEvent does that unless LoadFileList was called
// before. The widgets get a Qt parent, which deletes them, and fixed positions, which fit only the
// fixed window size.
TMainForm::TMainForm(std::string programFolder, QString folderAddress, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint),
      programFolder_(std::move(programFolder)),
      folderAddress_(folderAddress.isEmpty() ? CurrentUpdateFolderAddress() : folderAddress) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Caption());
    setFixedSize(426, 246);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(8, 8, 115, 229);
    Image1 = new QLabel(panel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 2, 111, 225);
    Image1->setPixmap(SidePicture(Image1->size()));

    FileListView = new QTreeWidget(this);
    FileListView->setObjectName(QStringLiteral("FileListView"));
    FileListView->setGeometry(128, 8, 289, 161);
    FileListView->setColumnCount(2);
    FileListView->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Downloads")});
    FileListView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FileListView->setColumnWidth(0, 188);
    FileListView->setColumnWidth(1, 80);
    FileListView->setRootIsDecorated(false);
    FileListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileListView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    PB_Whole = new QProgressBar(this);
    PB_Whole->setObjectName(QStringLiteral("PB_Whole"));
    PB_Whole->setGeometry(128, 176, 289, 17);
    // A range of 0 to 1 with the value 0 shows an empty bar. A range of 0 to 0 would show Qt's
    // moving busy indicator instead.
    PB_Whole->setRange(0, 1);
    PB_Whole->setValue(0);
    PB_Whole->setAlignment(Qt::AlignCenter);
    QPalette bar = PB_Whole->palette();
    bar.setColor(QPalette::Highlight, QColor(0x00, 0x80, 0x40));
    PB_Whole->setPalette(bar);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    bevel->setGeometry(128, 200, 289, 2);

    btn_Update = new QPushButton(QStringLiteral("Update"), this);
    btn_Update->setObjectName(QStringLiteral("btn_Update"));
    btn_Update->setGeometry(216, 208, 97, 30);
    Btn_Cancel = new QPushButton(QStringLiteral("Close"), this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    Btn_Cancel->setGeometry(320, 208, 97, 30);
    connect(btn_Update, &QPushButton::clicked, this, &TMainForm::RunUpdate);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QWidget::close);

    IdHTTP1 = new QNetworkAccessManager(this);
    // Started detached, so that the program outlives the updater that launches it.
    launcher_ = [](const QString& program) { return QProcess::startDetached(program, {}); };
}

// The reply is disconnected before it is aborted: abort() emits finished(), which would otherwise
// run OnDownloadFinished, with its message boxes and next steps, on a window being destroyed.
// Temporary files still listed are removed last.
TMainForm::~TMainForm() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    RemoveStagedFiles();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Together with startedOnce_ this limits the automatic start to the first real
    // showing.
    if (event->spontaneous() || startedOnce_)
        return;
    // True only when no earlier LoadFileList left rows, a plan or a refusal, so a list loaded
    // before the showing is kept.
    if (FileListView->topLevelItemCount() == 0 && !plan_ && refusal_.isEmpty())
        LoadFileList();
    // The run starts by itself once the window is up. It does not wait for the window to become
    // active: without a window manager, or with focus-stealing prevention, that may never happen.
    startedOnce_ = true;
    // Queued, so that the run begins after this event has been handled; a direct call could open a
    // message box from inside showEvent.
    QMetaObject::invokeMethod(this, &TMainForm::RunUpdate, Qt::QueuedConnection);
}

// Leaves either plan_ set or refusal_ filled with the reason; RunUpdate depends on that pair. The
// earlier results are cleared first, so a second load cannot mix an old plan with a new refusal.
void TMainForm::LoadFileList() {
    plan_.reset();
    refusal_.clear();
    newVersion_.clear();
    FileListView->clear();
    // Even a signed list never replaces the files of the system's packages.
    if (IsInstalledCopy(programFolder_)) {
        refusal_ = QString::fromUtf8(kInstalledCopyRefusal);
        return;
    }
    const QString folder = QString::fromStdString(programFolder_);
    // The folder may have been written by someone else since Velmora checked: the list is read
    // only when its signature holds.
    const QByteArray ini = ReadFile(folder + QStringLiteral("Update.ini"), 64 * 1024);
    const QByteArray signature = ReadFile(folder + QStringLiteral("Update.ini.sig"), 1024);
    if (!update::VerifyDetached(ini.toStdString(), signature.toStdString(), update::TrustedUpdateKey())) {
        refusal_ = QStringLiteral("The list of files is not signed with Velmora's release key.");
        return;
    }
    // Parses the same bytes whose signature was just checked. Reading the file again here would
    // open a gap in which it could change.
    const auto parsed = update::TUpdateIni::Parse(ini.toStdString());
    const std::string address = folderAddress_.toStdString();
    newVersion_ = QString::fromStdString(parsed.Value("Version", "Ver").value_or(std::string()));
    // Rows are added for every entry before the plan is judged, so the window shows the names even
    // of a refused list. Rows and plan_->files both follow the order of the section, which lets
    // one index serve for both.
    for (const auto& entry : parsed.Section("HTTP")) {
        auto* row = new QTreeWidgetItem(FileListView);
        row->setText(0, QString::fromStdString(update::FileNameOfAddress(entry.second, address)));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    std::string error;
    plan_ = update::ReadUpdatePlan(parsed, address, &error);
    if (!plan_)
        refusal_ = QStringLiteral("The list of files is refused: %1").arg(QString::fromStdString(error));
}

void TMainForm::RunUpdate() {
    // The queued start and the button both lead here; a call during a run must not restart it,
    // since that would lose track of the open transfer and its temporary file.
    if (running_)
        return;
    // Cleared here, when the run starts: a close asked for while connecting is kept.
    abortRequested_ = false;
    PB_Whole->setRange(0, 1);
    PB_Whole->setValue(0);
    if (!plan_) {
        // Nothing can be done with this list: the only way on is Close.
        btn_Update->setEnabled(false);
        TMessageBox::Show(this, refusal_ + QStringLiteral("\nNothing was installed."), Caption(),
                          QMessageBox::Critical);
        Q_EMIT RunEnded(false);
        return;
    }
    running_ = true;
    btn_Update->setEnabled(false);
    staged_.clear();
    // An empty list has no row 0 to download, so the run goes straight to the installation step.
    if (plan_->files.empty())
        InstallAll();
    else
        DownloadListedFile(0);
}

// Starts one transfer and returns at once; the finished signal carries the run on. `row` must be a
// valid index into plan_->files, and only one transfer runs at a time, because reply_, staging_
// and the failure flags exist once.
void TMainForm::DownloadListedFile(int row) {
    currentRow_ = row;
    PB_Whole->setRange(0, 1);
    PB_Whole->setValue(0);
    const update::TUpdateFile& file = plan_->files[static_cast<size_t>(row)];
    std::string path;
    const int fd = update::CreateStagingFile(programFolder_, file.name, path);
    if (fd < 0) {
        StopRun(QStringLiteral("Cannot create a file for %1.").arg(QString::fromStdString(file.name)));
        return;
    }
    // Recorded before anything else can fail, so that StopRun and the destructor find the file and
    // remove it. OnDownloadFinished relies on the last entry being the current row's file.
    staged_.push_back({file.name, path});
    staging_ = new QFile(this);
    // Once opened, the QFile owns the descriptor and closes it; when opening fails, it is closed
    // here by hand.
    if (!staging_->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        StopRun(QStringLiteral("Cannot create a file for %1.").arg(QString::fromStdString(file.name)));
        return;
    }

    QNetworkRequest request{QUrl(QString::fromStdString(file.address))};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    // Redirects are not followed: a 3xx answer ends the transfer and WhyDownloadFailed reports its
    // status, so the data comes only from the address in the plan.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = IdHTTP1->get(request);
    reply_ = reply;
    // Both flags describe a single transfer and must be cleared for each one, or an earlier
    // failure would be reported for this file.
    tooLong_ = false;
    timedOut_ = false;
    // No byte for stallLimit_ fails the transfer; every piece starts the wait again.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setInterval(stallLimit_);
    connect(silence, &QTimer::timeout, reply, [this, reply] {
        // Set before abort(), because abort() emits finished() and WhyDownloadFailed reads the
        // flag to name the real cause.
        timedOut_ = true;
        reply->abort();
    });
    silence->start();
    const qint64 limit = static_cast<qint64>(file.size);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit, silence] {
        silence->start();
        // staging_ is null once the temporary file has been closed; there is nowhere left to
        // write.
        if (!staging_)
            return;
        const QByteArray piece = reply->readAll();
        // More than the signed size can never match: stop at once.
        if (staging_->size() + piece.size() > limit) {
            tooLong_ = true;
            reply->abort();
            return;
        }
        // A short write, as on a full disk, ends the transfer; going on would leave a gap in the
        // file.
        if (staging_->write(piece) != piece.size())
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, row](qint64 received, qint64 total) {
        // The total is -1 when the server gives no length. The range then stays 0 to 1 and the bar
        // stays empty, while the row's KB count still advances; a total too large for an int is
        // treated the same way.
        if (total > 0 && total <= std::numeric_limits<int>::max())
            PB_Whole->setRange(0, static_cast<int>(total));
        if (PB_Whole->maximum() > 1)
            PB_Whole->setValue(static_cast<int>(std::min<qint64>(received, PB_Whole->maximum())));
        if (QTreeWidgetItem* item = FileListView->topLevelItem(row))
            item->setText(1, QStringLiteral("%1 KB").arg(received / 1024));
    });
    connect(reply, &QNetworkReply::finished, this, [this, row] { OnDownloadFinished(row); });
}

// Decides how the run goes on after a transfer, whether it succeeded, failed or was aborted. The
// order matters: the file is closed, then an abort by the user is handled silently, then transfer
// errors, then the comparison with the signed list.
void TMainForm::OnDownloadFinished(int row) {
    QNetworkReply* reply = reply_;
    // Cleared first, so that closeEvent and the destructor do not abort a reply that has already
    // ended.
    reply_.clear();
    if (!reply)
        return;
    reply->deleteLater();
    if (staging_) {
        // Takes the bytes that arrived after the last readyRead. An aborted reply is closed and
        // has nothing to read.
        if (reply->isOpen() && !tooLong_)
            staging_->write(reply->readAll());
        // Closing flushes the buffered bytes; the checks below open or measure the file by its
        // path and need its full content.
        staging_->close();
        delete staging_;
        staging_ = nullptr;
    }
    if (abortRequested_) {
        // The user asked for it: nothing more to say.
        StopRun(QString());
        return;
    }
    const update::TUpdateFile& file = plan_->files[static_cast<size_t>(row)];
    // A reference into staged_, which StopRun empties: it must not be used after a call to
    // StopRun.
    const std::string& path = staged_.back().staged;
    if (const QString why = WhyDownloadFailed(row, *reply); !why.isEmpty()) {
        // Nothing has been replaced yet.
        if (QTreeWidgetItem* item = FileListView->topLevelItem(row))
            item->setText(1, QStringLiteral("failed"));
        StopRun(why);
        return;
    }
    // A transfer without errors proves nothing about the content, so the file must still match its
    // entry before it may count as ready.
    if (!update::StagedFileMatches(path, file)) {
        StopRun(QStringLiteral("%1 does not match the signed list of files.")
                    .arg(QString::fromStdString(file.name)));
        return;
    }
    update::GiveInstalledMode(path, programFolder_ + file.name, file.name);
    // With three files, rows 0 and 1 start the next download; at row 2 the test 3 < 3 fails and
    // the swap begins.
    if (static_cast<size_t>(row) + 1 < plan_->files.size())
        DownloadListedFile(row + 1);
    else
        InstallAll();
}

// Gives the reason for the user, or an empty string when the transfer is complete. The updater's
// own aborts are tested first, since Qt would report them merely as a cancelled operation.
QString TMainForm::WhyDownloadFailed(int row, const QNetworkReply& reply) const {
    const update::TUpdateFile& file = plan_->files[static_cast<size_t>(row)];
    const QString name = QString::fromStdString(file.name);
    const qint64 expected = static_cast<qint64>(file.size);
    const qint64 received = QFileInfo(QString::fromStdString(staged_.back().staged)).size();
    if (tooLong_)
        return QStringLiteral("The server sent more of %1 than the %2 bytes of the signed list of files.")
            .arg(name)
            .arg(expected);
    if (timedOut_)
        return QStringLiteral("The server sent nothing for %1 seconds while %2 was downloading.")
            .arg(QString::number(static_cast<double>(stallLimit_.count()) / 1000.0), name);
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means that no HTTP answer arrived, which is left to the tests below. This test
    // precedes the length test, because a short error page would otherwise be reported as a
    // cut-off download.
    if (status != 0 && (status < 200 || status > 299))
        return QStringLiteral("The server answered %1 %2 for %3.")
            .arg(status)
            .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), name);
    // With 1000 bytes expected and 400 received, any error counts as a cut-off. With none
    // received, an error such as an unknown host falls through to Qt's own text below.
    if (received < expected && (reply.error() == QNetworkReply::NoError ||
                                reply.error() == QNetworkReply::RemoteHostClosedError || received > 0))
        return QStringLiteral("The server cut off the download of %1 after %2 of its %3 bytes.")
            .arg(name)
            .arg(received)
            .arg(expected);
    if (reply.error() != QNetworkReply::NoError)
        return QStringLiteral("%1 could not be downloaded: %2.").arg(name, reply.errorString());
    return {};
}

// Runs only after every listed file has been downloaded and checked. The version is written after
// the swap, so a failed swap leaves the recorded version alone.
void TMainForm::InstallAll() {
    if (!update::SwapInStagedFiles(programFolder_, staged_, *ops_)) {
        btn_Update->setEnabled(true); // the old files are back: the user may try again
        StopRun(QStringLiteral("The new files could not be put in place; the previous files were put back."));
        return;
    }
    // The staged files are now in place; emptying the list keeps the destructor from unlinking
    // their old temporary paths.
    staged_.clear();
    // Cleared before the box below, so that closing the window from here on asks nothing.
    running_ = false;
    TestSeamLog(QStringLiteral("updater: installed ") + newVersion_);
    WriteInstalledVersion(newVersion_);
    // Set before the launch, so that GiveUp does not start the program a second time when the
    // window closes.
    complete_ = true;
    TMessageBox::Show(this, QString::fromUtf8(kCompletedMessage), QStringLiteral("Velmora"),
                      QMessageBox::Information);
    launcher_(QString::fromStdString(programFolder_) + QStringLiteral("Velmora"));
    btn_Update->setEnabled(true); // nothing runs any more: the window may close without asking
    Q_EMIT RunEnded(true);
}

// The common end of a run that failed or was aborted; an empty message ends it without a box.
// Files and running_ are settled before the box opens, so a close during it finds no run to abort.
// plan_ is kept, so a new try starts again at row 0.
void TMainForm::StopRun(const QString& message) {
    RemoveStagedFiles();
    running_ = false;
    // Nothing runs and nothing was installed: the bar empties and the run may be tried again.
    PB_Whole->setRange(0, 1);
    PB_Whole->setValue(0);
    btn_Update->setEnabled(true);
    TestSeamLog(QStringLiteral("updater: stopped"));
    if (!message.isEmpty())
        TMessageBox::Show(this, message + QStringLiteral("\nNothing was installed."), Caption(),
                          QMessageBox::Critical);
    Q_EMIT RunEnded(false);
}

// May be called at any time and repeatedly: the open file is closed first, and the emptied list
// makes a second call do nothing. Errors of unlink are ignored.
void TMainForm::RemoveStagedFiles() {
    if (staging_) {
        staging_->close();
        delete staging_;
        staging_ = nullptr;
    }
    for (const auto& file : staged_)
        ::unlink(file.staged.c_str());
    staged_.clear();
}

void TMainForm::GiveUp() {
    // One launch at most: none after a complete run, which has already started the program, and
    // none when the window is closed again.
    if (complete_ || gaveUp_)
        return;
    gaveUp_ = true;
    // The program ended itself to be updated; without this the user would be left with nothing.
    TestSeamLog(QStringLiteral("updater: gave up"));
    launcher_(QString::fromStdString(programFolder_) + QStringLiteral("Velmora"));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Only a run under way has something to abort.
    if (!running_) {
        event->accept();
        GiveUp();
        return;
    }
    if (TMessageBox::Show(this, QString::fromUtf8(kAbortQuestion), Caption(), QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Must be set before the abort below: abort() emits finished(), and OnDownloadFinished reads
    // this flag to stop without an error box.
    abortRequested_ = true;
    // Cut the transfer now, also while it is still connecting; its end removes what was written.
    if (reply_)
        reply_->abort();
    // Usually the abort has already ended the run through OnDownloadFinished. This covers a run
    // that had no transfer to abort, and the test avoids a second RunEnded.
    if (running_)
        StopRun(QString());
    event->accept();
    GiveUp();
}

} // namespace velmora
