#pragma once

#include "alerts/EmailNotifier.h"
#include "alerts/EmailStatusView.h"
#include "alerts/TestRunnerOutput.h"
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

// Sends the test email with the mail settings of a settings file, without any window: how a
// headless installation checks its mail settings. It reads the file as the program does at
// start (the password from the credential store when one is given), sends, and reports one
// line of outcome: that the email went out, or the entry the debug window would have shown.
class TestEmailRunner : public QObject, private EmailStatusView, private DebugWindowView {
    Q_OBJECT

public:
    static constexpr int kSent = TestRunnerOutput::kSent;
    static constexpr int kFailed = TestRunnerOutput::kFailed;
    static constexpr int kSettingsUnreadable = TestRunnerOutput::kSettingsUnreadable;

    // Where the password comes from.
    using Password = TestRunnerOutput::Secret;

    TestEmailRunner(const SettingsLocation& location, const Clock& clock, Password password,
                    QLocale locale = QLocale::system(), QObject* parent = nullptr);
    ~TestEmailRunner() override;

    // Starts on the next turn of the event loop. print receives the outcome, or printError
    // why nothing could be tried; done then gets kSent, kFailed or kSettingsUnreadable.
    void Start(std::function<void(const QString& text)> print,
               std::function<void(const QString& text)> printError, std::function<void(int)> done);

    // Limits and trusted authorities for the send; for tests.
    void SetClientOptions(SmtpClientOptions options) { m_clientOptions = std::move(options); }

private:
    void LoadSettings();
    void Send();
    void Finish(const QString& text, int exitCode);

    // EmailStatusView: the outcome comes with the end of the send.
    void ShowEmailStatus(const QString&) override {}
    void ShowEmailSent(const QString&) override {}
    void ShowEmailFailed(const QString&) override {}
    // DebugWindowView: the failure entry or notice, as the debug window would show it.
    void AppendText(const QString& text, bool scrollToEnd) override;
    void ClearText() override {}
    QString Entries();

    QString m_iniPath;
    const Clock& m_clock;
    QLocale m_locale;
    SmtpClientOptions m_clientOptions;
    SettingsModel m_settings;
    std::unique_ptr<CredentialStore> m_credentials;  // null: the file's key only
    DebugWindowSink m_debugWindow{static_cast<DebugWindowView&>(*this)};
    std::unique_ptr<EmailNotifier> m_notifier;
    QString m_entries;
    TestRunnerOutput::Printers m_printers;
};
