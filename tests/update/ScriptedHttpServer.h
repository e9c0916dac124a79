// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An HTTP server on 127.0.0.1 inside the test process that answers each path with a scripted
// reply: a status, a body with or without its length, slow pieces, a cut after N bytes, silence.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace velmora::test {

struct TScriptedReply {
    int status = 200;
    QByteArray body;
    bool announceLength = true;
    int pieceSize = 0;      // 0: the whole body at once
    int pieceDelayMs = 0;   // between pieces
    qint64 cutAfter = -1;   // close the connection after this many body bytes
    bool silent = false;    // accept the request and never answer
    qint64 stallAfter = -1; // send this many body bytes, then nothing (the connection stays open)

    static TScriptedReply Silent() {
        TScriptedReply reply;
        reply.silent = true;
        return reply;
    }
    static TScriptedReply Cut(const QByteArray& body, qint64 after) {
        TScriptedReply reply;
        reply.body = body;
        reply.cutAfter = after;
        return reply;
    }
    static TScriptedReply Slow(const QByteArray& body, int pieceSize, int delayMs,
                               bool announceLength = true) {
        TScriptedReply reply;
        reply.body = body;
        reply.pieceSize = pieceSize;
        reply.pieceDelayMs = delayMs;
        reply.announceLength = announceLength;
        return reply;
    }
};

class TScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    TScriptedHttpServer();
    // "http://127.0.0.1:<port>/update/Velmora/"
    QString FolderAddress() const;
    // The reply for a path below the folder ("Update.ini"); unknown paths get 404.
    void Script(const QString& name, const TScriptedReply& reply) { replies_[name] = reply; }
    void Serve(const QString& name, const QByteArray& body) { Script(name, TScriptedReply{200, body}); }
    int Requests(const QString& name) const { return requests_.value(name); }

Q_SIGNALS:
    void Requested(const QString& name);

private:
    void OnConnection();

    QTcpServer server_;
    QHash<QString, TScriptedReply> replies_;
    QHash<QString, int> requests_;
};

} // namespace velmora::test
