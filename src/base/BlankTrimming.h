#pragma once

#include <QChar>
#include <QStringView>

// Blanks are spaces and tabs only: settings files and mail addresses keep every other
// character, line breaks included, where QString::trimmed would drop it.
inline bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// The text without blanks at either end.
inline QStringView TrimmedBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}
