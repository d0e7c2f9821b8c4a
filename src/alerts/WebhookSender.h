#pragma once

#include "alerts/WebhookMessage.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

struct WebhookSenderOptions {
    // The whole request, from the connect to the last byte read.
    std::chrono::milliseconds TimeLimit{30000};
    // What is read of a reply; the rest is not waited for.
    qint64 ReplyBound = 16 * 1024;
    // Trusted in addition to the system's certificate authorities; a test uses it for its own
    // authority. Verification itself is never relaxed.
    QList<QSslCertificate> ExtraCaCertificates;
};

// Posts webhook requests over HTTP or HTTPS, on the event loop; several may run at once. TLS 1.2
// or newer with the certificate verified, no redirect to a less safe scheme, a time limit on each
// request and a bound on what is read of its reply. The URL's path and query are the secret of
// most chat webhooks: no message here holds more of the URL than its scheme and host.
class WebhookSender : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        bool Sent = false;
        QString Error;  // why not; empty when sent
    };
    using Finished = std::function<void(const Outcome& outcome)>;

    explicit WebhookSender(WebhookSenderOptions options = {}, QObject* parent = nullptr);

    // Starts the POST and returns; done runs exactly once, from the event loop. An empty token
    // sends no Authorization header.
    void Post(const QUrl& url, const QString& token, const WebhookMessage& message, Finished done);

    // The part of a URL that may be shown: scheme, host and port.
    static QString Target(const QUrl& url);
    // Why the URL cannot be used; empty when it can.
    static QString UrlProblem(const QUrl& url);

private:
    WebhookSenderOptions m_options;
    QNetworkAccessManager m_network;
};
