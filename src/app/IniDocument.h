#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The lines of one settings file as bytes. Lookups match section and key names without regard
// to case; a change touches one line, or adds lines, and leaves every other byte as it was.
class IniDocument {
public:
    explicit IniDocument(const QByteArray& content);

    // The raw text after the "=" of the first matching entry, or nothing.
    std::optional<QByteArray> Value(const QString& section, const QString& key) const;

    // Replaces the first matching entry's value, or adds "Key=Value" after the last entry of
    // the section, or adds the section with the entry at the end.
    void SetValue(const QString& section, const QString& key, const QByteArray& value);

    QByteArray ToBytes() const;

private:
    struct Line {
        QByteArray text;    // without its line break
        QByteArray ending;  // "\r\n", "\n", or empty for a last line without a break
    };

    struct Found {
        std::optional<size_t> section;  // index of the section's header line
        std::optional<size_t> entry;    // index of the entry's line
        size_t insertAt = 0;            // where a new entry of the section goes
    };

    Found Find(const QString& section, const QString& key) const;
    void Insert(size_t at, const QByteArray& text);
    void AppendSection(const QString& section, const QByteArray& entry);

    std::vector<Line> m_lines;
    bool m_hasBom = false;
};
