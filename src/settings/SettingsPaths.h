#pragma once

#include <QString>

// The settings file: the executable's path with its extension (the file name from its last
// dot on) replaced by ".ini", or ".ini" appended when the file name has no dot.
QString SettingsFilePath(const QString& executablePath);

// The output file's default: "data.txt" in the settings file's folder.
QString DefaultDataFile(const QString& settingsFile);
