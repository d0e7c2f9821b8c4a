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
    if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

const IniFile::Copy& IniFile::Current() const {
    if (m_copy) {
        return *m_copy;
    }
    QFile file(m_path);
    if (!file.exists()) {
        m_copy.emplace(Copy{IniDocument(QString()), IniFileEncoding::Form::Utf8, true});
        return *m_copy;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_copy.emplace(Copy{IniDocument(QString()), IniFileEncoding::Form::Utf8, false});
        m_copy->readError =
            QFileInfo(m_path).isDir() ? qt_error_string(EISDIR) : file.errorString();
        return *m_copy;
    }
    IniFileEncoding::Decoded decoded = IniFileEncoding::Decode(file.readAll());
    m_copy.emplace(Copy{IniDocument(decoded.text), decoded.form, true});
    return *m_copy;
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
    return TryStrToInt(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
    return Current().document.Value(section, key).has_value();
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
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
    const QString fullPath = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fullPath), reason);
}
