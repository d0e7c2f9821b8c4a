/*
 * Expands the program's own date/time format language by walking the format once, left to right,
 * with an Expander that appends to an output string. Each step looks at the character under the
 * cursor: a run of one letter becomes one field, an am/pm marker or quoted text is consumed whole,
 * and anything else is copied. The locale supplies names, the time and date separators (taken from
 * its own short formats) and a long time format with its zone field removed. Helpers that only
 * look ahead never move the cursor. DateTimeSpecifierLength measures a specifier by the same rules
 * without expanding it.
 */
#include "base/FormatDateTime.h"

namespace {

QChar AsciiUpper(QChar c) {
    // Only a to z is folded; every other character, non-ASCII letters included, comes back
    // unchanged.
    return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - (u'a' - u'A')) : c;
}

bool IsAsciiLetter(QChar c) {
    const QChar up = AsciiUpper(c);
    return up >= u'A' && up <= u'Z';
}

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

QString ZeroPadded(int value, int width) {
    return QString::number(value).rightJustified(width, u'0');
}

// True when word stands at pos, ignoring case: "AM/PM" matches "am/pm", and a tail of text shorter
// than word does not match.
bool MatchesAt(QStringView text, qsizetype pos, QStringView word) {
    return text.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0 &&
           pos + word.size() <= text.size();
}

// The first separator character of one of the locale's own (Qt syntax) formats, such as the
// ":" of "h:mm AP" or the "." of "dd.MM.yy".
QChar SeparatorOf(const QString& qtFormat, QChar fallback) {
    // seenField skips any leading punctuation, so the result is the first character after a field
    // letter that is not a space, a letter or a quote: "h:mm AP" gives ':', and a format with no
    // such character gives fallback.
    bool seenField = false;
    for (const QChar c : qtFormat) {
        if (c.isLetter()) {
            seenField = true;
        } else if (seenField && !c.isSpace() && !IsQuote(c)) {
            return c;
        }
    }
    return fallback;
}

// The locale's long time format without its time-zone field: a time of day carries no zone,
// and Qt would print the machine's own zone whatever moment is formatted.
QString WithoutTimeZone(const QString& qtFormat) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < qtFormat.size(); ++i) {
        const QChar c = qtFormat[i];
        // A single quote switches literal text on and off, so a "t" inside quotes is kept.
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u't') {
            while (i + 1 < qtFormat.size() && qtFormat[i + 1] == u't') {
                ++i;
            }
            if (out.endsWith(u' ')) {
                out.chop(1);
            }
            continue;
        }
        out += c;
    }
    // trimmed removes the space left when the zone stood first, as in "t HH:mm".
    return out.trimmed();
}

// An hour specifier uses the 12-hour clock when an am/pm marker stands later in the text,
// outside quotes, before any other "a" or "h".
bool TwelveHourClockAhead(QStringView format, qsizetype from) {
    QChar openQuote;
    // The scan starts just past the hour run, and quoted text is skipped whole.
    for (qsizetype i = from; i < format.size(); ++i) {
        const QChar c = format[i];
        if (!openQuote.isNull()) {
            if (c == openQuote) {
                openQuote = QChar();
            }
            continue;
        }
        if (IsQuote(c)) {
            openQuote = c;
        } else if (AsciiUpper(c) == u'A') {
            // The first unquoted a decides: a marker means the 12-hour clock and any other a means
            // not; an h first means a later hour field owns whatever marker follows.
            return MatchesAt(format, i, u"am/pm") || MatchesAt(format, i, u"a/p") ||
                   MatchesAt(format, i, u"ampm");
        } else if (AsciiUpper(c) == u'H') {
            return false;
        }
    }
    return false;
}

// Holds the cursor m_pos and the growing output. Run calls Step until the cursor reaches the end,
// and every branch of Step moves the cursor forward by at least one character, so the loop ends.
class Expander {
public:
    Expander(QStringView format, const QDateTime& when, const QLocale& locale)
        : m_format(format),
          m_date(when.date()),
          m_time(when.time()),
          m_locale(locale),
          m_timeSeparator(SeparatorOf(locale.timeFormat(QLocale::ShortFormat), u':')),
          m_dateSeparator(SeparatorOf(locale.dateFormat(QLocale::ShortFormat), u'/')),
          m_longTimeFormat(WithoutTimeZone(locale.timeFormat(QLocale::LongFormat))) {}

    QString Run() {
        while (m_pos < m_format.size()) {
            Step();
        }
        return m_out;
    }

private:
    // Length of the run of the letter at m_pos (case ignored).
    int RunLength() const {
        const QChar letter = AsciiUpper(m_format[m_pos]);
        qsizetype end = m_pos;
        while (end < m_format.size() && AsciiUpper(m_format[end]) == letter) {
            ++end;
        }
        return static_cast<int>(end - m_pos);
    }

    // Length of the run of the letter at m_pos (case ignored); moves past it.
    int TakeRun() {
        const QChar letter = AsciiUpper(m_format[m_pos]);
        const qsizetype start = m_pos;
        while (m_pos < m_format.size() && AsciiUpper(m_format[m_pos]) == letter) {
            ++m_pos;
        }
        return static_cast<int>(m_pos - start);
    }

    void Step() {
        const QChar c = m_format[m_pos];
        QChar token = AsciiUpper(c);
        // Only letters update m_lastToken, so in "hh:mm" the colon leaves H as the last token and
        // the m run becomes minutes, while in "hh mmm" it stays a month name.
        if (IsAsciiLetter(c)) {
            // Only m and mm turn into minutes; mmm and mmmm stay month names.
            if (token == u'M' && m_lastToken == u'H' && RunLength() <= 2) {
                token = u'N';
            }
            // A minute run is stored as N, so in "hh:mm m" the last m follows N rather than H and
            // prints the month.
            m_lastToken = token;
        }
        switch (token.unicode()) {
            case u'Y':
                Year(TakeRun());
                break;
            case u'M':
                Month(TakeRun());
                break;
            case u'D':
                Day(TakeRun());
                break;
            case u'H':
                Hour(TakeRun());
                break;
            case u'N':
                // Widths are capped at two digits (three for z): at 5 minutes "n" gives 5 and "nn"
                // or "nnn" give 05; 7 ms with "zzz" gives 007.
                m_out += ZeroPadded(m_time.minute(), std::min(TakeRun(), 2));
                break;
            case u'S':
                m_out += ZeroPadded(m_time.second(), std::min(TakeRun(), 2));
                break;
            case u'Z':
                m_out += ZeroPadded(m_time.msec(), std::min(TakeRun(), 3));
                break;
            case u'T':
                TimeFormat(TakeRun());
                break;
            case u'C':
                Combined();
                break;
            case u'A':
                Marker();
                break;
            case u':':
                m_out += m_timeSeparator;
                ++m_pos;
                break;
            case u'/':
                m_out += m_dateSeparator;
                ++m_pos;
                break;
            case u'"':
            case u'\'':
                Quoted(c);
                break;
            default:
                m_out += c;
                ++m_pos;
                break;
        }
    }

    void Year(int count) {
        // One or two y give the last two digits (2024 gives 24, 2007 gives 07); three or more give
        // four digits.
        m_out += count <= 2 ? ZeroPadded(m_date.year() % 100, 2) : ZeroPadded(m_date.year(), 4);
    }

    void Month(int count) {
        switch (count) {
            case 1:
                m_out += QString::number(m_date.month());
                break;
            case 2:
                m_out += ZeroPadded(m_date.month(), 2);
                break;
            case 3:
                m_out += m_locale.monthName(m_date.month(), QLocale::ShortFormat);
                break;
            default:
                // Four or more m give the long month name.
                m_out += m_locale.monthName(m_date.month(), QLocale::LongFormat);
                break;
        }
    }

    void Day(int count) {
        switch (count) {
            case 1:
                m_out += QString::number(m_date.day());
                break;
            case 2:
                m_out += ZeroPadded(m_date.day(), 2);
                break;
            case 3:
                m_out += m_locale.dayName(m_date.dayOfWeek(), QLocale::ShortFormat);
                break;
            case 4:
                m_out += m_locale.dayName(m_date.dayOfWeek(), QLocale::LongFormat);
                break;
            case 5:
                m_out += m_locale.toString(m_date, QLocale::ShortFormat);
                break;
            // Six or more d give the long date.
            default:
                m_out += m_locale.toString(m_date, QLocale::LongFormat);
                break;
        }
    }

    void Hour(int count) {
        int hour = m_time.hour();
        // TakeRun ran as the argument, so m_pos is already past the h run and the look-ahead
        // starts after it. On the 12-hour clock 15 becomes 3 and 0 becomes 12; hh pads to two
        // digits, giving 03.
        if (TwelveHourClockAhead(m_format, m_pos)) {
            hour %= 12;
            if (hour == 0) {
                hour = 12;
            }
        }
        m_out += ZeroPadded(hour, std::min(count, 2));
    }

    void TimeFormat(int count) {
        // A single t gives the locale's short time; tt or longer gives the long time without its
        // zone.
        m_out += count == 1 ? m_locale.toString(m_time, QLocale::ShortFormat) : LongTime();
    }

    void Combined() {
        // Every c of the run is consumed, and any number of them gives the same output.
        TakeRun();
        m_out += m_locale.toString(m_date, QLocale::ShortFormat);
        // Milliseconds are not checked: 00:00:00.500 prints the date alone.
        if (m_time.hour() != 0 || m_time.minute() != 0 || m_time.second() != 0) {
            m_out += u' ';
            m_out += LongTime();
        }
    }

    QString LongTime() const { return m_locale.toString(m_time, m_longTimeFormat); }

    void Marker() {
        const bool afternoon = m_time.hour() >= 12;
        if (MatchesAt(m_format, m_pos, u"am/pm")) {
            // Copies one half of the marker as it is written, keeping its case: with "AM/PM" at
            // 15:00 the offset 3 picks "PM".
            m_out += m_format.mid(m_pos + (afternoon ? 3 : 0), 2);
            m_pos += 5;
        } else if (MatchesAt(m_format, m_pos, u"a/p")) {
            // The letter at offset 0 or 2 is copied, so "A/P" gives "P" in the afternoon.
            m_out += m_format.mid(m_pos + (afternoon ? 2 : 0), 1);
            m_pos += 3;
        } else if (MatchesAt(m_format, m_pos, u"ampm")) {
            m_out += afternoon ? m_locale.pmText() : m_locale.amText();
            m_pos += 4;
        } else {
            // An a that starts no marker is copied unchanged.
            m_out += m_format[m_pos];
            ++m_pos;
        }
    }

    void Quoted(QChar quote) {
        // An unclosed quote copies everything up to the end of the format ("'at" gives "at"). Two
        // quote characters in a row give nothing.
        const qsizetype close = m_format.indexOf(quote, m_pos + 1);
        const qsizetype end = close < 0 ? m_format.size() : close;
        m_out += m_format.mid(m_pos + 1, end - m_pos - 1);
        m_pos = close < 0 ? end : close + 1;
    }

    QStringView m_format;
    QDate m_date;
    QTime m_time;
    const QLocale& m_locale;
    QChar m_timeSeparator;
    QChar m_dateSeparator;
    QString m_longTimeFormat;
    QString m_out;
    qsizetype m_pos = 0;
    QChar m_lastToken;
};

}  // namespace

// Classifies characters the same way Step does, apart from the minute rule, which does not change
// a run's length. Quotes, an a that starts no marker, and every other character give 0.
qsizetype DateTimeSpecifierLength(QStringView format, qsizetype pos) {
    const QChar c = AsciiUpper(format[pos]);
    if (c == u':' || c == u'/') {
        return 1;
    }
    if (c == u'A') {
        for (const QStringView marker : {u"am/pm", u"ampm", u"a/p"}) {
            if (MatchesAt(format, pos, marker)) {
                return marker.size();
            }
        }
        return 0;
    }
    if (!QStringView(u"YMDHNSZTC").contains(c)) {
        return 0;
    }
    qsizetype end = pos;
    while (end < format.size() && AsciiUpper(format[end]) == c) {
        ++end;
    }
    return end - pos;
}

QString FormatDateTime(QStringView format, const QDateTime& when, const QLocale& locale) {
    // Each call builds a fresh Expander, so calls share no state.
    return Expander(format, when, locale).Run();
}
