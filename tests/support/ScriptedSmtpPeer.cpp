/*
 * Works as a state machine over one client socket at a time: OnReadyRead splits incoming bytes
 * into CR LF lines, HandleLine picks a reply from Replies by mode and verb, and Send writes it,
 * cutting it at a close or reset marker if one is present. Mode tracks where the client is in the
 * dialogue: plain commands, the two authentication lines, the message body or a TLS stream it does
 * not decode. Each new connection resets the buffer, mode and recipient count, but Lines, Received
 * and MessageLines keep growing across connections.
 */
#include "ScriptedSmtpPeer.h"

#include <sys/socket.h>

ScriptedSmtpPeer::ScriptedSmtpPeer() {
    // Defaults that a test overwrites entry by entry to script failures; a verb missing here gets
    // the 500 reply from ReplyFor.
    Replies = {
        {"greeting", "220 peer.example ESMTP ready\r\n"},
        {"EHLO", "250-peer.example\r\n250-SIZE 1000000\r\n250 AUTH PLAIN LOGIN\r\n"},
        {"HELO", "250 peer.example\r\n"},
        {"RSET", "250 2.0.0 OK\r\n"},
        {"AUTH", "334 VXNlcm5hbWU6\r\n"},
        {"AUTH-USER", "334 UGFzc3dvcmQ6\r\n"},
        {"AUTH-PASSWORD", "235 2.7.0 Authentication successful\r\n"},
        {"MAIL", "250 2.1.0 OK\r\n"},
        {"RCPT", "250 2.1.5 OK\r\n"},
        {"DATA", "354 End data with <CR><LF>.<CR><LF>\r\n"},
        {".", "250 2.0.0 OK queued\r\n"},
        {"QUIT", "221 2.0.0 Bye\r\n"},
    };
    // Port 0 lets the system pick a free port, which Port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSmtpPeer::OnNewConnection);
}

void ScriptedSmtpPeer::SendGreeting(const QByteArray& greeting) {
    Send(greeting);
}

void ScriptedSmtpPeer::OnNewConnection() {
    // Drains every pending connection; each newer one replaces m_socket, so only the latest gets
    // replies.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++Connections;
        ClientClosed = false;
        m_buffer.clear();
        m_mode = Mode::Commands;
        m_recipients = 0;
        socket->setParent(this);
        m_socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, &ScriptedSmtpPeer::OnReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ClientClosed = true;
            socket->deleteLater();
        });
        Send(ReplyFor("greeting"));
    }
}

void ScriptedSmtpPeer::OnReadyRead() {
    const QByteArray data = m_socket->readAll();
    Received += data;
    if (m_mode == Mode::Tls) {
        return;
    }
    m_buffer += data;
    qsizetype end;
    // The socket and mode are checked again for each line because a reply can hang up or start
    // TLS; once in Tls mode, the bytes left in the buffer are not parsed.
    while (m_socket && m_mode != Mode::Tls && (end = m_buffer.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 2);
        Lines << line;
        HandleLine(line);
    }
}

void ScriptedSmtpPeer::HandleLine(const QByteArray& line) {
    switch (m_mode) {
        case Mode::AuthUser:
            m_mode = Mode::AuthPassword;
            return Send(ReplyFor("AUTH-USER"));
        case Mode::AuthPassword:
            m_mode = Mode::Commands;
            return Send(ReplyFor("AUTH-PASSWORD"));
        case Mode::Message:
            // Body lines are stored as sent, with no dot-unstuffing; only a lone "." ends the
            // message.
            if (line != ".") {
                MessageLines << line;
                return;
            }
            m_mode = Mode::Commands;
            return Send(ReplyFor("."));
        case Mode::Commands:
        case Mode::Tls:
            break;
    }
    // The verb is the text before the first space, upper-cased: "mail FROM:<x>" looks up "MAIL".
    const QByteArray verb = line.split(' ').first().toUpper();
    QByteArray reply = ReplyFor(verb);
    // m_recipients counts RCPT commands per connection; only the second one uses "RCPT#2", and
    // only when a script has set it.
    if (verb == "RCPT" && ++m_recipients == 2 && Replies.contains("RCPT#2")) {
        reply = ReplyFor("RCPT#2");
    }
    // The mode changes only when the reply accepts: an AUTH answered with anything but 334 stays
    // in Commands mode.
    if (verb == "AUTH" && reply.startsWith("334")) {
        m_mode = Mode::AuthUser;
    } else if (verb == "DATA" && reply.startsWith("354")) {
        m_mode = Mode::Message;
    } else if (verb == "STARTTLS" && reply.startsWith("220")) {
        m_mode = Mode::Tls;
    }
    Send(reply);
    // Hangs up after the reply to QUIT, as the closing step of the dialogue.
    if (verb == "QUIT" && m_socket) {
        m_socket->disconnectFromHost();
    }
}

QByteArray ScriptedSmtpPeer::ReplyFor(const QByteArray& key) const {
    // Any unscripted verb, STARTTLS included unless a script sets it, gets a 500 reply.
    return Replies.value(key, "500 5.5.1 Unknown command\r\n");
}

void ScriptedSmtpPeer::Send(const QByteArray& reply) {
    if (!m_socket) {
        return;
    }
    const qsizetype close = reply.indexOf(kClose);
    const qsizetype reset = reply.indexOf(kReset);
    // When both markers are present, the close marker wins; with "421 bye\r\n<close>" the peer
    // writes "421 bye\r\n" and then disconnects.
    const qsizetype end = close >= 0 ? close : reset;
    m_socket->write(end < 0 ? reply : reply.left(end));
    if (close >= 0) {
        m_socket->disconnectFromHost();
    } else if (reset >= 0) {
        Reset();
    }
}

// A close with a zero linger time sends RST instead of FIN; what was written reaches the client
// first, as the kernel hands it over before the socket goes.
void ScriptedSmtpPeer::Reset() {
    // Without the flush the reply could still sit in Qt's write buffer, and abort would discard
    // it.
    m_socket->flush();
    const linger abortive{1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    m_socket->abort();
}
