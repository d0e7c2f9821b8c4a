/*
 * Runs the headless test email. Start stores the printers and queues LoadSettings, which loads the
 * settings file and then calls Send. Send builds an EmailNotifier that reports to this object: its
 * status calls are ignored, and its failure entries reach m_entries through m_debugWindow. Finish
 * passes the outcome and exit code to TestRunnerOutput.
 */
#include "alerts/TestEmailRunner.h"

#include "alerts/AlertSettingsFile.h"
#include "alerts/TestRunnerOutput.h"
#include "base/Exception.h"
#include "base/FormatDateTime.h"
#include "settings/CredentialStore.h"

TestEmailRunner::TestEmailRunner(const SettingsLocation& location, const Clock& clock,
                                 Password password, QLocale locale, QObject* parent)
    : QObject(parent), m_iniPath(location.IniPath()), m_clock(clock), m_locale(std::move(locale)) {
    // In the other mode m_credentials stays null, so LoadThen gets no store and the password comes
    // from the settings file alone.
    if (password == Password::FromCredentialStore) {
        m_credentials =
            std::make_unique<CredentialStore>(m_settings, StoredSecret::MailPassword(), location);
    }
}

TestEmailRunner::~TestEmailRunner() = default;

void TestEmailRunner::Start(std::function<void(const QString&)> print,
                            std::function<void(const QString&)> printError,
                            std::function<void(int)> done) {
    m_printers = {std::move(print), std::move(printError), std::move(done)};
    // Queued, so loading starts only on a later turn of the event loop, after Start has returned.
    QMetaObject::invokeMethod(this, &TestEmailRunner::LoadSettings, Qt::QueuedConnection);
}

void TestEmailRunner::LoadSettings() {
    // A missing file would read as the defaults, with no server at all.
    if (const auto refusal = AlertSettingsFile::LoadThen(m_iniPath, m_settings, m_credentials.get(),
                                                         this, [this] { Send(); })) {
        // A refusal is reported with its own text and exit code.
        Finish(refusal->text, refusal->exitCode);
    }
}

void TestEmailRunner::Send() {
    EmailStatusView& status = *this;
    m_notifier =
        std::make_unique<EmailNotifier>(m_settings, status, m_debugWindow, m_clock, m_locale);
    m_notifier->SetClientOptions(m_clientOptions);
    const QString body =
        FormatDateTime(u"DDD DD MMM YYYY - HH:mm:ss", m_clock.LocalNow(), m_locale) +
        QStringLiteral("\n\rTest email from Tallycord.");
    try {
        m_notifier->PostEmail(body, [this] {
            if (m_settings.EmailSent) {
                // A connection dropped after the server took the message is said as well.
                const QString entries = Entries();
                const QString sent = QStringLiteral("Test email sent.");
                // With no entries the output is just "Test email sent."; when a notice was logged,
                // such as a socket failure while writing QUIT, that entry comes first, then a line
                // break and the sentence.
                Finish(entries.isEmpty() ? sent : entries + u'\n' + sent, kSent);
            } else {
                Finish(Entries(), kFailed);
            }
        });
    } catch (const std::exception& error) {
        // PostEmail throws before anything is sent, for example on a non-numeric port; the
        // exception's message becomes the output with kFailed.
        Finish(ExceptionMessage(error), kFailed);
    }
}

void TestEmailRunner::Finish(const QString& text, int exitCode) {
    TestRunnerOutput::Finish(m_printers, text, exitCode);
}

void TestEmailRunner::AppendText(const QString& text, bool) {
    m_entries += text;
}

QString TestEmailRunner::Entries() {
    // Flushed first, so entries the sink may still hold reach AppendText before m_entries is read.
    m_debugWindow.Flush();
    return m_entries;
}
