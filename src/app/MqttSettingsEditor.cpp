/*
 * Fills the MQTT dialog from the settings, writes back only what the user changed, and runs a test
 * publish with the dialog's values. Shown records the values it returned, and ApplyTo compares
 * each new value against that record. So a setting altered for display (a clamped port, an unknown
 * QoS or payload) stays as stored unless its control changed. Apply calls the applied callback
 * only when the MQTT keys differ afterwards. Test publishes from a member copy of the settings
 * that the running test reads.
 */
#include "app/MqttSettingsEditor.h"

#include "publishing/MqttEndpoint.h"
#include "publishing/MqttTestPublish.h"
#include "settings/PasswordFile.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

// The choices the dialog offers; anything else in the file shows as no choice.
int32_t ShownQoS(int32_t qos) {
    // Example: a stored QoS of 2 shows as -1, which ApplyTo reads as no choice and skips.
    return qos == 0 || qos == 1 ? qos : -1;
}

QString ShownPayload(const QString& payload) {
    for (const QString& known : {QStringLiteral("json"), QStringLiteral("raw")}) {
        // Example: a stored " JSON " shows as "json"; if left untouched, ApplyTo sees "json" equal
        // to the shown "json" and keeps " JSON ".
        if (payload.trimmed().compare(known, Qt::CaseInsensitive) == 0) {
            return known;
        }
    }
    return QString();
}

// The settings the dialog edits, for telling whether OK changed any.
auto MqttKeys(const SettingsModel& settings) {
    // A tuple compares key by key, so any one changed key makes Apply call the applied callback.
    return std::make_tuple(settings.MqttEnabled, settings.MqttBroker, settings.MqttPort,
                           settings.MqttTLS, settings.MqttUsername, settings.MqttPassword,
                           settings.MqttTopic, settings.MqttClientId, settings.MqttQoS,
                           settings.MqttPayload, settings.MqttQueueLimit);
}

// A value changed in the dialog replaces the setting; an unchanged one leaves it as it was.
template <typename T>
void TakeChanged(T& setting, const T& value, const T& shown) {
    if (value != shown) {
        setting = value;
    }
}

}  // namespace

MqttSettingsEditor::MqttSettingsEditor(SettingsModel& settings, QString iniPath, const Clock& clock,
                                       std::function<void()> applied, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_iniPath(std::move(iniPath)),
      m_clock(clock),
      m_applied(std::move(applied)) {}

MqttSettingsEditor::~MqttSettingsEditor() = default;

MqttDialogValues MqttSettingsEditor::Shown() {
    MqttDialogValues values;
    values.enabled = m_settings.MqttEnabled;
    values.broker = m_settings.MqttBroker;
    // Example: a stored port of 0 shows as 1; OK with 1 unchanged leaves the setting at 0.
    values.port = std::clamp<int32_t>(m_settings.MqttPort, 1, 65535);
    values.tls = m_settings.MqttTLS;
    values.username = m_settings.MqttUsername;
    values.password = m_settings.MqttPassword;
    values.topic = m_settings.MqttTopic;
    values.clientId = m_settings.MqttClientId;
    values.qos = ShownQoS(m_settings.MqttQoS);
    values.payload = ShownPayload(m_settings.MqttPayload);
    values.queueLimit =
        std::clamp<int32_t>(m_settings.MqttQueueLimit, 1, std::numeric_limits<int32_t>::max());
    // Kept as the baseline that ApplyTo compares against.
    m_shown = values;
    return values;
}

void MqttSettingsEditor::Apply(const MqttDialogValues& values) {
    const auto before = MqttKeys(m_settings);
    ApplyTo(m_settings, values);
    // The applied values become the new baseline, so a second Apply without Shown writes only
    // later changes.
    m_shown = values;
    if (m_applied && MqttKeys(m_settings) != before) {
        m_applied();
    }
}

void MqttSettingsEditor::ApplyTo(SettingsModel& settings, const MqttDialogValues& values) const {
    // Before any Shown the struct defaults are the baseline, so a value equal to its default (port
    // 1883, QoS 1) is not written.
    const MqttDialogValues shown = m_shown.value_or(MqttDialogValues{});
    TakeChanged(settings.MqttEnabled, values.enabled, shown.enabled);
    TakeChanged(settings.MqttBroker, values.broker, shown.broker);
    TakeChanged(settings.MqttPort, values.port, shown.port);
    TakeChanged(settings.MqttTLS, values.tls, shown.tls);
    TakeChanged(settings.MqttUsername, values.username, shown.username);
    TakeChanged(settings.MqttPassword, values.password, shown.password);
    TakeChanged(settings.MqttTopic, values.topic, shown.topic);
    TakeChanged(settings.MqttClientId, values.clientId, shown.clientId);
    // -1 means no choice was made, so the stored QoS stays whatever the shown value was.
    if (values.qos >= 0) {
        TakeChanged(settings.MqttQoS, values.qos, shown.qos);
    }
    // An empty payload is the dialog's "no choice", so the stored text is kept.
    if (!values.payload.isEmpty()) {
        TakeChanged(settings.MqttPayload, values.payload, shown.payload);
    }
    TakeChanged(settings.MqttQueueLimit, values.queueLimit, shown.queueLimit);
}

bool MqttSettingsEditor::Test(const MqttDialogValues& values,
                              std::function<void(bool, const QString&)> done) {
    if (IsTesting()) {
        return false;
    }
    m_test.reset();  // the last test's, which reads the settings below
    // The test applies the dialog's values to a copy, so the real settings stay unchanged until
    // Apply.
    m_testSettings = m_settings;
    ApplyTo(m_testSettings, values);
    m_test = std::make_unique<MqttTestPublish>(m_testSettings, m_iniPath, m_clock);
    m_test->SetOptions(m_testOptions);
    if (m_testTimeLimitMs) {
        m_test->SetTimeLimit(*m_testTimeLimitMs);
    }
    m_test->Start(std::move(done));
    return true;
}

bool MqttSettingsEditor::IsTesting() const {
    // False when no test was ever started or the last one has finished.
    return m_test && m_test->IsRunning();
}

QString MqttSettingsEditor::DefaultTopic() const {
    return MqttEndpoint::DefaultTopic(m_iniPath);
}

QString MqttSettingsEditor::DefaultClientId() const {
    return MqttEndpoint::DefaultClientId(m_iniPath);
}

QString MqttSettingsEditor::PasswordFile() const {
    return PasswordFile::Locate(m_settings.MqttPasswordFile,
                                qEnvironmentVariable("CREDENTIALS_DIRECTORY"),
                                QStringLiteral("mqtt-password"));
}

void MqttSettingsEditor::SetTestOptions(MqttOptions options, int timeLimitMs) {
    m_testOptions = std::move(options);
    m_testTimeLimitMs = timeLimitMs;
}
