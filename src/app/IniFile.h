#pragma once

#include "app/Exception.h"

#include <QString>
#include <cstdint>

// A write to the settings file failed: "Unable to write to <full path>".
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// An INI settings file with the profile-file rules the program relies on: CR LF lines, section
// and key names matched without regard to case, values trimmed and stripped of one pair of
// enclosing quotes and cut to 2047 bytes on read, defaults for whatever is missing, and writes
// that change one entry in place and keep every other line as it was. Text is UTF-8 on disk.
// Binding the object to a path touches no file.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& FileName() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Each write rewrites the file atomically; a failure raises EIniFileException.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Makes every written entry reach the disk.
    void UpdateFile();

private:
    [[noreturn]] void ThrowWriteError() const;

    QString m_path;
};
