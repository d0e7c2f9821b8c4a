/*
 * Reads a settings file into an IniDocument on first use and serves every later read and write
 * from that copy. Values come back trimmed, with one pair of matching quotes removed, and cut to
 * the limit of the file's encoding. UpdateFile writes the copy back in the encoding it was read
 * in, only when a write changed it, and then drops the copy, so the next access reads the file
 * again. A file that could not be read refuses writes, so it is never replaced by a copy built
 * from nothing.
 */
#include "settings/IniFile.h"

#include "base/BlankTrimming.h"
#include "base/StrToInt.h"
#include "base/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <utility>

namespace {

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

QString Unquoted(const QString& value) {
    // Only a matching pair is removed: 'a' gives a, while "a' and a lone " stay as they are.
    if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

const IniFile::Copy& IniFile::Current() const {
    if (!m_copy) {
        m_copy.emplace(ReadCopy());
    }
    return *m_copy;
}

IniFile::Copy IniFile::ReadCopy() const {
    const auto unreadable = [](const QString& reason) {
        return Copy{IniDocument(QString()), IniFileEncoding::Form::Utf8, false, false, reason};
    };
    QFile file(m_path);
    if (!file.exists()) {
        // A missing file counts as readable and empty, so its first write starts from an empty
        // document in UTF-8.
        return Copy{IniDocument(QString()), IniFileEncoding::Form::Utf8, true};
    }
    // A pipe that nobody writes would hold the open for ever, and a device gives no settings.
    if (const QFileInfo info(m_path); !info.isFile() && !info.isDir()) {
        return unreadable(QStringLiteral("not a regular file (a pipe, socket or device)"));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(QFileInfo(m_path).isDir() ? qt_error_string(EISDIR) : file.errorString());
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return unreadable(file.errorString());
    }
    IniFileEncoding::Decoded decoded = IniFileEncoding::Decode(content);
    return Copy{IniDocument(decoded.text), decoded.form, true};
}

void IniFile::CheckReadable() const {
    const Copy& copy = Current();
    if (!copy.readable) {
        throw EIniFileReadError(FullPath(), copy.readError);
    }
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const Copy& copy = Current();
    const std::optional<QString> raw = copy.document.Value(section, key);
    if (!raw) {
        return def;
    }
    return IniFileEncoding::CutToValueLimit(Unquoted(TrimmedBlanks(*raw).toString()), copy.form);
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    // The empty default makes a missing key and a non-number alike fall back to def: "abc" or ""
    // give def, while " 7 " gives 7.
    return TryStrToInt(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // Any non-zero number is true; text such as "yes" is no number and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return Current().document.Value(section, key).has_value();
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Loads the copy; the result is reached through m_copy, because the write has to change it.
    Current();
    if (!m_copy->readable) {
        ThrowWriteError(m_copy->readError);
    }
    m_copy->document.SetValue(section, key, value);
    m_copy->changed = true;
}

void IniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::UpdateFile() {
    // The copy leaves m_copy before writing, so after a failed write too the next access reads the
    // file from disk.
    const std::optional<Copy> copy = std::exchange(m_copy, std::nullopt);
    if (!copy || !copy->changed) {
        return;
    }
    const QString reason =
        WriteWholeFile(m_path, IniFileEncoding::Encode(copy->document.ToText(), copy->form));
    if (!reason.isEmpty()) {
        ThrowWriteError(reason);
    }
}

void IniFile::ThrowWriteError(const QString& reason) const {
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FullPath()), reason);
}

QString IniFile::FullPath() const {
    return QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
}
