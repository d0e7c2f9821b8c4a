/*
 * Runs the MQTT test in two steps. Start keeps the printers and queues LoadSettings for the next
 * turn of the event loop. LoadSettings reads the file and then calls Publish, which starts one
 * MqttTestPublish whose outcome finishes the run with kSent or kFailed.
 */
#include "app/TestMqttRunner.h"

#include "alerts/AlertSettingsFile.h"
#include "publishing/MqttTestPublish.h"
#include "settings/CredentialStore.h"

TestMqttRunner::TestMqttRunner(const SettingsLocation& location, const Clock& clock,
                               TestRunnerOutput::Secret password, QObject* parent)
    : QObject(parent), m_iniPath(location.IniPath()), m_clock(clock) {
    // Only this choice creates a store; otherwise m_credentials stays null and LoadSettings passes
    // null.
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
    // A refusal finishes at once with its own text and exit code, and Publish is never reached.
    if (const auto refusal = AlertSettingsFile::LoadThen(m_iniPath, m_settings, m_credentials.get(),
                                                         this, [this] { Publish(); })) {
        TestRunnerOutput::Finish(m_printers, refusal->text, refusal->exitCode);
    }
}

void TestMqttRunner::Publish() {
    // Held as a member so that the publish lives on until its callback reports.
    m_test = std::make_unique<MqttTestPublish>(m_settings, m_iniPath, m_clock);
    m_test->SetOptions(m_options);
    m_test->Start([this](bool published, const QString& text) {
        TestRunnerOutput::Finish(m_printers, text, published ? kSent : kFailed);
    });
}
