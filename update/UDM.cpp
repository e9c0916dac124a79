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
#include <QTimer>

#include "common/PublicFunctionUnit.h"
#include "common/UTestSeams.h"
#include "common/UUpdateSettings.h"
#include "platform/UInstallation.h"
#include "updatecore/UUpdateCrypto.h"
#include "updatecore/UUpdateIni.h"
#include "updatecore/UUpdatePlan.h"
#include "updatecore/UUpdateVersion.h"
#include "widgets/UDialogs.h"

namespace velmora {

const char* const kUpdateQuestion = "A newer version of Velmora is available. Would you like to update now?";
const char* const kNoUpdateMessage = "You have the latest version.";
const char* const kCannotConnectMessage =
    "Can not download the new version.\nBecause Can not connect Velmora,Please check the network.";
const char* const kNotSignedMessage =
    "The update list on the server is not signed with Velmora's release key.\nNothing was downloaded "
    "or installed.";
const char* const kRefusedListMessage = "The update list on the server was refused.";
const char* const kNotSavedMessage = "The update list could not be saved in Velmora's folder.";
const char* const kInstalledCopyMessage = "This copy of Velmora was installed with the system's "
                                          "packages.\nUpdates come with the system's packages.";
const char* const kUpdaterNotStartedMessage = "The updater could not be started.\nVelmora stays open.";

namespace {

// A transfer that stays silent this long is given up.
constexpr std::chrono::milliseconds kReadTimeout{5000};
constexpr qint64 kMaxDescriptionBytes = 64 * 1024;
constexpr qint64 kMaxSignatureBytes = 1024;

std::chrono::milliseconds& ReadTimeout() {
    static std::chrono::milliseconds timeout = kReadTimeout;
    return timeout;
}

std::function<bool(bool)>& CheckHook() {
    static std::function<bool(bool)> hook;
    return hook;
}

void Inform(const char* text, const QString& detail = QString(),
            QMessageBox::Icon icon = QMessageBox::Information) {
    QString message = QString::fromUtf8(text);
    if (!detail.isEmpty())
        message += QStringLiteral("\n\n") + detail;
    TMessageBox::Show(nullptr, message, QStringLiteral("Velmora"), icon, QMessageBox::Ok);
}

// Why a transfer failed, in words for the user.
QString WhyFailed(const QNetworkReply& reply, const QString& address, bool timedOut) {
    if (timedOut)
        return QStringLiteral("%1: the server sent nothing for %2 seconds.")
            .arg(address, QString::number(static_cast<double>(ReadTimeout().count()) / 1000.0));
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299)) {
        const QString phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return QStringLiteral("%1: the server answered %2%3.")
            .arg(address)
            .arg(status)
            .arg(phrase.isEmpty() ? QString() : QLatin1Char(' ') + phrase);
    }
    return QStringLiteral("%1: %2.").arg(address, reply.errorString());
}

// Writes the bytes to a temporary file beside `path` and renames it into place, so that the old
// content is gone whole and a failure leaves the old file.
bool ReplaceFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = QStringLiteral("%1: %2.").arg(path, file.errorString());
    return false;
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

void TDM::SetReadTimeoutForTesting(std::chrono::milliseconds timeout) {
    ReadTimeout() = timeout.count() > 0 ? timeout : kReadTimeout;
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
    // The list, then its signature: a list the server holds without one is "not signed".
    DownloadToFile(
        folder + QStringLiteral("Update.ini"), verbose, kMaxDescriptionBytes, [=, this](QByteArray ini) {
            DownloadToFile(
                folder + QStringLiteral("Update.ini.sig"), verbose, kMaxSignatureBytes,
                [=, this](QByteArray signature) {
                    const std::string text = ini.toStdString();
                    // A description that is not signed by the release key, or that lists a file the
                    // updater would refuse, is never kept.
                    if (!update::VerifyDetached(text, signature.toStdString(), update::TrustedUpdateKey())) {
                        TestSeamLog(QStringLiteral("check: refused description"));
                        if (verbose)
                            Inform(kNotSignedMessage, QString(), QMessageBox::Warning);
                        Finish();
                        return;
                    }
                    std::string error;
                    if (!update::ReadUpdatePlan(update::TUpdateIni::Parse(text), folder.toStdString(),
                                                &error)) {
                        TestSeamLog(QStringLiteral("check: refused description"));
                        if (verbose)
                            Inform(kRefusedListMessage, QString::fromStdString(error), QMessageBox::Warning);
                        Finish();
                        return;
                    }
                    // The signature first: a description never lies beside a stale signature that fits.
                    const QString local = QString::fromStdString(programFolder_);
                    QString saveError;
                    if (!ReplaceFile(local + QStringLiteral("Update.ini.sig"), signature, &saveError) ||
                        !ReplaceFile(local + QStringLiteral("Update.ini"), ini, &saveError)) {
                        if (verbose)
                            Inform(kNotSavedMessage, saveError, QMessageBox::Warning);
                        Finish();
                        return;
                    }
                    const auto remote =
                        update::TUpdateIni::Parse(text).Value("Version", "Ver").value_or(std::string());
                    Q_EMIT NewVersionChecked(
                        update::IsNewerVersion(remote, GetInstalledVersion().toStdString()));
                },
                /*missingMeansUnsigned=*/true);
        });
}

void TDM::DownloadToFile(const QString& address, bool verbose, qint64 maxBytes,
                         std::function<void(QByteArray)> done, bool missingMeansUnsigned) {
    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    // A redirect could leave the update folder: it counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    // The transfer time-out aborts the reply, as an abort of our own would: tell them apart.
    auto* silence = new QTimer(reply);
    silence->setSingleShot(true);
    silence->setInterval(ReadTimeout());
    connect(silence, &QTimer::timeout, reply, [=] {
        *timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, silence, qOverload<>(&QTimer::start));
    silence->start();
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
        if (*tooLong || body->size() > maxBytes) {
            TestSeamLog(QStringLiteral("check: download failed"));
            if (verbose)
                Inform(kRefusedListMessage,
                       QStringLiteral("%1 is larger than %2 bytes.").arg(address).arg(maxBytes),
                       QMessageBox::Warning);
            Finish();
            return;
        }
        if (missingMeansUnsigned && (status == 404 || status == 410)) {
            TestSeamLog(QStringLiteral("check: refused description"));
            if (verbose)
                Inform(kNotSignedMessage, QString(), QMessageBox::Warning);
            Finish();
            return;
        }
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            TestSeamLog(QStringLiteral("check: download failed"));
            if (verbose)
                Inform(kCannotConnectMessage, WhyFailed(*reply, address, *timedOut), QMessageBox::Warning);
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
            Inform(kNoUpdateMessage, QStringLiteral("Velmora %1 is installed.").arg(GetInstalledVersion()));
        Finish();
        return;
    }
    // Whoever shows a window that stays on top (the start-up's splash) takes it away first, so
    // that the question is never hidden under it.
    Q_EMIT QuestionComing();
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
