#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// An SMTP server that plays a script, on 127.0.0.1 and a free port. It records every line the
// client sends and answers each command with the reply set for it; a reply may be empty (the
// peer stays silent), hold kClose (the peer sends what precedes the marker and hangs up) or
// kReset (the peer sends what precedes the marker and resets the connection: whatever the client
// writes afterwards fails).
//
// Reply keys: "greeting", the command verbs ("EHLO", "HELO", "RSET", "AUTH", "MAIL", "RCPT",
// "DATA", "QUIT"), "AUTH-USER" and "AUTH-PASSWORD" for the two lines after a 334, "RCPT#2" for
// the second recipient only, and "." for the end of the message. After a 220 to "STARTTLS" the
// peer takes what follows for a TLS handshake it cannot do: it records the bytes and stays silent.
class ScriptedSmtpPeer : public QObject {
    Q_OBJECT

public:
    static inline const QByteArray kClose = "<close>";
    static inline const QByteArray kReset = "<reset>";

    ScriptedSmtpPeer();

    quint16 Port() const { return m_server.serverPort(); }
    QMap<QByteArray, QByteArray> Replies;

    // Sends the greeting now, for a script that held it back ("greeting" empty).
    void SendGreeting(const QByteArray& greeting);

    QList<QByteArray> Lines;         // every line received, without its CR LF
    QByteArray Received;             // every byte received
    QList<QByteArray> MessageLines;  // the lines between the reply to DATA and "."
    int Connections = 0;
    bool ClientClosed = false;

private:
    void OnNewConnection();
    void OnReadyRead();
    void HandleLine(const QByteArray& line);
    QByteArray ReplyFor(const QByteArray& key) const;
    void Send(const QByteArray& reply);
    void Reset();

    enum class Mode { Commands, AuthUser, AuthPassword, Message, Tls };

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    Mode m_mode = Mode::Commands;
    int m_recipients = 0;
};
