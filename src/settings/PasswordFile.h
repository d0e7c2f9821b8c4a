#pragma once

#include <QString>

// The mail password kept in a file of its own, for machines without a credential store (a
// service, a small board): the [Mail] key PasswordFile, or the credential "smtp-password" that
// systemd hands over in $CREDENTIALS_DIRECTORY. The file is read at every send, so a changed
// password or a mended permission counts from the next email.
class PasswordFile {
public:
    struct Reading {
        QString Password;  // the file's first line; never logged
        QString Problem;   // why the file is not used; empty when Password holds it
    };

    // The file to use: configured when it is set, otherwise "smtp-password" in
    // credentialsDirectory when that file exists; empty when there is none.
    static QString Locate(const QString& configured, const QString& credentialsDirectory);
    // The same for another secret kept the same way: credentialName in credentialsDirectory.
    static QString Locate(const QString& configured, const QString& credentialsDirectory,
                          const QString& credentialName);

    // The first line of the file without its line break. A file that others may read or write
    // is refused (see PasswordFileAccess): a password there is no secret.
    static Reading Read(const QString& path);
};
