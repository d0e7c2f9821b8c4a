#pragma once

#include <QString>
#include <QStringList>

// The per-user entry that starts Tallycord when the user logs in: a desktop file in the XDG
// autostart folder ($XDG_CONFIG_HOME/autostart, ~/.config by default), or the value
// "Tallycord" of the user's Run key on Windows. The entry is the only record of the choice:
// whether Tallycord starts with the system is read from it, never kept in the settings file.
// Each system's half lives in a file of its own.
class AutostartEntry {
public:
    // program: the executable's absolute path. settingsFile: the absolute path of the settings
    // file named on the command line, which the entry names again; empty when there was none.
    AutostartEntry(QString program, QString settingsFile);

    bool Exists() const;
    // Both raise Exception, "Unable to write to <place>" with the system's reason where known.
    void Write() const;
    void Remove() const;

    // Where the entry is: the desktop file's path, or the registry key.
    QString Place() const;
    // The line that starts the program, in the entry's own syntax.
    QString Command() const;

private:
    // The program and its arguments, before the entry's quoting.
    QStringList Arguments() const;

    QString m_program;
    QString m_settingsFile;
};
