#include "app/TestMqttRunner.h"

#include "alerts/AlertSettingsFile.h"
#include "publishing/MqttTestPublish.h"
#include "settings/CredentialStore.h"

TestMqttRunner::TestMqttRunner(const SettingsLocation& location, const Clock& clock,
                               TestRunnerOutput::Secret password, QObject* parent)
    : QObject(parent), m_iniPath(location.IniPath()), m_clock(clock) {
    if (password == TestRunnerOutput::Secret::FromCredentialStore) {
        m_credentials =
            std::make_unique<CredentialStore>(m_settings, StoredSecret::MqttPassword(), location);
    }
}

TestMqttRunner::~TestMqttRunner() = default;

void TestMqttRunner::Start(std::function<void(const QString&)> print,
                           std::function<void(const QString&)> printError,
                           std::function<void(int)> done) {
    m_printers = {std::move(print), std::move(printError), std::move(done)};
    QMetaObject::invokeMethod(this, &TestMqttRunner::LoadSettings, Qt::QueuedConnection);
}

void TestMqttRunner::LoadSettings() {
    QList<CredentialStore*> credentials;
    if (m_credentials) {
        credentials.append(m_credentials.get());
    }
    if (const auto refusal = AlertSettingsFile::Load(m_iniPath, m_settings, credentials)) {
        TestRunnerOutput::Finish(m_printers, refusal->text, refusal->exitCode);
        return;
    }
    if (m_credentials && m_credentials->IsLoading()) {
        connect(m_credentials.get(), &CredentialStore::loadFinished, this, &TestMqttRunner::Publish,
                Qt::SingleShotConnection);
        return;
    }
    Publish();
}

void TestMqttRunner::Publish() {
    m_test = std::make_unique<MqttTestPublish>(m_settings, m_iniPath, m_clock);
    m_test->SetOptions(m_options);
    m_test->Start([this](bool published, const QString& text) {
        TestRunnerOutput::Finish(m_printers, text, published ? kSent : kFailed);
    });
}
