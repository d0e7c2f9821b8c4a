/*
 * Defines the three secrets the credential stores know. Each is a function-local static, built on
 * the first call and returned by reference, so every caller sees the same object with the same
 * member pointers. The initializers follow StoredSecret's field order: entry name, model value,
 * file path, credential name, description, needed check and failure text.
 */
#include "settings/StoredSecret.h"

const StoredSecret& StoredSecret::MailPassword() {
    static const StoredSecret secret{QStringLiteral("MailPassword"),
                                     &SettingsModel::MailPassword,
                                     &SettingsModel::MailPasswordFile,
                                     QStringLiteral("smtp-password"),
                                     QStringLiteral("mail password"),
                                     [](const SettingsModel& model) { return model.MailLogin; },
                                     QStringLiteral("emails that need the login will fail")};
    return secret;
}

const StoredSecret& StoredSecret::WebhookToken() {
    static const StoredSecret secret{QStringLiteral("WebhookToken"),
                                     &SettingsModel::WebhookToken,
                                     &SettingsModel::WebhookTokenFile,
                                     QStringLiteral("webhook-token"),
                                     QStringLiteral("webhook token"),
                                     nullptr,
                                     QString()};
    return secret;
}

const StoredSecret& StoredSecret::MqttPassword() {
    static const StoredSecret secret{
        QStringLiteral("MqttPassword"),
        &SettingsModel::MqttPassword,
        &SettingsModel::MqttPasswordFile,
        QStringLiteral("mqtt-password"),
        QStringLiteral("MQTT password"),
        [](const SettingsModel& model) {
            // A password is needed only with MQTT on and a username set; an enabled broker with an
            // empty username needs none.
            return model.MqttEnabled && !model.MqttUsername.isEmpty();
        },
        QStringLiteral("a broker that wants the login will refuse it")};
    return secret;
}
