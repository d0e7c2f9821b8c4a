/*
 * Derives the application's title from the executable's path, and adds the error box's full stop.
 */
#include "base/ApplicationTitle.h"

QString ApplicationTitle(const QString& executablePath) {
    // The later of '/' and '\' ends the folder; with neither, -1 + 1 takes the whole path.
    const qsizetype folderEnd =
        std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\'));
    QString name = executablePath.mid(folderEnd + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name;
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.') {
        return message + u'.';
    }
    return message;
}
