#include "settings/SettingsLocation.h"

#include "settings/SettingsPaths.h"

SettingsLocation::SettingsLocation(const QString& executablePath)
    : SettingsLocation(executablePath, QString()) {}

SettingsLocation::SettingsLocation(const QString& executablePath, const QString& settingsFile)
    : m_iniPath(settingsFile.isEmpty() ? SettingsFilePath(executablePath) : settingsFile),
      m_defaultDataFile(::DefaultDataFile(executablePath)),
      m_namedSettingsFile(settingsFile) {}
