#pragma once

#include "settings/SettingsModel.h"

#include <QString>

// A secret of the settings model that the system's credential store keeps instead of the
// settings file (see CredentialStore): which value it is, its entry in the store, the file
// that may stand in for it, and how the user is told about it.
struct StoredSecret {
    // The entry's name in the store; a settings file other than the one beside the executable
    // adds its path (see CredentialStore::EntryFor). Never changed once released: a changed
    // name would lose every stored value.
    QString entryName;
    // The model's value that the store keeps.
    QString SettingsModel::*value = nullptr;
    // Where a file holding the value takes its place (see PasswordFile): the model's
    // configured path, and the credential's name in $CREDENTIALS_DIRECTORY.
    QString SettingsModel::*file = nullptr;
    QString credentialName;
    // The value's name in what the user is told, such as "mail password".
    QString description;
    // Whether an empty value makes something fail, and what fails then; null when an empty
    // value is fine.
    bool (*needed)(const SettingsModel& model) = nullptr;
    QString failsWithout;

    // The password of the mail server's login: entry "MailPassword", credential
    // "smtp-password".
    static const StoredSecret& MailPassword();
    // The webhook's bearer token: entry "WebhookToken", credential "webhook-token".
    static const StoredSecret& WebhookToken();
    // The password of the MQTT broker's login: entry "MqttPassword", credential
    // "mqtt-password". It has no key in the settings file: only the store or a file keeps it.
    static const StoredSecret& MqttPassword();
};
