#pragma once

#include "alerts/TestRunnerOutput.h"
#include "base/Clock.h"
#include "publishing/MqttOptions.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class CredentialStore;
class MqttTestPublish;

// Publishes the MQTT test message with the [MQTT] settings of a settings file, without any
// window, whether or not MQTT is enabled there: how an installation checks its broker, login
// and topic. It reads the file as the program does at start (the password from the credential
// store when one is asked for, or from a password file), connects, publishes one message to
// <Topic>/test, and reports one line of outcome: where the message went, or why it did not.
class TestMqttRunner : public QObject {
    Q_OBJECT

public:
    static constexpr int kSent = TestRunnerOutput::kSent;
    static constexpr int kFailed = TestRunnerOutput::kFailed;
    static constexpr int kSettingsUnreadable = TestRunnerOutput::kSettingsUnreadable;

    TestMqttRunner(const SettingsLocation& location, const Clock& clock,
                   TestRunnerOutput::Secret password, QObject* parent = nullptr);
    ~TestMqttRunner() override;

    // Starts on the next turn of the event loop. print receives the outcome, or printError
    // why nothing could be tried; done then gets kSent, kFailed or kSettingsUnreadable.
    void Start(std::function<void(const QString& text)> print,
               std::function<void(const QString& text)> printError, std::function<void(int)> done);

    // Trusted authorities and keep-alive of the test's link; for tests.
    void SetOptions(MqttOptions options) { m_options = std::move(options); }

private:
    void LoadSettings();
    void Publish();

    QString m_iniPath;
    const Clock& m_clock;
    MqttOptions m_options;
    SettingsModel m_settings;
    std::unique_ptr<CredentialStore> m_credentials;  // null: a password file or none
    std::unique_ptr<MqttTestPublish> m_test;
    TestRunnerOutput::Printers m_printers;
};
