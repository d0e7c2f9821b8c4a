#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// Small file helpers shared by the tests.

// The whole file, or "<missing>" when it cannot be read, so a missing file never compares equal
// to an empty one.
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Every section and key of a settings file the program writes, in its order.
inline const QStringList kEverySettingsEntry = {
    "[ComPort]",      "Port",         "BaudRate",  "StopBits", "DataBits",  "Parity",
    "FlowControl",    "Debug",        "Raw",       "DataFile", "Start",     "End",
    "StartMinimized", "Minimize",     "Auto",      "Time",     "WriteFile", "OverWrite",
    "DateTimeFormat", "Separator",    "[Mail]",    "Packets",  "Seconds",   "Retry",
    "SendMail",       "Server",       "EmailPort", "Username", "Password",  "UseSSL",
    "Login",          "ShowPass",     "To",        "From",     "Subject",   "StartTLS",
    "Recovery",       "RemindMinutes"};

// Sections and keys of a settings file, in file order.
inline QStringList Entries(const QByteArray& content) {
    QStringList entries;
    for (const QByteArray& line : content.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            entries << QString::fromLatin1(trimmed);
        } else if (const qsizetype equals = trimmed.indexOf('='); equals > 0) {
            entries << QString::fromLatin1(trimmed.left(equals));
        }
    }
    return entries;
}
