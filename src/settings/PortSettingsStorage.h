#pragma once

#include <QString>

class IniFile;

// The serial port keeps its own line settings in the settings file. It loads them through a
// file object of its own, and saves them into the settings file object of the caller, which
// writes the file once with every setting. Neither call reports a failure: a failed load
// keeps the port's settings, a failed save leaves its keys missing or old.
class PortSettingsStorage {
public:
    virtual ~PortSettingsStorage() = default;
    virtual void LoadPortSettings(const QString& iniPath) = 0;
    virtual void SavePortSettings(IniFile& ini) = 0;
};
