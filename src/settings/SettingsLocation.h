#pragma once

#include <QString>

// Where the settings file and the default output file go when the folder beside the executable
// cannot take them: folders of the user's own.
struct UserSettingsFolders {
    QString settings;  // holds the settings file, named as the one beside the executable
    QString data;      // holds the default output file

    // This user's on this system: on Windows %APPDATA%\Tallycord for the settings and
    // Tallycord in the Documents folder for the output file; elsewhere both in
    // $XDG_CONFIG_HOME/tallycord (~/.config/tallycord), where the menu entry keeps them.
    static UserSettingsFolders ForThisUser();
};

// Where the settings live and where the output file goes when the settings name none. The
// settings file is the one beside the executable unless the command line names another; the
// default output file is beside the settings file, so that an installed program whose settings
// are in the user's folder does not write into the folder of its executable, which the user
// cannot write to.
class SettingsLocation {
public:
    // The settings file beside the executable.
    SettingsLocation(const QString& executablePath);  // NOLINT: a path is a location
    // settingsFile, when not empty, replaces the file beside the executable.
    SettingsLocation(const QString& executablePath, const QString& settingsFile);
    // As above, except that when no file is named and the settings file beside the executable
    // is neither there nor can be made (besideUsable false), the settings file and the default
    // output file go to the user's folders.
    SettingsLocation(const QString& executablePath, const QString& settingsFile, bool besideUsable,
                     const UserSettingsFolders& user);

    // For the program as started: the choice above, with the file beside the executable usable
    // when it is there or its folder takes a new file (not so for a program unpacked or
    // installed where its user may not write). The user's folders are made when they are
    // chosen.
    static SettingsLocation ForProgram(const QString& executablePath, const QString& settingsFile);

    const QString& IniPath() const { return m_iniPath; }
    // True when the settings file is the one beside the executable, however it was named.
    bool IsBesideExecutable() const { return m_besideExecutable; }
    const QString& DefaultDataFile() const { return m_defaultDataFile; }
    // The settings file the command line named; empty when the one beside the executable is used.
    const QString& NamedSettingsFile() const { return m_namedSettingsFile; }
    // When the user's folders were chosen, a notice saying where the files go and why, for the
    // debug window at start; empty otherwise.
    const QString& Notice() const { return m_notice; }

private:
    QString m_iniPath;
    QString m_defaultDataFile;
    bool m_besideExecutable;
    QString m_namedSettingsFile;
    QString m_notice;
};
