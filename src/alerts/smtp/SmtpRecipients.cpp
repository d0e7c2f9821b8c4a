#include "alerts/smtp/SmtpRecipients.h"

#include "base/BlankTrimming.h"
#include "base/Exception.h"

#include <QStringList>

namespace {

// Cuts the text into entries at commas and semicolons outside quotes and comments; a colon
// there starts the entry afresh, since what precedes it is a group name.
QStringList SplitEntries(QStringView text) {
    QStringList entries;
    QString current;
    bool inQuotes = false;
    int commentDepth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            current += c;
            current += text[++i];
            continue;
        }
        if (commentDepth > 0) {
            commentDepth += (c == u'(') ? 1 : (c == u')') ? -1 : 0;
        } else if (inQuotes) {
            inQuotes = c != u'"';
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u'(') {
            commentDepth = 1;
        } else if (c == u',' || c == u';') {
            entries << current;
            current.clear();
            continue;
        } else if (c == u':') {
            current.clear();
            continue;
        }
        current += c;
    }
    entries << current;
    return entries;
}

// The entry without its parenthesised comments; quoted text and escaped characters stay.
QString WithoutComments(QStringView entry) {
    QString result;
    bool inQuotes = false;
    int commentDepth = 0;
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const QChar c = entry[i];
        const bool escaped = c == u'\\' && i + 1 < entry.size();
        if (commentDepth > 0) {
            if (escaped) {
                ++i;
            } else {
                commentDepth += (c == u'(') ? 1 : (c == u')') ? -1 : 0;
            }
            continue;
        }
        if (!inQuotes && c == u'(') {
            commentDepth = 1;
            result += u' ';  // a comment separates the words around it
            continue;
        }
        if (c == u'"') {
            inQuotes = !inQuotes;
        }
        result += c;
        if (escaped) {
            result += entry[++i];
        }
    }
    return result;
}

// Index of the first occurrence of ch outside double quotes at or after from, or -1.
qsizetype IndexOutsideQuotes(QStringView text, QChar ch, qsizetype from = 0) {
    bool inQuotes = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == ch) {
            return i;
        }
    }
    return -1;
}

// A display name: blanks trimmed, enclosing double quotes removed, backslash pairs resolved.
QString DisplayName(QStringView raw) {
    QString name = TrimmedBlanks(raw).toString();
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') {
        name = name.sliced(1, name.size() - 2);
    }
    QString result;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'\\' && i + 1 < name.size()) {
            ++i;
        }
        result += name[i];
    }
    return result;
}

SmtpAddress AngleBracketEntry(QStringView entry, qsizetype open) {
    const qsizetype close = entry.indexOf(u'>', open + 1);
    const qsizetype end = close < 0 ? entry.size() : close;
    if (close >= 0 && IndexOutsideQuotes(entry, u'@', close + 1) >= 0) {
        throw Exception(QStringLiteral("@ Outside address"));
    }
    return {entry.sliced(open + 1, end - open - 1).toString(), DisplayName(entry.first(open))};
}

// Start of each blank-separated word, quotes keeping their blanks inside the word.
QList<qsizetype> WordStarts(QStringView entry) {
    QList<qsizetype> starts;
    bool inQuotes = false;
    bool inWord = false;
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const QChar c = entry[i];
        if (!inQuotes && IsBlank(c)) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            starts << i;
            inWord = true;
        }
        if (c == u'\\') {
            ++i;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
        }
    }
    return starts;
}

SmtpAddress WordEntry(QStringView entry) {
    const QList<qsizetype> starts = WordStarts(entry);
    for (qsizetype w = 0; w < starts.size(); ++w) {
        const qsizetype end = (w + 1 < starts.size()) ? starts[w + 1] : entry.size();
        const QString word = TrimmedBlanks(entry.sliced(starts[w], end - starts[w])).toString();
        if (IndexOutsideQuotes(word, u'@') >= 0) {
            return {word, DisplayName(entry.first(starts[w]))};
        }
    }
    // No word holds an "@": the entry as a whole is the address, whatever it says.
    return {TrimmedBlanks(entry).toString(), QString()};
}

}  // namespace

QList<SmtpAddress> ParseRecipients(QStringView text) {
    QList<SmtpAddress> recipients;
    for (const QString& rawEntry : SplitEntries(text)) {
        const QString entry = TrimmedBlanks(WithoutComments(rawEntry)).toString();
        if (entry.isEmpty() || entry == u"<>") {
            continue;
        }
        const qsizetype open = IndexOutsideQuotes(entry, u'<');
        recipients << (open >= 0 ? AngleBracketEntry(entry, open) : WordEntry(entry));
    }
    return recipients;
}
