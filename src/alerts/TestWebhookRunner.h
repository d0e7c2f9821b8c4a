#pragma once

#include "alerts/TestRunnerOutput.h"
#include "alerts/WebhookNotifier.h"
#include "alerts/WebhookStatusView.h"
#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "base/DebugWindowView.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class CredentialStore;

// Sends the test webhook (event "test") with the webhook settings of a settings file, without
// any window, whether or not the webhook is enabled there: how an installation checks its
// webhook. It reads the file as the program does at start (the token from the credential store
// when asked to), and reports one line of outcome, that the receiver took it, or the entry the
// debug window would have shown.
class TestWebhookRunner : public QObject, private WebhookStatusView, private DebugWindowView {
    Q_OBJECT

public:
    static constexpr int kSent = TestRunnerOutput::kSent;
    static constexpr int kFailed = TestRunnerOutput::kFailed;
    static constexpr int kSettingsUnreadable = TestRunnerOutput::kSettingsUnreadable;

    // Where the token comes from.
    using Token = TestRunnerOutput::Secret;

    TestWebhookRunner(const SettingsLocation& location, const Clock& clock, Token token,
                      QLocale locale = QLocale::system(), QObject* parent = nullptr);
    ~TestWebhookRunner() override;

    // Starts on the next turn of the event loop. print receives the outcome, or printError
    // why nothing could be tried; done then gets kSent, kFailed or kSettingsUnreadable.
    void Start(std::function<void(const QString& text)> print,
               std::function<void(const QString& text)> printError, std::function<void(int)> done);

    // Time limit, reply bound and trusted authorities; for tests.
    void SetSenderOptions(WebhookSenderOptions options) { m_senderOptions = std::move(options); }

    // The body of the test message, as the watchdog window sends it too.
    static QString TestBody(const Clock& clock, const QLocale& locale);

private:
    void LoadSettings();
    void Send();
    void Finish(const QString& text, int exitCode);

    // WebhookStatusView: the success; a failure comes as the debug window's entry.
    void ShowWebhookSent(WebhookEvent event, const QString& target) override;
    void ShowWebhookFailed(WebhookEvent, const QString&) override {}
    // DebugWindowView: the failure entry, as the debug window would show it.
    void AppendText(const QString& text, bool scrollToEnd) override;
    void ClearText() override {}

    QString m_iniPath;
    const Clock& m_clock;
    QLocale m_locale;
    WebhookSenderOptions m_senderOptions;
    SettingsModel m_settings;
    std::unique_ptr<CredentialStore> m_credentials;  // null: the file's key only
    QString m_port;
    DebugWindowSink m_debugWindow{static_cast<DebugWindowView&>(*this)};
    std::unique_ptr<WebhookNotifier> m_notifier;
    QString m_sentTo;
    QString m_entries;
    TestRunnerOutput::Printers m_printers;
};
