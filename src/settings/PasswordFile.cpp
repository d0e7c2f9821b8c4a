/*
 * Finds and reads the file holding a password. Locate chooses a path. Read opens it, has the open
 * handle checked for who else may reach it, and takes its first line.
 */
#include "settings/PasswordFile.h"

#include "settings/PasswordFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString PasswordFile::Locate(const QString& configured, const QString& credentialsDirectory) {
    return Locate(configured, credentialsDirectory, QStringLiteral("smtp-password"));
}

QString PasswordFile::Locate(const QString& configured, const QString& credentialsDirectory,
                             const QString& credentialName) {
    // A configured path is returned without checking that it exists; Read then reports the
    // problem.
    if (!configured.isEmpty()) {
        return configured;
    }
    if (credentialsDirectory.isEmpty()) {
        return {};
    }
    const QString credential = QDir(credentialsDirectory).filePath(credentialName);
    return QFileInfo::exists(credential) ? credential : QString();
}

PasswordFile::Reading PasswordFile::Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{},
                QStringLiteral("The password file %1 cannot be read: %2.")
                    .arg(path, file.errorString())};
    }
    if (QString problem = PasswordFileAccess::Problem(file.handle(), path); !problem.isEmpty()) {
        return {{}, problem};
    }
    QByteArray line = file.readLine();
    // Trailing CR and LF bytes are removed in any mix, so a line ending in CR LF gives only the
    // password.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    // An empty first line is refused even when later lines hold text.
    if (line.isEmpty()) {
        return {{}, QStringLiteral("The password file %1 holds no password.").arg(path)};
    }
    return {QString::fromUtf8(line), {}};
}
