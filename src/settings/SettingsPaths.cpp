#include "settings/SettingsPaths.h"

#include <QDir>

namespace {

// Both separators count, so a Windows path handed over with backslashes splits the same way.
qsizetype FileNameStart(const QString& path) {
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
}

}  // namespace

QString SettingsFilePath(const QString& executablePath) {
    const qsizetype nameStart = FileNameStart(executablePath);
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const QString stem = dot >= nameStart ? executablePath.left(dot) : executablePath;
    return stem + QStringLiteral(".ini");
}

QString DefaultDataFile(const QString& settingsFile) {
    const QString folder = settingsFile.left(FileNameStart(settingsFile));
    return QDir::toNativeSeparators(folder + QStringLiteral("data.txt"));
}
