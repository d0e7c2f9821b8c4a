#include "app/TestMqttRunner.h"

#include "alerts/AlertSettingsFile.h"
#include "publishing/MqttTestPublish.h"

TestMqttRunner::TestMqttRunner(const SettingsLocation& location, const Clock& clock,
                               QObject* parent)
    : QObject(parent), m_iniPath(location.IniPath()), m_clock(clock) {}

TestMqttRunner::~TestMqttRunner() = default;

void TestMqttRunner::Start(std::function<void(const QString&)> print,
                           std::function<void(const QString&)> printError,
                           std::function<void(int)> done) {
    m_printers = {std::move(print), std::move(printError), std::move(done)};
    QMetaObject::invokeMethod(this, &TestMqttRunner::Publish, Qt::QueuedConnection);
}

void TestMqttRunner::Publish() {
    if (const auto refusal = AlertSettingsFile::Load(m_iniPath, m_settings, nullptr)) {
        TestRunnerOutput::Finish(m_printers, refusal->text, refusal->exitCode);
        return;
    }
    m_test = std::make_unique<MqttTestPublish>(m_settings, m_iniPath, m_clock);
    m_test->SetOptions(m_options);
    m_test->Start([this](bool published, const QString& text) {
        TestRunnerOutput::Finish(m_printers, text, published ? kSent : kFailed);
    });
}
