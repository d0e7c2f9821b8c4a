/*
 * Decides where the settings file and the default output file live. The settings file sits beside
 * the executable unless a file is named. ForProgram keeps that place when the file already exists
 * there or the folder accepts a new file. Otherwise it moves both files into per-user folders,
 * creates those folders and records a notice saying so.
 */
#include "settings/SettingsLocation.h"

#include "settings/SettingsPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

bool SameFile(const QString& one, const QString& other) {
    // Paths are made absolute and cleaned before they are compared, so "a/../x.ini" matches
    // "x.ini"; links are not resolved.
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

// Tried rather than judged from permissions: access lists, read-only mounts and immutable
// folders all refuse the same way.
bool FolderTakesNewFile(const QString& folder) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".tallycord-probe-XXXXXX")));
    // The probe file is created only to see whether opening succeeds, and it is removed when probe
    // goes out of scope.
    return probe.open();
}

}  // namespace

UserSettingsFolders UserSettingsFolders::ForThisUser() {
#ifdef Q_OS_WIN
    QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    // When APPDATA is unset, the usual roaming folder under the home folder is assumed.
    if (roaming.isEmpty()) {
        roaming = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    }
    return {roaming + QStringLiteral("/Tallycord"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                QStringLiteral("/Tallycord")};
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/tallycord");
    // On other systems the settings and the data share one folder.
    return {folder, folder};
#endif
}

SettingsLocation::SettingsLocation(const QString& executablePath)
    : SettingsLocation(executablePath, QString()) {}

// m_besideExecutable is also true when a named file is the same file as the one beside the
// executable.
SettingsLocation::SettingsLocation(const QString& executablePath, const QString& settingsFile)
    : m_iniPath(settingsFile.isEmpty() ? SettingsFilePath(executablePath) : settingsFile),
      m_defaultDataFile(::DefaultDataFile(m_iniPath)),
      m_besideExecutable(SameFile(m_iniPath, SettingsFilePath(executablePath))),
      m_namedSettingsFile(settingsFile) {}

SettingsLocation::SettingsLocation(const QString& executablePath, const QString& settingsFile,
                                   bool besideUsable, const UserSettingsFolders& user)
    : SettingsLocation(executablePath, settingsFile) {
    // A named file, or a usable folder beside the executable, keeps the location the two-argument
    // constructor chose.
    if (!settingsFile.isEmpty() || besideUsable) {
        return;
    }
    const QString beside = m_iniPath;
    // Only the folder changes: the file keeps the name it would have had beside the executable.
    m_iniPath = QDir(user.settings).filePath(QFileInfo(beside).fileName());
    m_defaultDataFile =
        QDir::toNativeSeparators(QDir(user.data).filePath(QStringLiteral("data.txt")));
    m_besideExecutable = false;
    m_notice = QStringLiteral(
                   "%1 cannot be written to, so the settings are kept in %2 and the "
                   "output file is %3 unless another is chosen.")
                   .arg(QDir::toNativeSeparators(QFileInfo(beside).absolutePath()),
                        QDir::toNativeSeparators(m_iniPath), m_defaultDataFile);
}

SettingsLocation SettingsLocation::ForProgram(const QString& executablePath,
                                              const QString& settingsFile) {
    const QString beside = SettingsFilePath(executablePath);
    // A named file is not probed, and an existing file beside the executable is kept even if its
    // folder would refuse a new one.
    const bool besideUsable = !settingsFile.isEmpty() || QFileInfo::exists(beside) ||
                              FolderTakesNewFile(QFileInfo(beside).absolutePath());
    if (besideUsable) {
        return SettingsLocation(executablePath, settingsFile);
    }
    const UserSettingsFolders user = UserSettingsFolders::ForThisUser();
    QDir().mkpath(user.settings);
    QDir().mkpath(user.data);
    return SettingsLocation(executablePath, settingsFile, false, user);
}
