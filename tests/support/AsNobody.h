#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// Tests run as root, whom file permissions do not stop; a program started through setpriv as
// the user "nobody" meets them as a user does.

// The command that runs program with arguments as nobody: setpriv, then these arguments.
inline QStringList AsNobody(const QString& program, const QStringList& arguments) {
    return QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", program} + arguments;
}

// A folder that others may enter and list, as a user's folders are; a test's temporary folder
// is its owner's alone.
inline bool OpenToOthers(const QString& folder) {
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                             QFile::ExeGroup);
}

// Readable and writable by its owner only.
inline bool OwnerOnly(const QString& file) {
    return QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}
