/*
 * Turns an alert event into a webhook request. Post reads the URL, format and token from the
 * settings. Any problem with them goes to Fail; otherwise the message is built and handed to the
 * current WebhookSender. Success reaches the status view and done(true). Failure writes one
 * debug-window entry, tells the status view and calls done(false). SetSenderOptions replaces the
 * sender, so each request runs with the options in force when it started.
 */
#include "alerts/WebhookNotifier.h"

#include "base/FormatDateTime.h"

#include <QHostInfo>
#include <QTimer>
#include <QUrl>

WebhookNotifier::WebhookNotifier(const SettingsModel& settings, WebhookStatusView& status,
                                 DebugWindowSink& debugWindow, const Clock& clock,
                                 std::function<QString()> portName, QLocale locale, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_status(status),
      m_debugWindow(debugWindow),
      m_clock(clock),
      m_portName(std::move(portName)),
      m_locale(std::move(locale)),
      m_sender(new WebhookSender({}, this)) {}

void WebhookNotifier::SetSenderOptions(WebhookSenderOptions options) {
    // Requests under way keep the sender they started with; it goes with this object.
    m_sender = new WebhookSender(std::move(options), this);
}

void WebhookNotifier::Post(WebhookEvent event, const QString& body,
                           std::function<void(bool sent)> done) {
    const QUrl url(m_settings.WebhookURL.trimmed());
    // target is worked out only for a usable URL and otherwise stays empty, in which case Fail
    // writes the reason with no target prefix.
    const QString target =
        WebhookSender::UrlProblem(url).isEmpty() ? WebhookSender::Target(url) : QString();
    QString token;
    if (const QString problem = Unusable(url, token); !problem.isEmpty()) {
        // From the event loop, as a request's end is.
        QTimer::singleShot(0, this, [this, event, target, problem, done = std::move(done)] {
            Fail(event, target, problem, done);
        });
        return;
    }
    // The port name comes from the provider only when one was given; time and host name are read
    // at each request.
    const WebhookMessage message = WebhookMessage::Build(
        m_settings.WebhookFormat,
        {event, m_settings.MailSubject, body, m_portName ? m_portName() : QString(),
         m_clock.LocalNow(), QHostInfo::localHostName()});
    m_sender->Post(
        url, token, message,
        [this, event, target, done = std::move(done)](const WebhookSender::Outcome& outcome) {
            if (!outcome.Sent) {
                Fail(event, target, outcome.Error, done);
                return;
            }
            // Only a delivered request reaches the status view here; every failure goes through
            // Fail.
            m_status.ShowWebhookSent(event, target);
            if (done) {
                done(true);
            }
        });
}

void WebhookNotifier::Fail(WebhookEvent event, const QString& target, const QString& why,
                           const std::function<void(bool sent)>& done) {
    // A non-empty target gives "<target>: <why>"; an empty one leaves only the reason.
    const QString message = (target.isEmpty() ? QString() : target + QStringLiteral(": ")) + why;
    const QString dateLine =
        FormatDateTime(u"DDD DD MMM YYYY - HH:mm:ss", m_clock.LocalNow(), m_locale);
    m_debugWindow.AddEntry(dateLine + QStringLiteral(" Webhook (") +
                           WebhookMessage::EventName(event) + QStringLiteral("): ") + message +
                           QStringLiteral("\r\nUnable to send webhook"));
    m_status.ShowWebhookFailed(event, message);
    if (done) {
        done(false);
    }
}

QString WebhookNotifier::Unusable(const QUrl& url, QString& token) const {
    // URL, then format, then token: the first problem found is reported, and the token file is
    // read only when the URL and format pass.
    if (QString problem = WebhookSender::UrlProblem(url); !problem.isEmpty()) {
        return problem;
    }
    if (!WebhookMessage::IsKnownFormat(m_settings.WebhookFormat)) {
        return QStringLiteral("the webhook format \"%1\" is unknown; use json or ntfy")
            .arg(m_settings.WebhookFormat);
    }
    const PasswordFile::Reading reading = Token();
    // token is assigned even when reading.Problem is set; Post goes no further in that case.
    token = reading.Password;
    return reading.Problem;
}

PasswordFile::Reading WebhookNotifier::Token() const {
    // Locate gets the file setting, the CREDENTIALS_DIRECTORY environment variable and the name
    // "webhook-token". An empty result means no file, and the token setting is used as it stands.
    const QString file = PasswordFile::Locate(m_settings.WebhookTokenFile,
                                              qEnvironmentVariable("CREDENTIALS_DIRECTORY"),
                                              QStringLiteral("webhook-token"));
    return file.isEmpty() ? PasswordFile::Reading{m_settings.WebhookToken, {}}
                          : PasswordFile::Read(file);
}
