#pragma once

#include "base/Clock.h"
#include "publishing/MqttOptions.h"
#include "settings/SettingsModel.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MqttTestPublish;

// The [MQTT] settings as the MQTT dialog shows them. qos is -1 and payload empty when the
// settings hold a value the dialog offers no choice for.
struct MqttDialogValues {
    bool enabled = false;
    QString broker;
    int32_t port = 1883;
    bool tls = false;
    QString username;
    QString password;
    QString topic;
    QString clientId;
    int32_t qos = 1;
    QString payload;
    int32_t queueLimit = 100000;

    bool operator==(const MqttDialogValues&) const = default;
};

// What the MQTT dialog does, without the dialog: fills it from the settings, applies its values
// and tests them. A value the dialog cannot show as the settings hold it (a port out of range, a
// payload it does not offer) stays as it was unless the user changed that control, so that
// opening the dialog and pressing OK never rewrites a setting nobody touched.
class MqttSettingsEditor : public QObject {
    Q_OBJECT

public:
    // iniPath names the settings file, for the default topic and client id; applied runs when
    // Apply changed a setting, for the publisher to start over with them.
    MqttSettingsEditor(SettingsModel& settings, QString iniPath, const Clock& clock,
                       std::function<void()> applied, QObject* parent = nullptr);
    ~MqttSettingsEditor() override;

    // The values to show; Apply compares against the last of these.
    MqttDialogValues Shown();
    void Apply(const MqttDialogValues& values);

    // Connects with the values as they stand in the dialog (applied or not), publishes the test
    // message and hands its outcome to done, from the event loop. False, and nothing started,
    // while a test still runs.
    bool Test(const MqttDialogValues& values,
              std::function<void(bool published, const QString& text)> done);
    bool IsTesting() const;

    // Where the topic and client id go when left empty.
    QString DefaultTopic() const;
    QString DefaultClientId() const;
    // The file the password is read from instead of the password box; empty when none is.
    QString PasswordFile() const;

    // Trusted authorities and time limit of the test's link; for tests.
    void SetTestOptions(MqttOptions options, int timeLimitMs);

private:
    void ApplyTo(SettingsModel& settings, const MqttDialogValues& values) const;

    SettingsModel& m_settings;
    QString m_iniPath;
    const Clock& m_clock;
    std::function<void()> m_applied;
    std::optional<MqttDialogValues> m_shown;
    SettingsModel m_testSettings;  // what the running test connects with
    std::unique_ptr<MqttTestPublish> m_test;
    MqttOptions m_testOptions;
    std::optional<int> m_testTimeLimitMs;
};
