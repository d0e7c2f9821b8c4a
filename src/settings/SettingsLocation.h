#pragma once

#include <QString>

// Where the settings live and where the output file goes when the settings name none. The
// settings file is the one beside the executable unless the command line names another; the
// default output file is beside the settings file, so that an installed program whose settings
// are in the user's folder does not write into the folder of its executable, which the user
// cannot write to.
class SettingsLocation {
public:
    // The settings file beside the executable.
    SettingsLocation(const QString& executablePath);  // NOLINT: a path is a location
    // settingsFile, when not empty, replaces the file beside the executable.
    SettingsLocation(const QString& executablePath, const QString& settingsFile);

    const QString& IniPath() const { return m_iniPath; }
    // True when the settings file is the one beside the executable, however it was named.
    bool IsBesideExecutable() const { return m_besideExecutable; }
    const QString& DefaultDataFile() const { return m_defaultDataFile; }
    // The settings file the command line named; empty when the one beside the executable is used.
    const QString& NamedSettingsFile() const { return m_namedSettingsFile; }

private:
    QString m_iniPath;
    QString m_defaultDataFile;
    bool m_besideExecutable;
    QString m_namedSettingsFile;
};
