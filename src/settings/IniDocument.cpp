/*
 * Splits a settings file into lines, keeps each line with its own line break, and edits those
 * lines in place. Find walks the lines once to locate the first section of a name, the key's first
 * entry in it, and the slot after the section's last non-blank line; Value and SetValue both start
 * from it. Insert gives an unterminated line before it the file's break, so ToText, which joins
 * each line's text and ending, returns the input unchanged when nothing was set.
 */
#include "settings/IniDocument.h"

#include "base/BlankTrimming.h"

namespace {

bool SameName(QStringView raw, const QString& name) {
    // Both sides are trimmed and compared without case, so " mail " matches "Mail".
    return TrimmedBlanks(raw).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

// "[Name]" opens a section; anything after the closing bracket is ignored.
std::optional<QStringView> SectionName(QStringView text) {
    // For example, "  [Mail] ; old" yields "Mail", while "[Mail" opens no section and reads as a
    // plain line.
    const QStringView trimmed = TrimmedBlanks(text);
    if (!trimmed.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0) {
        return std::nullopt;
    }
    return trimmed.mid(1, close - 1);
}

// The position of the "=" of a "Key=Value" line, or -1 for comments and other lines.
qsizetype EntrySeparator(QStringView text) {
    const QStringView trimmed = TrimmedBlanks(text);
    if (trimmed.isEmpty() || trimmed.front() == u';' || trimmed.front() == u'[') {
        return -1;
    }
    // The "=" is searched in the untrimmed text, so left(separator) is the key as written; a line
    // without "=" also gives -1.
    return text.indexOf(u'=');
}

}  // namespace

IniDocument::IniDocument(const QString& content) {
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = start;
        while (end < content.size() && content[end] != u'\r' && content[end] != u'\n') {
            ++end;
        }
        qsizetype next = end;
        if (next < content.size()) {
            // A CR directly followed by LF ends one line, not two: "a\r\nb\r" gives ("a", CR LF)
            // and ("b", CR).
            next +=
                content[next] == u'\r' && next + 1 < content.size() && content[next + 1] == u'\n'
                    ? 2
                    : 1;
        }
        m_lines.push_back({content.mid(start, end - start), content.mid(end, next - end)});
        start = next;
    }
    m_lineBreak = m_lines.empty() || m_lines.front().ending.isEmpty() ? QStringLiteral("\r\n")
                                                                      : m_lines.front().ending;
}

IniDocument::Found IniDocument::Find(const QString& section, const QString& key) const {
    Found found;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const QString& text = m_lines[i].text;
        if (const std::optional<QStringView> name = SectionName(text)) {
            if (found.section) {
                break;  // the first section of that name is the one that counts
            }
            if (SameName(*name, section)) {
                found.section = i;
                found.insertAt = i + 1;
            }
            continue;
        }
        if (!found.section) {
            continue;
        }
        // Comment lines count as non-blank, so a new entry goes after them, and trailing blank
        // lines stay between it and the next section.
        if (!TrimmedBlanks(text).isEmpty()) {
            found.insertAt = i + 1;
        }
        const qsizetype separator = EntrySeparator(text);
        if (separator >= 0 && !found.entry && SameName(QStringView(text).left(separator), key)) {
            found.entry = i;
        }
    }
    return found;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    const Found found = Find(section, key);
    if (!found.entry) {
        return std::nullopt;
    }
    const QString& text = m_lines[*found.entry].text;
    return text.mid(EntrySeparator(text) + 1);
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    const Found found = Find(section, key);
    if (found.entry) {
        Line& line = m_lines[*found.entry];
        const QStringView name =
            TrimmedBlanks(QStringView(line.text).left(EntrySeparator(line.text)));
        // The key keeps its written spelling and case, without its surrounding blanks; everything
        // after the old "=" is replaced.
        line.text = name.toString() + u'=' + value;
        if (line.ending.isEmpty()) {
            line.ending = m_lineBreak;
        }
        return;
    }
    const QString entry = key + u'=' + value;
    if (found.section) {
        Insert(found.insertAt, entry);
        return;
    }
    AppendSection(section, entry);
}

void IniDocument::Insert(size_t at, const QString& text) {
    // Without this, the new line would run on from the unterminated line before it.
    if (at > 0 && m_lines[at - 1].ending.isEmpty()) {
        m_lines[at - 1].ending = m_lineBreak;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), Line{text, m_lineBreak});
}

void IniDocument::AppendSection(const QString& section, const QString& entry) {
    if (!m_lines.empty() && !TrimmedBlanks(m_lines.back().text).isEmpty()) {
        Insert(m_lines.size(), QString());  // a blank line between sections
    }
    Insert(m_lines.size(), u'[' + section + u']');
    Insert(m_lines.size(), entry);
}

QString IniDocument::ToText() const {
    QString text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += line.ending;
    }
    return text;
}
