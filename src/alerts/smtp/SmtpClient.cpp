/*
 * Sends one message over SMTP as a state machine on Step, moved forward only by socket signals,
 * host lookup results, the timer and queued calls. Each handler first checks m_step and ignores
 * events that belong to an earlier step, so a late signal after a timeout does nothing. Every wait
 * starts the single-shot m_timer through Wait, and OnTimeout fails whichever step is pending.
 * Every ending goes through Fail or Succeed, then EndConversation, then a queued Close that writes
 * QUIT only while the session is intact, and finally FinishClose, which reports the outcome once.
 */
#include "alerts/smtp/SmtpClient.h"

#include "alerts/smtp/SocketErrorText.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Texts that end up in the outcome's Error.
const QString kConnectTimedOut = QStringLiteral("Connect timed out.");
const QString kClosedGracefully = QStringLiteral("Connection Closed Gracefully.");
const QString kSslFailed = QStringLiteral("Error connecting with SSL.");
const QString kNoSslLibrary = QStringLiteral("Could not load SSL library.");
const QString kLineTooLong = QStringLiteral("Max line length exceeded.");
const QString kReplyTooLong = QStringLiteral("Max reply size exceeded.");
const QString kNoStartTls = QStringLiteral("Server does not offer STARTTLS.");
const QString kLookupTimedOut = QStringLiteral("Host name lookup timed out.");
const QString kHandshakeTimedOut = QStringLiteral("TLS handshake timed out.");
const QString kReplyTimedOut = QStringLiteral("Read timed out.");

bool IsDottedIPv4(const QString& host) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$)"));
    return pattern.match(host).hasMatch();
}

bool IsTlsError(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::SslHandshakeFailedError ||
           error == QAbstractSocket::SslInternalError ||
           error == QAbstractSocket::SslInvalidUserDataError;
}

// Mechanism names from the EHLO reply: lines "AUTH <names>" or "AUTH=<names>", the names
// separated by blanks or "=".
bool OffersLogin(const SmtpReply& reply) {
    // line.mid(5) drops "AUTH " or "AUTH=", so "AUTH=LOGIN PLAIN" gives LOGIN and PLAIN; a line
    // starting "AUTHX" is skipped.
    static const QRegularExpression separators(QStringLiteral("[ =]"));
    for (const QString& line : reply.Lines) {
        if (!line.startsWith(QStringLiteral("AUTH "), Qt::CaseInsensitive) &&
            !line.startsWith(QStringLiteral("AUTH="), Qt::CaseInsensitive)) {
            continue;
        }
        for (const QString& name : line.mid(5).split(separators, Qt::SkipEmptyParts)) {
            if (name.compare(QStringLiteral("LOGIN"), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

// The extensions of an EHLO reply are the first words of its lines after the first.
bool OffersStartTls(const SmtpReply& reply) {
    // The first line carries the server's name, not an extension; a line that is just "STARTTLS"
    // matches as well.
    for (const QString& line : reply.Lines.mid(1)) {
        if (line.section(u' ', 0, 0).compare(QStringLiteral("STARTTLS"), Qt::CaseInsensitive) ==
            0) {
            return true;
        }
    }
    return false;
}

bool IsTls12OrLater(QSsl::SslProtocol protocol) {
    return protocol == QSsl::TlsV1_2 || protocol == QSsl::TlsV1_3;
}

// Characters outside Latin-1 become '?' in toLatin1 before base64.
QByteArray Base64Line(const QString& text) {
    return text.toLatin1().toBase64();
}

}  // namespace

SmtpClient::SmtpClient(SmtpClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // Tests can replace the check; otherwise the TLS library's own answer is used.
    if (!m_options.TlsAvailable) {
        m_options.TlsAvailable = [] { return QSslSocket::supportsSsl(); };
    }
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5% early
    connect(&m_timer, &QTimer::timeout, this, &SmtpClient::OnTimeout);
}

// An unfinished lookup is aborted and the socket's signals cut off before the abort, so no handler
// runs on a client being destroyed.
SmtpClient::~SmtpClient() {
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
    }
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void SmtpClient::Start(SmtpSendJob job, Finished onFinished) {
    // Only the first call counts; after the conversation has ended the step is Done, not Idle, so
    // a later call does nothing.
    if (m_step != Step::Idle) {
        return;
    }
    m_job = std::move(job);
    m_onFinished = std::move(onFinished);
    m_step = Step::Resolve;
    // Queued so that onFinished never runs from within Start, even when Begin fails at once.
    QMetaObject::invokeMethod(this, &SmtpClient::Begin, Qt::QueuedConnection);
}

void SmtpClient::Begin() {
    if ((m_job.UseTls || m_job.StartTls) && !m_options.TlsAvailable()) {
        Fail(kNoSslLibrary);
        return;
    }
    // "localhost" in any case goes to the loopback address with no lookup; a dotted IPv4 host is
    // used as it is.
    if (m_job.Host.compare(QStringLiteral("LOCALHOST"), Qt::CaseInsensitive) == 0) {
        ConnectTo(QHostAddress(QHostAddress::LocalHost));
        return;
    }
    if (IsDottedIPv4(m_job.Host)) {
        ConnectTo(QHostAddress(m_job.Host));
        return;
    }
    Wait(m_options.Limits.Resolve);
    m_lookupId = QHostInfo::lookupHost(m_job.Host, this, &SmtpClient::OnResolved);
}

// A lookup that finishes after its time limit has failed the job finds the step past Resolve and
// is ignored.
void SmtpClient::OnResolved(const QHostInfo& info) {
    m_lookupId = -1;
    if (m_step != Step::Resolve) {
        return;
    }
    m_timer.stop();
    for (const QHostAddress& address : info.addresses()) {
        // Only the first IPv4 address is tried; a host with IPv6 addresses only counts as not
        // found.
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            ConnectTo(address);
            return;
        }
    }
    Fail(HostNotFoundMessage());
}

void SmtpClient::ConnectTo(const QHostAddress& address) {
    // The port is any 32-bit number in the settings; outside the TCP range there is nothing
    // to connect to, as with port 0.
    if (m_job.Port < 1 || m_job.Port > 65535) {
        Fail(SocketErrorMessage(10049, QStringLiteral("Cannot assign requested address.")));
        return;
    }
    m_step = Step::Connect;
    m_socket = CreateSocket();
    Wait(m_options.Limits.Connect);
    m_socket->connectToHost(address, static_cast<quint16>(m_job.Port));
}

// For TLS, m_tlsSocket and m_socket point to the same QSslSocket; for plain TCP m_tlsSocket stays
// null, which Close relies on through m_handshakeStarted.
QTcpSocket* SmtpClient::CreateSocket() {
    if (!m_job.UseTls && !m_job.StartTls) {
        auto* socket = new QTcpSocket(this);
        // What a server sends while no reply is awaited stays in the socket; this keeps it from
        // piling up there without end.
        socket->setReadBufferSize(SmtpReplyReader::kMaxReplySize);
        connect(socket, &QTcpSocket::connected, this, &SmtpClient::OnConnected);
        connect(socket, &QTcpSocket::readyRead, this, &SmtpClient::OnReadyRead);
        connect(socket, &QTcpSocket::errorOccurred, this, &SmtpClient::OnSocketError);
        connect(socket, &QTcpSocket::disconnected, this, &SmtpClient::OnDisconnected);
        return socket;
    }
    m_tlsSocket = new QSslSocket(this);
    m_tlsSocket->setReadBufferSize(SmtpReplyReader::kMaxReplySize);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Peer verification stays on; ExtraCaCertificates only add authorities.
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.ExtraCaCertificates.isEmpty()) {
        configuration.addCaCertificates(m_options.ExtraCaCertificates);
    }
    m_tlsSocket->setSslConfiguration(configuration);
    // The certificate must be issued for the name the user gave, not for the address it
    // resolved to.
    m_tlsSocket->setPeerVerifyName(m_job.Host);
    connect(m_tlsSocket, &QSslSocket::connected, this, &SmtpClient::OnConnected);
    connect(m_tlsSocket, &QSslSocket::encrypted, this, &SmtpClient::OnEncrypted);
    connect(m_tlsSocket, &QSslSocket::readyRead, this, &SmtpClient::OnReadyRead);
    connect(m_tlsSocket, &QSslSocket::errorOccurred, this, &SmtpClient::OnSocketError);
    connect(m_tlsSocket, &QSslSocket::disconnected, this, &SmtpClient::OnDisconnected);
    return m_tlsSocket;
}

void SmtpClient::OnConnected() {
    if (m_step != Step::Connect) {
        return;
    }
    m_timer.stop();
    // Plain TCP and STARTTLS both read the greeting in the clear; only implicit TLS does the
    // handshake first.
    if (!m_job.UseTls) {
        AwaitReply(Step::Greeting);
        return;
    }
    // Implicit TLS: the handshake comes before anything is read from the server.
    StartHandshake();
}

void SmtpClient::StartHandshake() {
    m_step = Step::TlsHandshake;
    // Close checks this flag to tell a finished handshake from one that was started but never
    // completed.
    m_handshakeStarted = true;
    Wait(m_options.Limits.TlsHandshake);
    m_tlsSocket->startClientEncryption();
}

void SmtpClient::OnEncrypted() {
    if (m_step != Step::TlsHandshake) {
        return;
    }
    m_timer.stop();
    // The configuration already asks for TLS 1.2 or later; a session below it is never used,
    // whatever the TLS library agreed to.
    if (!IsTls12OrLater(m_tlsSocket->sessionProtocol())) {
        Fail(kSslFailed);
        return;
    }
    if (UpgradesWithStartTls()) {
        // After STARTTLS the session starts afresh: nothing learnt before the handshake counts.
        m_serverOffersLogin = false;
        SendCommand("EHLO " + QHostInfo::localHostName().toLatin1(), Step::Ehlo);
        return;
    }
    AwaitReply(Step::Greeting);
    // Greeting bytes that arrived during the handshake raised readyRead while no reply was awaited
    // and were left in the socket, so they are read now.
    OnReadyRead();
}

void SmtpClient::OnReadyRead() {
    if (!AwaitingReply()) {
        return;  // kept in the socket until a reply is awaited
    }
    m_reader.Append(m_socket->readAll());
    ProcessReplies();
}

void SmtpClient::OnSocketError(QAbstractSocket::SocketError error) {
    // Close checks this flag and does not write QUIT on a broken connection.
    m_socketFailed = true;
    switch (m_step) {
        case Step::Idle:
        case Step::Resolve:
        case Step::Done:
            return;
        case Step::Closing:
            // The peer closing its end is what closing is about, but not before "QUIT" is out:
            // then it could not be written. A reset reads as the peer closing here and as a
            // network error on Windows; both are the same failure.
            if (m_quitWritten && m_socket->bytesToWrite() > 0) {
                m_outcome.CloseError = SocketErrorMessage(error, m_socket->errorString());
            }
            FinishClose();
            return;
        case Step::Connect:
            Fail(SocketErrorMessage(error, m_socket->errorString()));
            return;
        case Step::TlsHandshake:
            Fail(kSslFailed);
            return;
        default:
            break;
    }
    // What arrived before the failure may still complete the awaited reply.
    OnReadyRead();
    // When the buffered data completed a reply that ended the conversation, the step is Closing
    // and the error changes nothing.
    if (!AwaitingReply()) {
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        Fail(kClosedGracefully);
    } else if (IsTlsError(error)) {
        Fail(kSslFailed);
    } else {
        Fail(SocketErrorMessage(error, m_socket->errorString()));
    }
}

void SmtpClient::OnDisconnected() {
    // A disconnect at Resolve, Connect or after Done only sets the flag.
    m_socketFailed = true;
    if (m_step == Step::Closing) {
        FinishClose();
    } else if (m_step == Step::TlsHandshake) {
        Fail(kSslFailed);
    } else if (AwaitingReply()) {
        Fail(kClosedGracefully);
    }
}

void SmtpClient::OnTimeout() {
    switch (m_step) {
        case Step::Resolve:
            Fail(kLookupTimedOut);
            return;
        case Step::Connect:
            Fail(kConnectTimedOut);
            return;
        case Step::TlsHandshake:
            Fail(kHandshakeTimedOut);
            return;
        case Step::Closing:
            // The peer did not close in time; the connection is abandoned and the outcome stays as
            // it was.
            FinishClose();
            return;
        default:
            if (AwaitingReply()) {
                Fail(kReplyTimedOut);
            }
    }
}

bool SmtpClient::AwaitingReply() const {
    // Relies on the order of Step: every step from Greeting to Message awaits a reply, so a new
    // step placed in that range becomes one as well.
    return m_step >= Step::Greeting && m_step <= Step::Message;
}

void SmtpClient::AwaitReply(Step step) {
    m_step = step;
    // Each awaited reply gets a fresh time limit; the timer started for the previous wait is
    // replaced.
    Wait(m_options.Limits.Reply);
}

void SmtpClient::SendCommand(const QByteArray& line, Step next) {
    m_socket->write(line + "\r\n");
    AwaitReply(next);
}

void SmtpClient::ProcessReplies() {
    // One read may hold several replies; each HandleReply moves the step on, and the loop stops
    // once the step leaves the reply range or no complete reply is left.
    while (AwaitingReply()) {
        SmtpReply reply;
        switch (m_reader.Take(reply)) {
            case SmtpReplyReader::Result::Incomplete:
                return;
            case SmtpReplyReader::Result::LineTooLong:
                Fail(kLineTooLong);
                return;
            case SmtpReplyReader::Result::ReplyTooLong:
                Fail(kReplyTooLong);
                return;
            case SmtpReplyReader::Result::Complete:
                m_timer.stop();
                HandleReply(reply);
                break;
        }
    }
}

void SmtpClient::HandleReply(const SmtpReply& reply) {
    const QByteArray heloName = QHostInfo::localHostName().toLatin1();
    // In Ehlo the step after STARTTLS and the plain one are the same: a refused EHLO falls back to
    // HELO in both.
    const int code = reply.Code;
    switch (m_step) {
        case Step::Greeting:
            if (code != 220) {
                return Fail(reply.ErrorMessage());
            }
            return SendCommand("EHLO " + heloName,
                               UpgradesWithStartTls() ? Step::StartTlsEhlo : Step::Ehlo);
        case Step::StartTlsEhlo:
            return code == 250 && OffersStartTls(reply) ? SendCommand("STARTTLS", Step::StartTls)
                                                        : Fail(kNoStartTls);
        case Step::StartTls:
            if (code != 220) {
                return Fail(reply.ErrorMessage());
            }
            // Anything the server sent after its 220 came in the clear and could have been put
            // there by someone on the way; it must not be read as a reply inside TLS.
            m_reader.Clear();
            return StartHandshake();
        case Step::Ehlo:
            if (code != 250) {
                return SendCommand("HELO " + heloName, Step::Helo);
            }
            // Only the EHLO reply that opens the session decides whether AUTH is offered; HELO
            // leaves the flag false.
            m_serverOffersLogin = OffersLogin(reply);
            return SendCommand("RSET", Step::Rset);
        case Step::Helo:
            return code == 250 ? SendCommand("RSET", Step::Rset) : Fail(reply.ErrorMessage());
        case Step::Rset:
            return AfterRset();
        case Step::AuthLogin:
            return code == 334 ? SendCommand(Base64Line(m_job.Username), Step::AuthUser)
                               : Fail(reply.ErrorMessage());
        case Step::AuthUser:
            if (code != 334) {
                return Fail(reply.ErrorMessage());
            }
            SendCommand(Base64Line(m_job.Password), Step::AuthPassword);
            // The line has already been written to the socket, so the stored password can go.
            m_job.Password.clear();  // not needed any more
            return;
        case Step::AuthPassword:
            return code == 235 ? SendMailFrom() : Fail(reply.ErrorMessage());
        case Step::MailFrom:
            return code == 250 ? SendNextRecipientOrData() : Fail(reply.ErrorMessage());
        case Step::RcptTo:
            return code == 250 || code == 251 ? SendNextRecipientOrData()
                                              : Fail(reply.ErrorMessage());
        case Step::Data:
            if (code != 354) {
                return Fail(reply.ErrorMessage());
            }
            // The message goes out as it is, followed by "." and CRLF, so it must already end with
            // CRLF for the dot to stand on a line of its own.
            m_socket->write(m_job.Message + ".\r\n");
            return AwaitReply(Step::Message);
        case Step::Message:
            return code == 250 ? Succeed() : Fail(reply.ErrorMessage());
        default:
            return;
    }
}

void SmtpClient::AfterRset() {
    // A job that asks for login against a server not offering LOGIN goes on without
    // authenticating.
    if (m_job.Login && m_serverOffersLogin) {
        SendCommand("AUTH LOGIN", Step::AuthLogin);
    } else {
        SendMailFrom();
    }
}

void SmtpClient::SendMailFrom() {
    SendCommand("MAIL FROM:<" + m_job.From.toLatin1() + '>', Step::MailFrom);
}

void SmtpClient::SendNextRecipientOrData() {
    // With no recipients, DATA follows MAIL FROM at once; recipients are sent in order, one per
    // reply.
    if (m_nextRecipient >= m_job.Recipients.size()) {
        SendCommand("DATA", Step::Data);
        return;
    }
    const QString& address = m_job.Recipients[m_nextRecipient++].Address;
    SendCommand("RCPT TO:<" + address.toLatin1() + '>', Step::RcptTo);
}

void SmtpClient::Fail(const QString& message) {
    m_outcome.Sent = false;
    m_outcome.Error = message;
    EndConversation();
}

void SmtpClient::Succeed() {
    m_outcome.Sent = true;
    EndConversation();
}

void SmtpClient::EndConversation() {
    // Keeps the first outcome's ending: a second Fail or Succeed does not queue another Close.
    if (m_step == Step::Closing || m_step == Step::Done) {
        return;
    }
    m_step = Step::Closing;
    m_timer.stop();
    // Socket signals may be in the middle of being delivered; close from a turn of its own.
    QMetaObject::invokeMethod(this, &SmtpClient::Close, Qt::QueuedConnection);
}

void SmtpClient::Close() {
    if (m_step != Step::Closing) {
        return;
    }
    m_job.Password.clear();
    // QUIT is worth writing only on a live connection, and after a started handshake only when it
    // finished with an encrypted session.
    const bool sessionOpen = m_socket != nullptr && !m_socketFailed &&
                             m_socket->state() == QAbstractSocket::ConnectedState &&
                             (!m_handshakeStarted || m_tlsSocket->isEncrypted());
    if (!sessionOpen) {
        FinishClose();
        return;
    }
    // The reply to QUIT is not awaited. For TLS, disconnecting sends the close notice first.
    m_socket->write("QUIT\r\n");
    // Tells OnSocketError in Closing that a failure with QUIT still unwritten is a close error.
    m_quitWritten = true;
    Wait(m_options.Limits.Close);
    m_socket->disconnectFromHost();
}

void SmtpClient::FinishClose() {
    if (m_step == Step::Done) {
        return;
    }
    // Set first so any signal raised by the abort below finds Done and returns.
    m_step = Step::Done;
    m_timer.stop();
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    if (m_onFinished) {
        // The callback is moved out before it runs, and the Done check above keeps it from running
        // a second time.
        const Finished onFinished = std::move(m_onFinished);
        onFinished(m_outcome);
    }
}

void SmtpClient::Wait(std::chrono::milliseconds limit) {
    // The timer is single-shot, so starting it again replaces whatever limit was running.
    m_timer.start(limit);
}
