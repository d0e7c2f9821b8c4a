#pragma once

#include "base/Clock.h"
#include "publishing/MqttOptions.h"
#include "settings/SettingsModel.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class MqttLink;

// The MQTT settings' test: connects to the broker, publishes one message (QoS 1, not retained)
// to <Topic>/test, waits for the broker's acknowledgement and disconnects, whether or not MQTT
// is enabled. The outcome is one line: where the message went, or why it did not (the broker's
// refusal, the TLS failure, no answer within the time limit); never the password.
class MqttTestPublish : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultTimeLimitMs = 15000;

    // iniPath is the settings file's path, for the default topic and client id.
    MqttTestPublish(const SettingsModel& settings, QString iniPath, const Clock& clock,
                    QObject* parent = nullptr);
    ~MqttTestPublish() override;

    void SetOptions(MqttOptions options) { m_options = std::move(options); }
    void SetTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }

    // Starts and returns; done runs once, from the event loop. A second Start while one runs
    // is ignored.
    void Start(std::function<void(bool published, const QString& text)> done);
    bool IsRunning() const { return bool(m_done); }

private:
    void Finish(bool published, const QString& text);
    void FinishLater(const QString& text);

    const SettingsModel& m_settings;
    QString m_iniPath;
    const Clock& m_clock;
    MqttOptions m_options;
    int m_timeLimitMs = kDefaultTimeLimitMs;
    std::unique_ptr<MqttLink> m_link;
    QTimer m_timeLimit;
    QString m_address;
    QString m_target;
    int m_mid = 0;
    std::function<void(bool, const QString&)> m_done;
};
