#include "recording/DataFilePattern.h"

#include "base/FormatDateTime.h"
#include "recording/SameText.h"

#include <QDateTime>

namespace {

using Format = DataFilePattern::Format;

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// Nothing but specifiers, separators and closed quoted text, and at least one specifier that
// reads the clock: a word that merely shares letters with the specifiers ("{project}") or a
// plain number is a name.
bool IsDateTimeFormat(QStringView text) {
    bool readsClock = false;
    for (qsizetype pos = 0; pos < text.size();) {
        const QChar c = text[pos];
        if (IsQuote(c)) {
            const qsizetype close = text.indexOf(c, pos + 1);
            if (close < 0) {
                return false;
            }
            pos = close + 1;
        } else if (const qsizetype length = DateTimeSpecifierLength(text, pos); length > 0) {
            readsClock = readsClock || c.isLetter();
            pos += length;
        } else if (c.isLetterOrNumber()) {
            return false;
        } else {
            ++pos;
        }
    }
    return readsClock;
}

// The formats of a path, in order. A pair of braces with another "{" inside is no format, but
// the innermost pair may be.
QList<Format> FormatsOf(const QString& path) {
    QList<Format> formats;
    for (qsizetype from = 0;;) {
        const qsizetype first = path.indexOf(u'{', from);
        const qsizetype close = first < 0 ? -1 : path.indexOf(u'}', first + 1);
        if (close < 0) {
            return formats;
        }
        const qsizetype open = path.lastIndexOf(u'{', close);
        if (IsDateTimeFormat(QStringView(path).mid(open + 1, close - open - 1))) {
            formats.append({open, close});
        }
        from = close + 1;
    }
}

QStringView Inside(const QString& path, Format format) {
    return QStringView(path).mid(format.open + 1, format.close - format.open - 1);
}

// Whether any format might ask for milliseconds ("z"); a quoted z only costs caching.
bool MayUseMilliseconds(const QString& path, const QList<Format>& formats) {
    for (const Format format : formats) {
        if (Inside(path, format).contains(u'z', Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Characters that split a path on some system or that Windows refuses in a name.
void MakeFileNamePart(QString& text) {
    for (QChar& c : text) {
        if (QStringView(u"/\\:*?\"<>|").contains(c)) {
            c = u'-';
        }
    }
}

int64_t FloorDiv(int64_t value, int64_t unit) {
    return value >= 0 ? value / unit : -((-value + unit - 1) / unit);
}

}  // namespace

DataFilePattern::DataFilePattern(QLocale locale) : m_locale(std::move(locale)) {}

bool DataFilePattern::IsPattern(const QString& path) {
    return !FormatsOf(path).isEmpty();
}

bool DataFilePattern::Expands(const QString& path) {
    Remember(path);
    return !m_formats.isEmpty();
}

QString DataFilePattern::PathFor(const QString& path, int64_t msecsSinceEpoch) {
    Remember(path);
    if (m_formats.isEmpty()) {
        return m_expanded;
    }
    const int64_t slot = FloorDiv(msecsSinceEpoch, m_unit);
    if (slot != m_validFor) {
        m_validFor = slot;
        m_expanded = Expand(path, msecsSinceEpoch);
    }
    return m_expanded;
}

void DataFilePattern::Remember(const QString& path) {
    if (SameText(path, m_path)) {
        return;
    }
    m_path = path;
    m_formats = FormatsOf(path);
    m_unit = MayUseMilliseconds(path, m_formats) ? 1 : 1000;
    m_validFor = kNever;
    m_expanded = path;
}

QString DataFilePattern::Expand(const QString& path, int64_t msecsSinceEpoch) const {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    QString out;
    qsizetype copied = 0;
    for (const Format format : m_formats) {
        out += QStringView(path).mid(copied, format.open - copied);
        QString part = FormatDateTime(Inside(path, format), when, m_locale);
        MakeFileNamePart(part);
        out += part;
        copied = format.close + 1;
    }
    out += QStringView(path).mid(copied);
    return out;
}
