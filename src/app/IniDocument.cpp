/*
 * Holds a settings file as lines, each keeping its own line break, so that ToBytes gives back the
 * same bytes apart from the lines that were changed or added. Find walks the lines once to get the
 * first section of the given name, the first matching key inside it, and the position after that
 * section's last non-blank line; Value and SetValue are built on it. Insert and AppendSection add
 * lines ending in CR LF, first giving a break to a preceding last line that has none.
 */
#include "app/IniDocument.h"

namespace {

const QByteArray kLineBreak = QByteArrayLiteral("\r\n");
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

QByteArray TrimmedBlanks(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool SameName(const QByteArray& raw, const QString& name) {
    // Only spaces and tabs are trimmed from the file's side, while the name is trimmed of all
    // whitespace by QString::trimmed.
    return QString::fromUtf8(TrimmedBlanks(raw)).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

// "[Name]" opens a section; anything after the closing bracket is ignored.
std::optional<QByteArray> SectionName(const QByteArray& text) {
    const QByteArray trimmed = TrimmedBlanks(text);
    if (!trimmed.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0) {
        return std::nullopt;
    }
    // "[Main] ; note" gives "Main", "[]" gives an empty name, and "[Main" with no closing bracket
    // is not a section header.
    return trimmed.mid(1, close - 1);
}

// The position of the "=" of a "Key=Value" line, or -1 for comments and other lines.
qsizetype EntrySeparator(const QByteArray& text) {
    const QByteArray trimmed = TrimmedBlanks(text);
    // The returned position indexes the untrimmed text, so callers can take text.left(separator)
    // directly; a "[" line without "]" is neither a section nor an entry.
    if (trimmed.isEmpty() || trimmed.front() == ';' || trimmed.front() == '[') {
        return -1;
    }
    return text.indexOf('=');
}

}  // namespace

IniDocument::IniDocument(const QByteArray& content) {
    // A byte order mark stays in the file but takes no part in the first line's meaning.
    m_hasBom = content.startsWith(kUtf8Bom);
    qsizetype start = m_hasBom ? kUtf8Bom.size() : 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        if (newline < 0) {
            // A last line without a break gets an empty ending; content that ends in "\n" adds no
            // empty line after it.
            m_lines.push_back({content.mid(start), QByteArray()});
            break;
        }
        // "a=1\r\n" is stored as text "a=1" with ending "\r\n"; a lone "\n" is kept as "\n".
        const bool crlf = newline > start && content[newline - 1] == '\r';
        const qsizetype textEnd = crlf ? newline - 1 : newline;
        m_lines.push_back({content.mid(start, textEnd - start), crlf ? kLineBreak : "\n"});
        start = newline + 1;
    }
}

IniDocument::Found IniDocument::Find(const QString& section, const QString& key) const {
    Found found;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const QByteArray& text = m_lines[i].text;
        if (const std::optional<QByteArray> name = SectionName(text)) {
            // Any header after the matched one ends the search, so entries of a later section with
            // the same name are never seen.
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
        if (!TrimmedBlanks(text).isEmpty()) {
            // For "[A]", "x=1", "", "[B]" this gives insertAt 2, so a new entry goes after x=1 and
            // before the blank line.
            found.insertAt = i + 1;
        }
        const qsizetype separator = EntrySeparator(text);
        if (separator >= 0 && !found.entry && SameName(text.left(separator), key)) {
            found.entry = i;
        }
    }
    return found;
}

std::optional<QByteArray> IniDocument::Value(const QString& section, const QString& key) const {
    const Found found = Find(section, key);
    if (!found.entry) {
        return std::nullopt;
    }
    const QByteArray& text = m_lines[*found.entry].text;
    // The value is returned raw: blanks and quotes are left for the caller.
    return text.mid(EntrySeparator(text) + 1);
}

void IniDocument::SetValue(const QString& section, const QString& key, const QByteArray& value) {
    const Found found = Find(section, key);
    if (found.entry) {
        Line& line = m_lines[*found.entry];
        // The key keeps its spelling and case from the file, but blanks around the "=" are
        // dropped.
        const QByteArray name = TrimmedBlanks(line.text.left(EntrySeparator(line.text)));
        line.text = name + '=' + value;
        // The value may now be followed by added lines, so an unterminated last line gets a break.
        if (line.ending.isEmpty()) {
            line.ending = kLineBreak;
        }
        return;
    }
    const QByteArray entry = key.toUtf8() + '=' + value;
    if (found.section) {
        Insert(found.insertAt, entry);
        return;
    }
    AppendSection(section, entry);
}

void IniDocument::Insert(size_t at, const QByteArray& text) {
    // Without this, text inserted after an unterminated last line would join it into a single
    // line.
    if (at > 0 && m_lines[at - 1].ending.isEmpty()) {
        m_lines[at - 1].ending = kLineBreak;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), Line{text, kLineBreak});
}

void IniDocument::AppendSection(const QString& section, const QByteArray& entry) {
    // The blank separator is added only when the file does not already end with a blank line.
    if (!m_lines.empty() && !TrimmedBlanks(m_lines.back().text).isEmpty()) {
        Insert(m_lines.size(), QByteArray());  // a blank line between sections
    }
    Insert(m_lines.size(), '[' + section.toUtf8() + ']');
    Insert(m_lines.size(), entry);
}

QByteArray IniDocument::ToBytes() const {
    QByteArray bytes = m_hasBom ? kUtf8Bom : QByteArray();
    for (const Line& line : m_lines) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}
