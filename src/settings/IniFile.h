#pragma once

#include "base/Exception.h"
#include "settings/IniDocument.h"
#include "settings/IniFileEncoding.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

// A write to the settings file failed: "Unable to write to <full path>", with the system's
// reason beside it for a log; the message alone is what the user is shown.
class EIniFileException : public Exception {
public:
    EIniFileException(const QString& message, QString reason)
        : Exception(message), m_reason(std::move(reason)) {}

    const QString& Reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};

// The settings file exists but cannot be read: no permission, a folder, an I/O error. Nothing
// may then run on the defaults, nor write the file over with them.
class EIniFileReadError : public Exception {
public:
    EIniFileReadError(const QString& fullPath, const QString& reason)
        : Exception(QStringLiteral("Cannot read the settings file %1: %2").arg(fullPath, reason)) {}
};

// An INI settings file with the profile-file rules the program relies on: CR LF lines, section
// and key names matched without regard to case, values trimmed and stripped of one pair of
// enclosing quotes and cut to 2047 bytes on read, defaults for whatever is missing, and writes
// that change one entry in place and keep every other line as it was. The file keeps the
// encoding it was found in (see IniFileEncoding); a new file is UTF-8.
//
// Binding the object to a path touches no file. The file is read at the first access and the
// reads and writes that follow work on that copy; UpdateFile writes the copy back, whole and at
// once, and lets go of it, so that the next access reads the file again.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& FileName() const { return m_path; }

    // Reads the file unless it has been read. A file that exists but cannot be read raises
    // EIniFileReadError; a missing one reads as empty, as every read does.
    void CheckReadable() const;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // A file that exists but cannot be read raises EIniFileException: writing it back would
    // put a file holding only the new entries in its place.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    void WriteBool(const QString& section, const QString& key, bool value);

    // Writes what was written since the file was read, if anything, so that it reaches the
    // disk; the file is never left torn. A failure raises EIniFileException and drops the
    // changes.
    void UpdateFile();

private:
    struct Copy {
        IniDocument document;
        IniFileEncoding::Form form;
        bool readable;
        bool changed = false;
        QString readError = QString();  // why an unreadable file could not be read
    };

    const Copy& Current() const;
    Copy ReadCopy() const;
    [[noreturn]] void ThrowWriteError(const QString& reason) const;
    QString FullPath() const;

    QString m_path;
    mutable std::optional<Copy> m_copy;
};
