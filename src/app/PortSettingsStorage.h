#pragma once

#include <QString>

class PortSettingsStorage { public: virtual ~PortSettingsStorage() = default;
  virtual void LoadPortSettings(const QString& iniPath) = 0; virtual void SavePortSettings(const QString& iniPath) = 0; };
