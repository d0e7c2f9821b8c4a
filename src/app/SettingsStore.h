#pragma once

#include "app/EditableMainWindowOptions.h"
#include "app/IniFile.h"
#include "app/PortSettingsStorage.h"
#include "app/SettingsModel.h"

#include <QString>
#include <optional>

class CredentialStore;

// Reads every setting from the settings file while the main window is created and writes them
// back while it closes: the port's keys first (through the port), then the main window's
// options, then the watchdog and mail settings. The mail password goes to the credential store;
// the file's "Password" key is only read, to move an old password into the store, and is
// always written empty.
class SettingsStore {
public:
    // credentials may be null: the password then lives in memory for the run only.
    SettingsStore(QString iniPath, QString defaultDataFile, SettingsModel& model,
                  EditableMainWindowOptions& options, PortSettingsStorage& port,
                  CredentialStore* credentials);

    // Binds the settings file and reads it; each option takes its value as soon as it is
    // read. Starts the credential store's load. Never fails.
    void Load();

    // Writes every setting, flushes and releases the file. Does nothing when the file is not
    // bound. A key that cannot be written raises EIniFileException and ends the save there;
    // the file stays bound so that a later save tries again.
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

    QString m_iniPath;
    QString m_defaultDataFile;
    SettingsModel& m_model;
    EditableMainWindowOptions& m_options;
    PortSettingsStorage& m_port;
    CredentialStore* m_credentials;
    std::optional<IniFile> m_iniFile;
};
