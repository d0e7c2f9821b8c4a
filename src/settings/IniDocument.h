#pragma once

#include <QString>
#include <optional>
#include <vector>

// The lines of one settings file as text. Lookups match section and key names without regard
// to case; a change touches one line, or adds lines, and leaves every other line as it was,
// line breaks included. Lines may end in CR LF, LF or CR alone.
class IniDocument {
public:
    explicit IniDocument(const QString& content);

    // The raw text after the "=" of the first matching entry, or nothing.
    std::optional<QString> Value(const QString& section, const QString& key) const;

    // Replaces the first matching entry's value, or adds "Key=Value" after the last entry of
    // the section, or adds the section with the entry at the end. Added lines end the way the
    // file's first line does, in CR LF when it has no line break yet.
    void SetValue(const QString& section, const QString& key, const QString& value);

    QString ToText() const;

private:
    struct Line {
        QString text;    // without its line break
        QString ending;  // "\r\n", "\n", "\r", or empty for a last line without a break
    };

    struct Found {
        std::optional<size_t> section;  // index of the section's header line
        std::optional<size_t> entry;    // index of the entry's line
        size_t insertAt = 0;            // where a new entry of the section goes
    };

    Found Find(const QString& section, const QString& key) const;
    void Insert(size_t at, const QString& text);
    void AppendSection(const QString& section, const QString& entry);

    std::vector<Line> m_lines;
    QString m_lineBreak;
};
