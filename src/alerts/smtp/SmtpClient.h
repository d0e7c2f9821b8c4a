#pragma once

#include "alerts/smtp/SmtpReplyReader.h"
#include "alerts/smtp/SmtpSendJob.h"
#include "alerts/smtp/SmtpTimeLimits.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <functional>

class QHostAddress;
class QHostInfo;
class QSslSocket;
class QTcpSocket;

struct SmtpClientOptions {
    SmtpTimeLimits Limits;
    // Trusted in addition to the system's certificate authorities; a test uses it for its own
    // authority. Verification itself is never relaxed.
    QList<QSslCertificate> ExtraCaCertificates;
    // Whether the TLS library can be used; the socket layer's own answer unless replaced.
    std::function<bool()> TlsAvailable;
};

// One SMTP conversation, driven by socket events on the thread that owns it; nothing blocks and
// every wait has a limit. Resolve, connect, optional implicit TLS, greeting, EHLO (HELO when
// refused), RSET, optional AUTH LOGIN, MAIL FROM, RCPT TO for each recipient, DATA, message,
// "." and finally QUIT and close, whatever happened before. With STARTTLS the greeting is
// followed by EHLO, STARTTLS and the handshake before the EHLO that opens the session proper.
class SmtpClient : public QObject {
    Q_OBJECT

public:
    using Finished = std::function<void(const SmtpOutcome& outcome)>;

    explicit SmtpClient(SmtpClientOptions options, QObject* parent = nullptr);
    ~SmtpClient() override;

    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Starts the conversation on the next turn of the event loop. onFinished runs exactly once,
    // after the connection has been closed. A client sends one job only.
    void Start(SmtpSendJob job, Finished onFinished);

private:
    enum class Step {
        Idle,
        Resolve,
        Connect,
        TlsHandshake,
        Greeting,
        StartTlsEhlo,
        StartTls,
        Ehlo,
        Helo,
        Rset,
        AuthLogin,
        AuthUser,
        AuthPassword,
        MailFrom,
        RcptTo,
        Data,
        Message,
        Closing,
        Done,
    };

    void Begin();
    void OnResolved(const QHostInfo& info);
    void ConnectTo(const QHostAddress& address);
    QTcpSocket* CreateSocket();
    void OnConnected();
    void OnEncrypted();
    void StartHandshake();
    void OnReadyRead();
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnDisconnected();
    void OnTimeout();

    bool UpgradesWithStartTls() const { return m_job.StartTls && !m_job.UseTls; }
    bool AwaitingReply() const;
    void AwaitReply(Step step);
    void SendCommand(const QByteArray& line, Step next);
    void ProcessReplies();
    void HandleReply(const SmtpReply& reply);
    void AfterRset();
    void SendMailFrom();
    void SendNextRecipientOrData();

    void Fail(const QString& message);
    void Succeed();
    void EndConversation();
    void Close();
    void FinishClose();
    void Wait(std::chrono::milliseconds limit);

    SmtpClientOptions m_options;
    SmtpSendJob m_job;
    Finished m_onFinished;
    SmtpOutcome m_outcome;
    Step m_step = Step::Idle;
    QTcpSocket* m_socket = nullptr;     // child of this client
    QSslSocket* m_tlsSocket = nullptr;  // the same socket when TLS is used
    bool m_handshakeStarted = false;
    bool m_socketFailed = false;  // the socket layer reported an error: the connection is gone
    bool m_quitWritten = false;
    QTimer m_timer;  // the limit of the current wait
    SmtpReplyReader m_reader;
    bool m_serverOffersLogin = false;
    qsizetype m_nextRecipient = 0;
    int m_lookupId = -1;
};
