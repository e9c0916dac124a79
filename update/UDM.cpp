// SPDX-License-Identifier: GPL-3.0-or-later
// The update check over QNetworkAccessManager, asynchronous: each step goes on from the signal
// of the one before, so the start-up's splash keeps painting and nothing waits in a nested loop.
#include "update/UDM.h"

#include <QDir>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>

#include "common/PublicFunctionUnit.h"
#include "common/UTestSeams.h"
#include "common/UUpdateSettings.h"
#include "mainwindow/UDialogs.h"
#include "platform/UInstallation.h"
#include "updatecore/UUpdateCrypto.h"
#include "updatecore/UUpdateIni.h"
#include "updatecore/UUpdatePlan.h"
#include "updatecore/UUpdateVersion.h"

namespace velmora {

const char* const kUpdateQuestion = "A newer version of Velmora is available. Would you like to update now?";
const char* const kNoUpdateMessage =
    "There are no updates available at this time.\nYour Velmora is up-to-date.";
const char* const kCannotConnectMessage =
    "Can not download the new version.\nBecause Can not connect Velmora,Please check the network.";
const char* const kInstalledCopyMessage = "This copy of Velmora was installed with the system's "
                                          "packages.\nUpdates come with the system's packages.";
const char* const kUpdaterNotStartedMessage = "The updater could not be started.\nVelmora stays open.";

namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr qint64 kMaxDescriptionBytes = 64 * 1024;
constexpr qint64 kMaxSignatureBytes = 1024;

std::function<bool(bool)>& CheckHook() {
    static std::function<bool(bool)> hook;
    return hook;
}

void Inform(const char* text, QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    TMessageBox::Show(nullptr, QString::fromUtf8(text), QStringLiteral("Velmora"), QMessageBox::Information,
                      buttons);
}

// Writes the bytes to a temporary file beside `path` and renames it into place, so that the old
// content is gone whole and a failure leaves the old file.
bool ReplaceFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

TDM::TDM(std::string programFolder, QObject* parent)
    : QObject(parent), programFolder_(std::move(programFolder)), network_(new QNetworkAccessManager(this)) {
    setObjectName(QStringLiteral("DM"));
    connect(this, &TDM::NewVersionChecked, this, &TDM::OnNewVersionChecked);
    if (RegistryInfo.CheckUpdate)
        CheckForUpdate(false);
}

TDM::~TDM() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    if (running_)
        QGuiApplication::restoreOverrideCursor();
}

void TDM::SetCheckHookForTesting(std::function<bool(bool verbose)> hook) {
    CheckHook() = std::move(hook);
}

void TDM::CheckForUpdate(bool verbose) {
    if (running_)
        return;
    if (CheckHook()) {
        if (CheckHook()(verbose))
            quitRequested_ = true;
        QMetaObject::invokeMethod(this, &TDM::CheckFinished, Qt::QueuedConnection);
        return;
    }
    running_ = true;
    verbose_ = verbose;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    IsNewVersionAvailable(verbose);
}

void TDM::IsNewVersionAvailable(bool verbose) {
    // An installed copy follows the system's packages: it is never offered an update.
    if (IsInstalledCopy(programFolder_)) {
        TestSeamLog(QStringLiteral("check: installed copy"));
        if (verbose)
            Inform(kInstalledCopyMessage);
        QMetaObject::invokeMethod(this, &TDM::Finish, Qt::QueuedConnection);
        return;
    }
    const QString folder = CurrentUpdateFolderAddress();
    DownloadToFile(
        folder + QStringLiteral("Update.ini.sig"), verbose, kMaxSignatureBytes,
        [=, this](QByteArray signature) {
            DownloadToFile(
                folder + QStringLiteral("Update.ini"), verbose, kMaxDescriptionBytes,
                [=, this](QByteArray ini) {
                    const std::string text = ini.toStdString();
                    // A description that is not signed by the release key, or that lists a file the
                    // updater would refuse, counts as a failed download.
                    std::string error;
                    if (!update::VerifyDetached(text, signature.toStdString(), update::TrustedUpdateKey()) ||
                        !update::ReadUpdatePlan(update::TUpdateIni::Parse(text), folder.toStdString(),
                                                &error)) {
                        TestSeamLog(QStringLiteral("check: refused description"));
                        if (verbose)
                            Inform(kCannotConnectMessage);
                        Finish();
                        return;
                    }
                    // The signature first: a description never lies beside a stale signature that fits.
                    const QString local = QString::fromStdString(programFolder_);
                    if (!ReplaceFile(local + QStringLiteral("Update.ini.sig"), signature) ||
                        !ReplaceFile(local + QStringLiteral("Update.ini"), ini)) {
                        if (verbose)
                            Inform(kCannotConnectMessage);
                        Finish();
                        return;
                    }
                    const auto remote =
                        update::TUpdateIni::Parse(text).Value("Version", "Ver").value_or(std::string());
                    Q_EMIT NewVersionChecked(
                        update::IsNewerVersion(remote, GetInstalledVersion().toStdString()));
                });
        });
}

void TDM::DownloadToFile(const QString& address, bool verbose, qint64 maxBytes,
                         std::function<void(QByteArray)> done) {
    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    request.setTransferTimeout(kReadTimeoutMs);
    // A redirect could leave the update folder: it counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [=] {
        body->append(reply->readAll());
        if (body->size() > maxBytes) {
            *tooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [=, this, done = std::move(done)] {
        reply->deleteLater();
        if (reply->isOpen())
            body->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || *tooLong || status < 200 || status > 299 ||
            body->size() > maxBytes) {
            TestSeamLog(QStringLiteral("check: download failed"));
            if (verbose)
                Inform(kCannotConnectMessage);
            Finish();
            return;
        }
        done(*body);
    });
}

QString TDM::GetInstalledVersion() const {
    return ReadInstalledVersion();
}

void TDM::OnNewVersionChecked(bool available) {
    TestSeamLog(available ? QStringLiteral("check: newer version")
                          : QStringLiteral("check: no newer version"));
    if (!available) {
        if (verbose_)
            Inform(kNoUpdateMessage);
        Finish();
        return;
    }
    if (TMessageBox::Show(nullptr, QString::fromUtf8(kUpdateQuestion), QStringLiteral("Velmora"),
                          QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        // The program ends only when the updater really runs.
        if (QProcess::startDetached(QString::fromStdString(programFolder_) + QStringLiteral("Update"), {})) {
            quitRequested_ = true;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        } else {
            // Said once the check is over, so that the start-up is not held up by it.
            QMetaObject::invokeMethod(
                this,
                [] {
                    TMessageBox::Show(nullptr, QString::fromUtf8(kUpdaterNotStartedMessage),
                                      QStringLiteral("Velmora"), QMessageBox::Warning);
                },
                Qt::QueuedConnection);
        }
    }
    Finish();
}

void TDM::Finish() {
    if (!running_)
        return;
    running_ = false;
    reply_.clear();
    QGuiApplication::restoreOverrideCursor();
    Q_EMIT CheckFinished();
}

} // namespace velmora
