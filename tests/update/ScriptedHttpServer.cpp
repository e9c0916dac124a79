// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted HTTP server of the update tests.
#include "tests/update/ScriptedHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace velmora::test {

namespace {
// Answers HTTP requests from a table of scripted replies keyed by the path below the update
// folder. Every accepted socket gets its own request buffer; once the blank line after the headers
// is in, the path is counted, announced through Requested and looked up. Status and headers are
// written at once, while the body follows piece by piece from a timer, which then closes the
// connection or, for a stalling reply, leaves it open. It all runs on the event loop, so a caller
// must let events run before an answer appears.
const QString kFolderPath = QStringLiteral("/update/Velmora/");
}

TScriptedHttpServer::TScriptedHttpServer() {
    connect(&server_, &QTcpServer::newConnection, this, &TScriptedHttpServer::OnConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

QString TScriptedHttpServer::FolderAddress() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(kFolderPath);
}

void TScriptedHttpServer::OnConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            // A request may arrive over several reads, so the bytes collect until the headers are
            // complete.
            if (!request->contains("\r\n\r\n") || request->isEmpty())
                return;
            const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
            request->clear();
            const QString path = words.size() > 1 ? QString::fromUtf8(words[1]) : QString();
            // A path outside the folder keeps its leading part, so it is counted and looked up
            // under the full path.
            const QString name = path.startsWith(kFolderPath) ? path.mid(kFolderPath.size()) : path;
            ++requests_[name];
            // Emitted before the lookup, so a directly connected slot can still change the reply
            // to this very request.
            Q_EMIT Requested(name);
            const TScriptedReply reply = replies_.value(name, TScriptedReply{404, "not found"});
            if (reply.silent)
                return;
            // Any status but 200 gets the word Error, which the update tests expect in "the server
            // answered 404 Error."
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) +
                              (reply.status == 200 ? " OK" : " Error") +
                              "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
            // The announced length is that of the uncut body, so with cutAfter the client can tell
            // that bytes are missing.
            if (reply.announceLength)
                head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            socket->write(head + "\r\n");
            QByteArray body = reply.cutAfter >= 0 ? reply.body.left(reply.cutAfter) : reply.body;
            const int piece =
                reply.pieceSize > 0 ? reply.pieceSize : static_cast<int>(std::max<qsizetype>(1, body.size()));
            // The pieces one after another on a timer; then the connection closes.
            auto offset = std::make_shared<qsizetype>(0);
            // As a child of the socket, the timer goes away with it.
            auto* timer = new QTimer(socket);
            timer->setInterval(reply.pieceDelayMs);
            QPointer<QTcpSocket> guard(socket);
            const qint64 stallAfter = reply.stallAfter;
            connect(timer, &QTimer::timeout, socket, [guard, timer, body, piece, offset, stallAfter] {
                if (!guard)
                    return;
                if (stallAfter >= 0 && *offset >= stallAfter) {
                    timer->stop();
                    return;
                }
                // With 10 bytes in pieces of 4, three ticks write 4, 4 and 2 bytes and the fourth
                // closes the connection.
                if (*offset < body.size()) {
                    guard->write(body.mid(*offset, piece));
                    *offset += piece;
                    return;
                }
                timer->stop();
                guard->disconnectFromHost();
            });
            timer->start();
        });
    }
}

} // namespace velmora::test
