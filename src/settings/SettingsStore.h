#pragma once

#include "settings/EditableMainWindowOptions.h"
#include "settings/IniFile.h"
#include "settings/PortSettingsStorage.h"
#include "settings/SettingsModel.h"

#include <QString>
#include <optional>

class CredentialStore;

// Reads every setting from the settings file while the main window is created and writes them
// back while it closes: the port's keys first (through the port), then the main window's
// options, then the watchdog and mail settings, and the file is written once per save. The mail
// password goes to the credential store; the file's "Password" key is read to move an old
// password into the store, and written empty once the store keeps the password. Where no store
// keeps it, the key is left as it was, so that what the file held is not lost.
class SettingsStore {
public:
    // credentials may be null: no store then keeps the password.
    SettingsStore(QString iniPath, QString defaultDataFile, SettingsModel& model,
                  EditableMainWindowOptions& options, PortSettingsStorage& port,
                  CredentialStore* credentials);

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
    // From the next Load on; null keeps the password in memory only.
    void SetCredentialStore(CredentialStore* credentials) { m_credentials = credentials; }
    const QString& FileName() const { return m_iniPath; }

private:
    void LoadMainWindowOptions();
    void LoadMailSettings();
    void SaveMainWindowOptions(const QString& storedDateTimeFormat);
    void SaveMailSettings();
    void SavePasswordKey();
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
    CredentialStore* m_credentials;
    std::optional<IniFile> m_iniFile;
};
