#pragma once

#include "settings/SettingsModel.h"

#include <QString>

class CredentialStore;

// Reads the alert settings of a settings file as the program does at its start, for the test
// runners that check them without any window. The port's own keys play no part.
class AlertSettingsFile {
public:
    // Fills settings from the file; credentials, when given, starts its load. Returns why the
    // file cannot be used (it does not exist: it would read as the defaults), or empty. Throws
    // EIniFileReadError when the file is there but cannot be read.
    static QString Load(const QString& iniPath, SettingsModel& settings,
                        CredentialStore* credentials);
    // The serial port the file names, for the text of a test message.
    static QString PortName(const QString& iniPath);
};
