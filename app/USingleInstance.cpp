// SPDX-License-Identifier: GPL-3.0-or-later
// The lock, the socket and the hand-over that keep one Velmora per job list.
#include "app/USingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/UTestSeams.h"
#include "scheduling/USessionFile.h"

namespace velmora {

namespace {
const QByteArray kShowWish = "show\n";
const QByteArray kScanWish = "scan\n";
const QByteArray kTaken = "ok\n";
} // namespace

TSingleInstance::TSingleInstance(const QString& jobListPath, QObject* parent) : QObject(parent) {
    const QString key = QFileInfo(jobListPath).absoluteFilePath();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString folder = QString::fromStdString(RuntimeFolder());
    lockPath_ = folder + QStringLiteral("/velmora-") + hash + QStringLiteral(".lock");
    socketPath_ = folder + QStringLiteral("/velmora-") + hash + QStringLiteral(".socket");
}

TSingleInstance::~TSingleInstance() {
    GiveUp();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

TSingleInstance::TOutcome TSingleInstance::Claim(TWish wish, std::chrono::milliseconds wait) {
    lockFd_ = ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const QDeadlineTimer deadline(wait);
    while (true) {
        switch (HandOver(wish, deadline)) {
        case THandOver::Taken:
            return TOutcome::HandedOver;
        case THandOver::Unanswered:
            // The wish is on its way; a second one would run the triggers twice.
            return TOutcome::Busy;
        case THandOver::NoProgram:
            break;
        }
        // Without a lock file (no runtime folder) the program runs alone, as it did before.
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            Listen();
            return TOutcome::First;
        }
        // The holder is starting (its socket comes soon) or quitting (its lock goes soon).
        if (deadline.hasExpired())
            return TOutcome::Busy;
        QThread::msleep(50);
    }
}

TSingleInstance::THandOver TSingleInstance::HandOver(TWish wish, const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(1000))
        return THandOver::NoProgram;
    socket.write(wish == TWish::RunStartTriggers ? kScanWish : kShowWish);
    if (!socket.waitForBytesWritten(1000))
        return THandOver::NoProgram;
    // The running program answers from its event loop, which a long step of its own start-up
    // may hold up: wait as long as the start may.
    while (socket.bytesAvailable() < kTaken.size()) {
        const int left = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1000));
        if (!socket.waitForReadyRead(left))
            return socket.state() == QLocalSocket::ConnectedState ? THandOver::Unanswered
                                                                  : THandOver::NoProgram;
    }
    return socket.readAll().startsWith(kTaken) ? THandOver::Taken : THandOver::NoProgram;
}

bool TSingleInstance::Listen() {
    // A socket file left by a program that was killed would refuse the name.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray wish = socket->readLine();
                if (wish != kShowWish && wish != kScanWish) {
                    socket->disconnectFromServer();
                    return;
                }
                socket->write(kTaken);
                socket->flush();
                socket->disconnectFromServer();
                Q_EMIT WishReceived(wish == kScanWish);
            });
        }
    });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TSingleInstance::GiveUp);
    return true;
}

void TSingleInstance::GiveUp() {
    if (!server_)
        return;
    server_->close();
    delete server_;
    server_ = nullptr;
}

void AnswerWish(QWidget* mainWindow, bool runStartTriggers) {
    TestSeamLog(runStartTriggers ? QStringLiteral("wish: start triggers") : QStringLiteral("wish: show"));
    if (!mainWindow)
        return;
    if (runStartTriggers && mainWindow->metaObject()->indexOfMethod("RunStartTriggers()") >= 0)
        QMetaObject::invokeMethod(mainWindow, "RunStartTriggers");
    mainWindow->showNormal();
    mainWindow->raise();
    mainWindow->activateWindow();
}

} // namespace velmora
