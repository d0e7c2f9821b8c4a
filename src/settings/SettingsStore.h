#pragma once

#include "settings/EditableMainWindowOptions.h"
#include "settings/IniFile.h"
#include "settings/PortSettingsStorage.h"
#include "settings/SettingsModel.h"

#include <QList>
#include <QString>
#include <optional>

class CredentialStore;

// Reads every setting from the settings file while the main window is created and writes them
// back while it closes: the port's keys first (through the port), then the main window's
// options, then the watchdog, mail and webhook settings, and the file is written once per save.
// The secrets (the mail password, the webhook token) go to their credential stores; the file's
// key of each ([Mail] Password, [Webhook] Token) is read to move an old value into the store,
// and written empty once the store keeps the value. Where no store keeps it, the key is left as
// it was, so that what the file held is not lost; a value typed then is kept in memory only.
class SettingsStore {
public:
    // credentials: a store for each secret that one keeps (see StoredSecret); a secret without
    // one is read from the settings file's key alone.
    SettingsStore(QString iniPath, QString defaultDataFile, SettingsModel& model,
                  EditableMainWindowOptions& options, PortSettingsStorage& port,
                  QList<CredentialStore*> credentials);

    // Binds the settings file and reads it; each option takes its value as soon as it is
    // read. Starts the credential store's load. A missing file gives every default; a file
    // that exists but cannot be read raises EIniFileReadError before any option changes, and
    // stays unbound, so that no save writes it.
    void Load();

    // Writes every setting into the file at once and releases it. Does nothing when the file
    // is not bound. A file that cannot be written raises EIniFileException and stays as it
    // was; the file stays bound so that a later save tries again.
    void Save();

    bool IsBound() const { return m_iniFile.has_value(); }
    // From the next Load on; an empty list leaves every secret to the settings file's keys.
    void SetCredentialStores(QList<CredentialStore*> credentials) {
        m_credentials = std::move(credentials);
    }
    const QString& FileName() const { return m_iniPath; }

private:
    void LoadMainWindowOptions();
    void LoadMailSettings();
    void SaveMainWindowOptions(const QString& storedDateTimeFormat);
    void SaveMailSettings();
    // The secret's key: read into the store, or into the model where no store keeps it.
    void LoadSecret(const QString& section, const QString& key, QString SettingsModel::*value);
    // A key the file of every user has, or only the file of a user who set it.
    enum class KeyPresence { Always, WhereSet };
    void SaveSecretKey(const QString& section, const QString& key, QString SettingsModel::*value,
                       KeyPresence presence);
    CredentialStore* StoreOf(QString SettingsModel::*value) const;
    void LoadWebhookSettings();
    void SaveWebhookSettings();
    void LoadMqttSettings();
    void SaveMqttSettings();
    void WriteUnlessDefault(const QString& section, const QString& key, const QString& value,
                            const QString& def);
    QString FromSettingsFolder(const QString& path) const;

    QString m_iniPath;
    QString m_defaultDataFile;
    SettingsModel& m_model;
    EditableMainWindowOptions& m_options;
    PortSettingsStorage& m_port;
    QList<CredentialStore*> m_credentials;
    std::optional<IniFile> m_iniFile;
};
