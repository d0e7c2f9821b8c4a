#include "alerts/TestEmailRunner.h"

#include "base/Exception.h"
#include "base/FormatDateTime.h"
#include "settings/CredentialStore.h"
#include "settings/IniFile.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/PortSettingsStorage.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>

namespace {

// The port's own keys play no part in a test email.
class NoPortSettings final : public PortSettingsStorage {
public:
    void LoadPortSettings(const QString&) override {}
    void SavePortSettings(IniFile&) override {}
};

}  // namespace

TestEmailRunner::TestEmailRunner(const SettingsLocation& location, const Clock& clock,
                                 Password password, QLocale locale, QObject* parent)
    : QObject(parent), m_iniPath(location.IniPath()), m_clock(clock), m_locale(std::move(locale)) {
    if (password == Password::FromCredentialStore) {
        m_credentials = std::make_unique<CredentialStore>(m_settings, location);
    }
}

TestEmailRunner::~TestEmailRunner() = default;

void TestEmailRunner::Start(std::function<void(const QString&)> print,
                            std::function<void(const QString&)> printError,
                            std::function<void(int)> done) {
    m_print = std::move(print);
    m_printError = std::move(printError);
    m_done = std::move(done);
    QMetaObject::invokeMethod(this, &TestEmailRunner::LoadSettings, Qt::QueuedConnection);
}

void TestEmailRunner::LoadSettings() {
    // A missing file would read as the defaults, with no server at all.
    if (!QFileInfo::exists(m_iniPath)) {
        Finish(QStringLiteral("Settings file not found: ") + m_iniPath, kFailed);
        return;
    }
    MainWindowOptionValues options;
    NoPortSettings port;
    SettingsStore store(m_iniPath, QString(), m_settings, options, port, m_credentials.get());
    try {
        store.Load();
    } catch (const EIniFileReadError& error) {
        Finish(error.Message(), kSettingsUnreadable);
        return;
    }
    if (m_credentials && m_credentials->IsLoading()) {
        connect(m_credentials.get(), &CredentialStore::loadFinished, this, &TestEmailRunner::Send,
                Qt::SingleShotConnection);
        return;
    }
    Send();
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
                Finish(entries.isEmpty() ? sent : entries + u'\n' + sent, kSent);
            } else {
                Finish(Entries(), kFailed);
            }
        });
    } catch (const std::exception& error) {
        Finish(ExceptionMessage(error), kFailed);
    }
}

void TestEmailRunner::Finish(const QString& text, int exitCode) {
    QString printable = text;
    printable.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const auto& print = exitCode == kSettingsUnreadable ? m_printError : m_print;
    if (print) {
        print(printable);
    }
    if (m_done) {
        const auto done = std::move(m_done);
        done(exitCode);
    }
}

void TestEmailRunner::AppendText(const QString& text, bool) {
    m_entries += text;
}

QString TestEmailRunner::Entries() {
    m_debugWindow.Flush();
    return m_entries;
}
