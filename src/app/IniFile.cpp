#include "app/IniFile.h"

#include "app/IniDocument.h"
#include "app/StrToInt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Profile readers hand back at most this many bytes of a value.
constexpr qsizetype kMaxValueBytes = 2047;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray TrimBlanks(QByteArray text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

QByteArray Unquoted(QByteArray value) {
    if (value.size() >= 2 && IsQuote(value.front()) && value.front() == value.back()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

// Cuts to the byte limit without leaving half of a UTF-8 sequence at the end.
QByteArray CutToLimit(QByteArray value) {
    if (value.size() <= kMaxValueBytes) {
        return value;
    }
    qsizetype end = kMaxValueBytes;
    const auto isContinuation = [&](qsizetype i) {
        return (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
    };
    while (end > 0 && isContinuation(end)) {
        --end;
    }
    value.truncate(end);
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return def;
    }
    const IniDocument document(file.readAll());
    const std::optional<QByteArray> raw = document.Value(section, key);
    if (!raw) {
        return def;
    }
    return QString::fromUtf8(CutToLimit(Unquoted(TrimBlanks(*raw))));
}

int32_t IniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    return TryStrToInt(ReadString(section, key, QString())).value_or(def);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QByteArray content;
    QFile current(m_path);
    if (current.exists()) {
        // A file that exists but cannot be read must not be replaced by one holding only
        // the new entry.
        if (!current.open(QIODevice::ReadOnly)) {
            ThrowWriteError();
        }
        content = current.readAll();
        current.close();
    }
    IniDocument document(content);
    document.SetValue(section, key, value.toUtf8());
    const QByteArray bytes = document.ToBytes();

    // The explicit flush matters: commit() alone does not notice a failure of the final
    // buffered write (a full disk) and would put the torn file in place of the old one.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit()) {
        ThrowWriteError();
    }
}

void IniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::UpdateFile() {
    // Nothing is held back: every write has already been committed, its data synced to the
    // disk before the new file took the old one's place.
}

void IniFile::ThrowWriteError() const {
    const QString fullPath = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fullPath));
}
