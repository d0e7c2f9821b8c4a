/*
 * Posts a WebhookMessage and reports one Outcome for it. Post builds the QNetworkRequest: the
 * content type, a fixed user agent, the message's own headers, an optional bearer token and a TLS
 * configuration. It then hands the reply to a WebhookRequest parented to it. That helper enforces
 * the time limit, reads at most ReplyBound bytes of the answer and turns status and error into an
 * Outcome. Error texts come from fixed strings, the status code and the answer's first line.
 */
#include "alerts/WebhookSender.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

namespace {

// Qt's own error strings name the whole URL, secret path included; these never do.
QString NetworkErrorText(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("connection refused");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("the server closed the connection");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("host not found");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("TLS handshake or certificate verification failed");
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("redirect to a less safe address refused");
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("too many redirects");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("network unavailable");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("proxy failure");
        default:
            break;
    }
    // Every error not listed above is reported by its number alone.
    return QStringLiteral("network error %1").arg(int{error});
}

QString FirstLine(const QByteArray& bytes) {
    const qsizetype end = bytes.indexOf('\n');
    // With no newline the whole answer is taken; otherwise only the bytes before the first one,
    // decoded as UTF-8 and trimmed.
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end)).trimmed();
}

// One request from start to end: its reply, its time limit and what was read of its answer.
class WebhookRequest final : public QObject {
public:
    WebhookRequest(QNetworkReply* reply, const WebhookSenderOptions& options,
                   WebhookSender::Finished done)
        : QObject(reply), m_reply(reply), m_bound(options.ReplyBound), m_done(std::move(done)) {
        // Qt's read buffer is capped at the bound, so the reply does not pile up data that would
        // never be read.
        reply->setReadBufferSize(m_bound);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            // m_timedOut is set before abort, so when the aborted reply finishes, Judge reports
            // the time limit rather than the abort's error.
            m_reply->abort();
        });
        m_timer.start(options.TimeLimit);
        const qint64 ms = options.TimeLimit.count();
        // 30000 ms reads "30 s"; 2500 ms reads "2500 ms".
        m_limitText = ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000)
                                     : QStringLiteral("%1 ms").arg(ms);
        connect(reply, &QNetworkReply::readyRead, this, &WebhookRequest::Read);
        connect(reply, &QNetworkReply::finished, this, &WebhookRequest::Finish);
    }

private:
    void Read() {
        // Takes only what still fits: with a bound of 16384 and 16000 bytes held, at most 384 more
        // are read.
        m_answer += m_reply->read(m_bound - m_answer.size());
        if (m_answer.size() >= m_bound) {
            // The rest is not needed: the status is known and the first line is in hand.
            m_cut = true;
            m_reply->abort();
        }
    }

    void Finish() {
        m_timer.stop();
        if (!m_cut && !m_timedOut) {
            // After a cut or a time-out the reply was aborted, so nothing more is read. Otherwise
            // any bytes still buffered are picked up within the bound.
            m_answer += m_reply->read(m_bound - m_answer.size());
        }
        const WebhookSender::Outcome outcome = Judge();
        // The outcome is judged while the reply is intact. The callback, moved to a local, runs
        // last; deleteLater only takes effect back in the event loop.
        const WebhookSender::Finished done = std::move(m_done);
        m_reply->deleteLater();
        done(outcome);
    }

    WebhookSender::Outcome Judge() const {
        if (m_timedOut) {
            // Checked first: the abort after a time-out leaves an error and possibly no status,
            // which would otherwise read as a network failure.
            return {false, QStringLiteral("no answer within ") + m_limitText};
        }
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = m_reply->error();
        // Status 0 means no HTTP answer was received. The two redirect errors count as network
        // failures whatever status is present.
        if (status == 0 || error == QNetworkReply::InsecureRedirectError ||
            error == QNetworkReply::TooManyRedirectsError) {
            return {false, NetworkErrorText(error)};
        }
        // Any 2xx counts as delivered, even when the answer was cut at the bound and aborted,
        // because the status was already known.
        if (status >= 200 && status < 300) {
            return {true, {}};
        }
        const QString line = FirstLine(m_answer);
        // Status 404 with the answer "Not found" gives "HTTP 404: Not found"; an empty first line
        // gives "HTTP 404".
        return {false, line.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                                      : QStringLiteral("HTTP %1: %2").arg(status).arg(line)};
    }

    QNetworkReply* m_reply;
    qint64 m_bound;
    WebhookSender::Finished m_done;
    QTimer m_timer;
    QString m_limitText;
    QByteArray m_answer;
    bool m_cut = false;
    bool m_timedOut = false;
};

}  // namespace

WebhookSender::WebhookSender(WebhookSenderOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_network(this) {
    // A redirect from https to http would hand the token and the text to anyone on the way.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void WebhookSender::Post(const QUrl& url, const QString& token, const WebhookMessage& message,
                         Finished done) {
    QNetworkRequest request(url);
    // The redirect policy is set on each request as well as on the manager.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, message.ContentType);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tallycord"));
    for (const auto& [name, value] : message.Headers) {
        request.setRawHeader(name, value);
    }
    if (!token.isEmpty()) {
        // The token follows "Bearer " as UTF-8 bytes; an empty token sends no header.
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    // Starts from the application's default TLS configuration, so its authorities stay and the
    // extra ones are added on top.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.ExtraCaCertificates.isEmpty()) {
        tls.addCaCertificates(m_options.ExtraCaCertificates);
    }
    request.setSslConfiguration(tls);
    // post returns at once; the reply's signals drive the rest.
    QNetworkReply* reply = m_network.post(request, message.Body);
    // Owned by the reply, which deletes itself when the request is over.
    new WebhookRequest(reply, m_options, std::move(done));
}

QString WebhookSender::Target(const QUrl& url) {
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
}

QString WebhookSender::UrlProblem(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The scheme is lower-cased first, so "HTTPS" passes. An invalid URL, any other scheme and a
    // missing host all give the same message.
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty()) {
        return QStringLiteral("the webhook URL must be an http:// or https:// address");
    }
    return {};
}
