/*
 * Serves HTTP on localhost for tests, plain or over TLS, and records each request it receives.
 * Listen picks the server; Accept hooks each new socket to ReadFrom, which collects bytes per
 * socket until a whole request has come, stores it and calls Answer. Answer sends the next queued
 * response, which may be silent or followed by a long stream of filler that WriteEndless sends
 * chunk by chunk.
 */
#include "HttpTestPeer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <algorithm>
#include <memory>

namespace {

// Status codes not listed here get the generic phrase "Status".
QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

constexpr qint64 kChunk = 64 * 1024;

}  // namespace

HttpTestPeer::HttpTestPeer(QObject* parent) : QObject(parent) {
    for (QTcpServer* server :
         {static_cast<QTcpServer*>(&m_plainServer), static_cast<QTcpServer*>(&m_tlsServer)}) {
        connect(server, &QTcpServer::pendingConnectionAvailable, this, &HttpTestPeer::Accept);
    }
}

HttpTestPeer::~HttpTestPeer() {
    // The sockets go with the servers, after this object has stopped listening to them.
    for (QTcpServer* server :
         {static_cast<QTcpServer*>(&m_plainServer), static_cast<QTcpServer*>(&m_tlsServer)}) {
        for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) {
            // Without this, a socket's disconnected signal during teardown could still run the
            // lambdas that touch m_buffers.
            socket->disconnect(this);
        }
    }
}

bool HttpTestPeer::Listen(const QString& certificateFile, const QString& keyFile) {
    // With no certificate file the key file is not read and m_server stays as it was. Any TLS key
    // must be an EC key.
    if (!certificateFile.isEmpty()) {
        QFile keyIn(keyFile);
        if (!keyIn.open(QIODevice::ReadOnly)) {
            return false;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(certificateFile));
        tls.setPrivateKey(QSslKey(&keyIn, QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_tlsServer.setSslConfiguration(tls);
        m_server = &m_tlsServer;
    }
    return m_server->listen(QHostAddress::LocalHost);
}

void HttpTestPeer::Accept() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Data may already be waiting, and readyRead does not fire for it again.
        ReadFrom(socket);
    }
}

void HttpTestPeer::ReadFrom(QTcpSocket* socket) {
    m_buffers[socket] += socket->readAll();
    const QByteArray buffer = m_buffers.value(socket);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.constFirst().trimmed().split(' ');
    request.Method = first.value(0);
    request.Target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0) {
            request.Headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                   lines.at(i).mid(colon + 1).trimmed());
        }
    }
    // Header names were lowercased, so any casing of Content-Length matches; with no such header
    // the body is empty.
    const qint64 length = request.Headers.value("content-length", "0").toLongLong();
    // For example, headEnd 100 and length 10 need 114 bytes: the head, the four-byte blank line
    // and the body.
    if (buffer.size() < headEnd + 4 + length) {
        return;
    }
    request.Body = buffer.mid(headEnd + 4, length);
    // Bytes past this request stay buffered for the socket's next request.
    m_buffers[socket] = buffer.mid(headEnd + 4 + length);
    m_received.append(request);
    Answer(socket);
}

void HttpTestPeer::Answer(QTcpSocket* socket) {
    // At least one response must be queued; the last one left answers every later request.
    const Response response =
        m_responses.size() > 1 ? m_responses.takeFirst() : m_responses.constFirst();
    if (response.Silent) {
        return;
    }
    const qint64 length = response.EndlessBytes > 0 ? response.EndlessBytes : response.Body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' +
                      ReasonPhrase(response.Status) +
                      "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
    for (const auto& [name, value] : response.Headers) {
        head += name + ": " + value + "\r\n";
    }
    socket->write(head + "\r\n" + response.Body);
    if (response.EndlessBytes > 0) {
        // Shared so the bytesWritten handler and this first call count down the same total.
        auto remaining = std::make_shared<qint64>(length);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket, remaining](qint64) {
            // Waits until the previous chunk is fully flushed, so at most one chunk is buffered at
            // a time.
            if (socket->bytesToWrite() == 0) {
                WriteEndless(socket, *remaining);
            }
        });
        WriteEndless(socket, *remaining);
    }
}

void HttpTestPeer::WriteEndless(QTcpSocket* socket, qint64& remaining) {
    if (remaining <= 0 || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // For example, 150 KiB goes out as 64, 64 and 22 KiB.
    const qint64 size = std::min(remaining, kChunk);
    remaining -= size;
    m_endlessWritten += size;
    socket->write(QByteArray(size, 'x'));
}
