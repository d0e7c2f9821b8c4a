/*
 * Tests WebhookSender against a local HttpTestPeer that records each request and replays scripted
 * responses, over plain HTTP or over TLS with certificates from two test authorities made in a
 * temporary directory. Every case goes through the Send helper. It trusts only the "trusted"
 * authority's CA, shortens the time limit to 300 ms, waits for Post's callback and turns any error
 * text that shows part of kSecretPath or the token into a failure. The cases cover what a
 * successful POST carries, how each failure is worded, which redirects are followed, how a huge
 * reply is bounded and how a URL is reduced for display.
 */
#include "HttpTestPeer.h"
#include "TestAuthority.h"
#include "alerts/WebhookSender.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// The path and query are what a chat webhook keeps secret; no message may show them.
const QString kSecretPath = QStringLiteral("/hooks/T0001/B0002/s3cr3tP4th?key=k3y");
const QString kToken = QStringLiteral("tok-5ecr3t");

// Fixed inputs, so two calls give messages with equal bodies, which the redirect test relies on
// when it compares what the target received.
WebhookMessage JsonMessage() {
    return WebhookMessage::Build(
        "json", {WebhookEvent::Alert, "Tallycord - COM Error.", "line one\n\rline two", "COM1",
                 QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7)), "plant-7"});
}

}  // namespace

// QTest::addColumn needs a registered metatype, so this lets a scripted Response be a data column
// in the failure table.
Q_DECLARE_METATYPE(HttpTestPeer::Response)

class TestWebhookSender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Key and certificate files for both authorities are written into m_dir, but only the
    // "trusted" CA is loaded, so a server presenting the "other" authority's certificate cannot be
    // verified.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(MakeTestAuthority(m_dir.path(), "trusted"));
        QVERIFY(MakeTestAuthority(m_dir.path(), "other"));
        m_trustedCa = QSslCertificate::fromPath(m_dir.filePath("trusted-ca.crt"));
        QCOMPARE(m_trustedCa.size(), 1);
    }

    // Each format is sent over both schemes, so the header, token and body checks hold with and
    // without TLS.
    void postsTheMessageWithItsHeadersAndToken_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("format");
        QTest::newRow("http json") << false << "json";
        QTest::newRow("https json") << true << "json";
        QTest::newRow("http ntfy") << false << "ntfy";
        QTest::newRow("https ntfy") << true << "ntfy";
    }

    // The request must reach the peer as built: POST to the full path with its query, a bearer
    // token, the message's own content type and body, and each extra header the message lists.
    void postsTheMessageWithItsHeadersAndToken() {
        QFETCH(bool, tls);
        QFETCH(QString, format);
        HttpTestPeer peer;
        QVERIFY(Listen(peer, tls ? "trusted" : QString()));
        const WebhookMessage message = WebhookMessage::Build(
            format, {WebhookEvent::Reminder, "Tallycord - COM Error.", "a\n\rb", "COM1",
                     QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7)), "plant-7"});
        const WebhookSender::Outcome outcome = Send(Url(peer, tls), kToken, message);
        QVERIFY2(outcome.Sent, qPrintable(outcome.Error));
        QCOMPARE(peer.Received().size(), 1);
        const HttpTestPeer::Request& request = peer.Received().constFirst();
        QCOMPARE(request.Method, QByteArray("POST"));
        // The peer itself sees the whole secret path and query; only error texts must hide it.
        QCOMPARE(request.Target, kSecretPath.toUtf8());
        QCOMPARE(request.Headers.value("authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(request.Headers.value("content-type"), message.ContentType);
        QCOMPARE(request.Body, message.Body);
        // Header names are looked up lower-cased, as the authorization and content-type lookups
        // above are.
        for (const auto& [name, value] : message.Headers) {
            QCOMPARE(request.Headers.value(name.toLower()), value);
        }
    }

    // An empty token must leave the Authorization header out entirely, not send a bare "Bearer".
    void noTokenSendsNoAuthorization() {
        HttpTestPeer peer;
        QVERIFY(Listen(peer));
        QVERIFY(Send(Url(peer, false), QString(), JsonMessage()).Sent);
        QCOMPARE(peer.Received().size(), 1);
        QVERIFY(!peer.Received().constFirst().Headers.contains("authorization"));
    }

    // Every failure says why with the status or the cause, and never more of the URL than its
    // scheme and host, nor the token.
    void failuresSayWhyAndKeepTheSecrets_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<HttpTestPeer::Response>("response");
        QTest::addColumn<QString>("error");
        HttpTestPeer::Response serverError;
        serverError.Status = 500;
        serverError.Body = "boom at the receiver\nsecond line";
        // Only the first line of the reply body is expected after the status; "second line" must
        // not reach the error.
        QTest::newRow("500 with a reply")
            << false << QString() << serverError << "HTTP 500: boom at the receiver";
        HttpTestPeer::Response notFound;
        notFound.Status = 404;
        // A 404 with no body gives just the status with no trailing colon; this row also runs over
        // TLS with the trusted authority.
        QTest::newRow("404 without a reply") << true << "trusted" << notFound << "HTTP 404";
        HttpTestPeer::Response silent;
        silent.Silent = true;
        // A peer that never answers hits Send's 300 ms limit, which is the number the error names.
        QTest::newRow("no answer") << false << QString() << silent << "no answer within 300 ms";
        // The "other" authority's CA is not in ExtraCaCertificates, so the handshake fails before
        // the default response could be sent.
        QTest::newRow("certificate of an unknown authority")
            << true << "other" << HttpTestPeer::Response{}
            << "TLS handshake or certificate verification failed";
    }

    void failuresSayWhyAndKeepTheSecrets() {
        QFETCH(bool, tls);
        QFETCH(QString, authority);
        QFETCH(HttpTestPeer::Response, response);
        QFETCH(QString, error);
        HttpTestPeer peer;
        QVERIFY(Listen(peer, authority));
        peer.SetResponses({response});
        const WebhookSender::Outcome outcome = Send(Url(peer, tls), kToken, JsonMessage());
        QVERIFY(!outcome.Sent);
        QCOMPARE(outcome.Error, error);
    }

    // A peer is started and destroyed in the inner scope only to obtain a port on which nothing
    // listens afterwards.
    void refusedConnection() {
        quint16 port = 0;
        {
            HttpTestPeer closed;
            QVERIFY(Listen(closed));
            port = closed.Port();
        }
        // The URL is built by hand because the peer behind Url() no longer exists; it still
        // carries kSecretPath so Send can check the error for leaks.
        const WebhookSender::Outcome outcome =
            Send(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(kSecretPath)), kToken,
                 JsonMessage());
        QVERIFY(!outcome.Sent);
        QCOMPARE(outcome.Error, QStringLiteral("connection refused"));
    }

    // A redirect may not take the token and the text from https to plain http; one that stays
    // as safe is followed.
    void redirects_data() {
        QTest::addColumn<bool>("fromTls");
        QTest::addColumn<bool>("toTls");
        QTest::addColumn<bool>("followed");
        QTest::newRow("https to http refused") << true << false << false;
        QTest::newRow("http to http followed") << false << false << true;
        QTest::newRow("https to https followed") << true << true << true;
    }

    // target starts first so its URL can go into the 307's Location header, which first sends in
    // answer to the original request.
    void redirects() {
        QFETCH(bool, fromTls);
        QFETCH(bool, toTls);
        QFETCH(bool, followed);
        HttpTestPeer target;
        QVERIFY(Listen(target, toTls ? "trusted" : QString()));
        HttpTestPeer first;
        QVERIFY(Listen(first, fromTls ? "trusted" : QString()));
        HttpTestPeer::Response moved;
        moved.Status = 307;
        moved.Headers = {{"Location", Url(target, toTls).toString().toUtf8()}};
        first.SetResponses({moved});
        const WebhookSender::Outcome outcome = Send(Url(first, fromTls), kToken, JsonMessage());
        // In every row the original address receives exactly one request: the sender neither
        // retries nor loops.
        QCOMPARE(first.Received().size(), 1);
        // For a refused downgrade the target must receive nothing, so neither the token nor the
        // body leaves over plain http.
        if (!followed) {
            QVERIFY(!outcome.Sent);
            QCOMPARE(outcome.Error, QStringLiteral("redirect to a less safe address refused"));
            QVERIFY(target.Received().isEmpty());
            return;
        }
        QVERIFY2(outcome.Sent, qPrintable(outcome.Error));
        QCOMPARE(target.Received().size(), 1);
        // A followed 307 must resend the same body.
        QCOMPARE(target.Received().constFirst().Body, JsonMessage().Body);
    }

    // A receiver that answers without end is not read to its end: the request ends with what
    // the bound holds.
    void hugeReplyIsCutAtTheBound_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::newRow("500") << 500 << false;
        QTest::newRow("200") << 200 << true;
    }

    // The peer sends 256 MiB (268,435,456 bytes) after the status; with a 1000-byte ReplyBound, a
    // 200 still counts as sent, while a 500's error is "HTTP 500: " followed by exactly 1000 'x'
    // characters of the reply.
    void hugeReplyIsCutAtTheBound() {
        QFETCH(int, status);
        QFETCH(bool, sent);
        constexpr qint64 kBound = 1000;
        constexpr qint64 kHuge = 256LL * 1024 * 1024;
        HttpTestPeer peer;
        QVERIFY(Listen(peer));
        HttpTestPeer::Response endless;
        endless.Status = status;
        endless.EndlessBytes = kHuge;
        peer.SetResponses({endless});
        WebhookSenderOptions options;
        options.ReplyBound = kBound;
        const WebhookSender::Outcome outcome =
            Send(Url(peer, false), kToken, JsonMessage(), options);
        QCOMPARE(outcome.Sent, sent);
        if (!sent) {
            QCOMPARE(outcome.Error, QStringLiteral("HTTP 500: ") + QString(kBound, u'x'));
        }
        // The peer stopped short of the full amount, so the sender closed the connection instead
        // of draining it.
        QVERIFY(peer.EndlessBytesWritten() < kHuge);
    }

    // Target keeps only the scheme, host and any port, dropping user info, path, query and
    // fragment; UrlProblem is empty only for an http or https address with a host.
    void onlySchemeAndHostAreShown_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("problem");
        const QString bad =
            QStringLiteral("the webhook URL must be an http:// or https:// address");
        QTest::newRow("chat webhook") << "https://hooks.example.com/services/T00/B00/XXXX?x=1#f"
                                      << "https://hooks.example.com" << QString();
        QTest::newRow("port and user") << "http://user:pw@10.0.0.5:8123/api/webhook/abc"
                                       << "http://10.0.0.5:8123" << QString();
        // Target still reduces an ftp address although UrlProblem rejects it.
        QTest::newRow("ftp") << "ftp://example.com/x"
                             << "ftp://example.com" << bad;
        QTest::newRow("no host") << "https:///path"
                                 << "https://" << bad;
        QTest::newRow("empty") << ""
                               << "" << bad;
    }

    void onlySchemeAndHostAreShown() {
        QFETCH(QString, url);
        QFETCH(QString, target);
        QFETCH(QString, problem);
        QCOMPARE(WebhookSender::Target(QUrl(url)), target);
        QCOMPARE(WebhookSender::UrlProblem(QUrl(url)), problem);
    }

private:
    // An empty authority listens in plain HTTP; otherwise the peer serves "<authority>-server.crt"
    // and its key from m_dir, as written in initTestCase.
    bool Listen(HttpTestPeer& peer, const QString& authority = {}) {
        if (authority.isEmpty()) {
            return peer.Listen();
        }
        return peer.Listen(m_dir.filePath(authority + "-server.crt"),
                           m_dir.filePath(authority + "-server.key"));
    }

    static QUrl Url(const HttpTestPeer& peer, bool tls) {
        return QUrl(QStringLiteral("%1://localhost:%2%3")
                        .arg(tls ? "https" : "http")
                        .arg(peer.Port())
                        .arg(kSecretPath));
    }

    WebhookSender::Outcome Send(const QUrl& url, const QString& token,
                                const WebhookMessage& message, WebhookSenderOptions options = {}) {
        options.ExtraCaCertificates = m_trustedCa;
        // Only a TimeLimit still equal to the default is replaced by 300 ms; a caller that sets
        // exactly the default value also ends up with 300 ms.
        if (options.TimeLimit == WebhookSenderOptions{}.TimeLimit) {
            options.TimeLimit = std::chrono::milliseconds(300);
        }
        WebhookSender sender(options);
        std::optional<WebhookSender::Outcome> outcome;
        sender.Post(url, token, message,
                    [&outcome](const WebhookSender::Outcome& result) { outcome = result; });
        // Post reports through the callback; qWaitFor runs the event loop until it fires or 20 s
        // pass, and a missing outcome becomes a failure naming the hang.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000)) {
            return {false, QStringLiteral("the request never ended")};
        }
        // "s3cr3t" and "hooks/" are pieces of kSecretPath; an error holding either, or the token,
        // becomes a failure that carries it, so every comparison of Error also catches a leak.
        if (outcome->Error.contains(QStringLiteral("s3cr3t")) || outcome->Error.contains(kToken) ||
            outcome->Error.contains(QStringLiteral("hooks/"))) {
            return {false, QStringLiteral("a secret shows: ") + outcome->Error};
        }
        return *outcome;
    }

    QTemporaryDir m_dir;
    QList<QSslCertificate> m_trustedCa;
};

// The sender needs an event loop but no GUI, so a QCoreApplication-based main is enough.
QTEST_GUILESS_MAIN(TestWebhookSender)
#include "tst_webhooksender.moc"
