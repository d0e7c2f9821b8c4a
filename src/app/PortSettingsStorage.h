#pragma once

#include <QString>

// The serial port stores its own line settings in the settings file, through a file object of
// its own that it creates for the call and releases (flushed) at its end. Neither call reports
// a failure: a failed load keeps the port's settings, a failed save leaves its keys missing or
// old.
class PortSettingsStorage {
public:
    virtual ~PortSettingsStorage() = default;
    virtual void LoadPortSettings(const QString& iniPath) = 0;
    virtual void SavePortSettings(const QString& iniPath) = 0;
};
