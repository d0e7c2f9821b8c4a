#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QTcpServer>
#include <utility>

// A real HTTP/1.1 server on 127.0.0.1 for the webhook tests, plain or with TLS (a certificate
// made by MakeTestAuthority). It records every request and answers each with the next response
// of its list; the last one answers all that follow.
class HttpTestPeer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray Method;
        QByteArray Target;                     // path and query as sent
        QMap<QByteArray, QByteArray> Headers;  // names in lower case
        QByteArray Body;
    };
    struct Response {
        int Status = 200;
        QList<std::pair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        qint64 EndlessBytes = 0;  // a body of this many 'x' bytes, written while the client reads
        bool Silent = false;      // no answer at all: the connection stays open
    };

    explicit HttpTestPeer(QObject* parent = nullptr);
    ~HttpTestPeer() override;

    // Listens on a free port; with certificate and key files, speaks TLS. False on failure.
    bool Listen(const QString& certificateFile = {}, const QString& keyFile = {});
    quint16 Port() const { return m_server->serverPort(); }

    void SetResponses(QList<Response> responses) { m_responses = std::move(responses); }
    const QList<Request>& Received() const { return m_received; }
    // What the endless bodies wrote before their clients went away.
    qint64 EndlessBytesWritten() const { return m_endlessWritten; }

private:
    void Accept();
    void ReadFrom(QTcpSocket* socket);
    void Answer(QTcpSocket* socket);
    void WriteEndless(QTcpSocket* socket, qint64& remaining);

    QTcpServer m_plainServer;
    QSslServer m_tlsServer;
    QTcpServer* m_server = &m_plainServer;
    QList<Response> m_responses{Response{}};
    QList<Request> m_received;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    qint64 m_endlessWritten = 0;
};
