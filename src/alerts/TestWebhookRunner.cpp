/*
 * Runs the headless test webhook. Start queues LoadSettings, which loads the file and then calls
 * Send. Send builds a WebhookNotifier that reports back to this object and posts the test event.
 * On success the text names the target that ShowWebhookSent recorded; on failure it is the
 * debug-window entries collected by AppendText.
 */
#include "alerts/TestWebhookRunner.h"

#include "alerts/AlertSettingsFile.h"
#include "alerts/TestRunnerOutput.h"
#include "base/FormatDateTime.h"
#include "settings/CredentialStore.h"

TestWebhookRunner::TestWebhookRunner(const SettingsLocation& location, const Clock& clock,
                                     Token token, QLocale locale, QObject* parent)
    : QObject(parent), m_iniPath(location.IniPath()), m_clock(clock), m_locale(std::move(locale)) {
    // Otherwise m_credentials stays null and the token comes from the settings file alone.
    if (token == Token::FromCredentialStore) {
        m_credentials =
            std::make_unique<CredentialStore>(m_settings, StoredSecret::WebhookToken(), location);
    }
}

TestWebhookRunner::~TestWebhookRunner() = default;

QString TestWebhookRunner::TestBody(const Clock& clock, const QLocale& locale) {
    return FormatDateTime(u"DDD DD MMM YYYY - HH:mm:ss", clock.LocalNow(), locale) +
           QStringLiteral("\n\rTest webhook from Tallycord.");
}

void TestWebhookRunner::Start(std::function<void(const QString&)> print,
                              std::function<void(const QString&)> printError,
                              std::function<void(int)> done) {
    m_printers = {std::move(print), std::move(printError), std::move(done)};
    QMetaObject::invokeMethod(this, &TestWebhookRunner::LoadSettings, Qt::QueuedConnection);
}

void TestWebhookRunner::LoadSettings() {
    if (const auto refusal = AlertSettingsFile::LoadThen(m_iniPath, m_settings, m_credentials.get(),
                                                         this, [this] { Send(); })) {
        Finish(refusal->text, refusal->exitCode);
    }
}

void TestWebhookRunner::Send() {
    // The port name is read from the file once, before the notifier exists; the notifier's lambda
    // returns this stored copy.
    m_port = AlertSettingsFile::PortName(m_iniPath);
    WebhookStatusView& status = *this;
    m_notifier = std::make_unique<WebhookNotifier>(
        m_settings, status, m_debugWindow, m_clock, [this] { return m_port; }, m_locale);
    m_notifier->SetSenderOptions(m_senderOptions);
    m_notifier->Post(WebhookEvent::Test, TestBody(m_clock, m_locale), [this](bool sent) {
        if (sent) {
            // m_sentTo holds whatever target ShowWebhookSent recorded and stays empty if none was
            // reported.
            Finish(QStringLiteral("Test webhook sent to %1.").arg(m_sentTo), kSent);
            return;
        }
        // Flushed so that entries the sink may still hold are in m_entries before it is printed.
        m_debugWindow.Flush();
        Finish(m_entries, kFailed);
    });
}

void TestWebhookRunner::Finish(const QString& text, int exitCode) {
    TestRunnerOutput::Finish(m_printers, text, exitCode);
}

void TestWebhookRunner::ShowWebhookSent(WebhookEvent, const QString& target) {
    m_sentTo = target;
}

void TestWebhookRunner::AppendText(const QString& text, bool) {
    m_entries += text;
}
