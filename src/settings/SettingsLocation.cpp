#include "settings/SettingsLocation.h"

#include "settings/SettingsPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool SameFile(const QString& one, const QString& other) {
    const auto clean = [](const QString& path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    return clean(one).compare(clean(other), kCase) == 0;
}

}  // namespace

SettingsLocation::SettingsLocation(const QString& executablePath)
    : SettingsLocation(executablePath, QString()) {}

SettingsLocation::SettingsLocation(const QString& executablePath, const QString& settingsFile)
    : m_iniPath(settingsFile.isEmpty() ? SettingsFilePath(executablePath) : settingsFile),
      m_defaultDataFile(::DefaultDataFile(m_iniPath)),
      m_besideExecutable(SameFile(m_iniPath, SettingsFilePath(executablePath))),
      m_namedSettingsFile(settingsFile) {}
