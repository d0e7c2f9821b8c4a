/*
 * Turns a mail's content into the bytes that follow DATA. HeaderLines builds the headers in a
 * fixed order, with subject and names already encoded for the locale's charset. FoldHeaderLine
 * cuts each header to 78 characters, and FoldPosition picks each break. BuildMessage writes the
 * folded headers, an empty line and the body lines from SplitBodyLines, each ending in CR LF.
 * Headers pass through WireBytes at one byte per character; body lines do too, unless the locale
 * is Japanese.
 */
#include "alerts/smtp/SmtpMessage.h"

#include "alerts/smtp/CharsetEncoder.h"
#include "alerts/smtp/HeaderEncoding.h"

namespace {

// Counts characters without the CR LF; FoldHeaderLine hands back a line of this length or shorter
// untouched.
constexpr qsizetype kMaxHeaderLineLength = 78;

bool IsFoldBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only space and tab are trimmed here, so other whitespace inside a header value survives folding.
QString RightTrimmed(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && IsFoldBlank(text[end - 1])) {
        --end;
    }
    return text.first(end).toString();
}

QStringView LeftTrimmed(QStringView text) {
    qsizetype begin = 0;
    while (begin < text.size() && IsFoldBlank(text[begin])) {
        ++begin;
    }
    return text.sliced(begin);
}

// Length of the piece that a break at position i leaves on the line: a comma stays on it, a
// blank does not.
qsizetype PieceEnd(QStringView line, qsizetype i) {
    return line[i] == u',' ? i + 1 : i;
}

// The position to break the line at, from 'from' on, or -1 when there is none.
qsizetype FoldPosition(QStringView line, qsizetype from) {
    qsizetype best = -1;
    bool inQuotes = false;
    // The scan starts at 0, not at 'from', so a quote opened before 'from' still hides the blanks
    // after it; a backslash inside quotes skips the next character, so \" does not close the
    // quote.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuotes && c == u'\\') {
            ++i;
            continue;
        }
        if (c == u'"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes || i < from || !(IsFoldBlank(c) || c == u',')) {
            continue;
        }
        // Example: a 120-character line with blanks at 40 and 75 and a comma at 90; 40, then 75
        // become best, and the comma would leave a 91-character piece, so 75 is returned. Had no
        // break fitted, 90 would be.
        if (PieceEnd(line, i) > kMaxHeaderLineLength) {
            // Nothing fits: the first place after the limit keeps the line as short as it gets.
            return best >= 0 ? best : i;
        }
        best = i;
    }
    // When every break outside quotes fits, the last one is returned; -1 means no blank or comma
    // lies outside quotes at or after 'from'.
    return best;
}

QByteArray WireBytes(QStringView text) {
    return text.toLatin1();
}

void AppendLine(QByteArray& out, const QByteArray& line) {
    out += line;
    out += "\r\n";
}

// Only the display name is encoded, never the address; the ", " between recipients gives
// FoldHeaderLine a break point between them.
QString ToHeaderValue(const QList<SmtpAddress>& recipients, const MailCharset& charset) {
    QStringList parts;
    for (const SmtpAddress& recipient : recipients) {
        parts << (recipient.Name.isEmpty() ? recipient.Address
                                           : EncodeDisplayName(recipient.Name, charset) +
                                                 QStringLiteral(" <") + recipient.Address + u'>');
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// Uses the date's own wall time and offset. For an offset of -05:30, offsetMinutes is -330 and
// absOffset 330, giving "0530" with the sign "-".
QString MailDate(const QDateTime& date) {
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = date.date();
    const QTime time = date.time();
    const int offsetMinutes = date.offsetFromUtc() / 60;
    const int absOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    const QString offset = QStringLiteral("%1%2")
                               .arg(absOffset / 60, 2, 10, QChar(u'0'))
                               .arg(absOffset % 60, 2, 10, QChar(u'0'));
    // dayOfWeek runs 1 (Monday) to 7 and month 1 to 12, hence the -1 when indexing; the year is
    // padded to four digits.
    return QStringLiteral("%1, %2 %3 %4 %5 ")
               .arg(QLatin1String(kDays[day.dayOfWeek() - 1]))
               .arg(day.day())
               .arg(QLatin1String(kMonths[day.month() - 1]))
               .arg(day.year(), 4, 10, QChar(u'0'))
               .arg(time.toString(QStringLiteral("HH:mm:ss"))) +
           QChar(offsetMinutes < 0 ? u'-' : u'+') + offset;
}

QStringList FoldHeaderLine(const QString& line) {
    if (line.size() <= kMaxHeaderLineLength) {
        return {line};
    }
    QStringList pieces;
    QString rest = line;
    // The blank after "Name:" is no place to break.
    const qsizetype colon = line.indexOf(u':');
    // colon + 2 skips "Name:" and its blank. Without a colon, position 1 is the first allowed
    // break, so the first piece is never empty.
    qsizetype from = colon < 0 ? 1 : colon + 2;
    while (rest.size() > kMaxHeaderLineLength) {
        const qsizetype at = FoldPosition(rest, from);
        if (at < 0) {
            break;
        }
        // A blank at the break is dropped, and a comma stays on the piece through PieceEnd. Blanks
        // after the break are trimmed, and exactly one is put back as the continuation's lead.
        const QStringView remainder = LeftTrimmed(QStringView(rest).sliced(at + 1));
        // Only blanks follow the break, so folding would leave an empty continuation; the rest is
        // kept whole instead.
        if (remainder.isEmpty()) {
            break;
        }
        pieces << RightTrimmed(QStringView(rest).first(PieceEnd(rest, at)));
        rest = u' ' + remainder.toString();
        // Position 0 of a continuation is its leading blank, and a break at 1 would leave only
        // that blank as a piece, so breaks start at 2.
        from = 2;
    }
    // When FoldPosition found no break, this last piece can still exceed 78 characters.
    pieces << RightTrimmed(rest);
    return pieces;
}

// Example: "a\r\n\nb\r" gives "a", "" and "b". Each pass takes one line, then at most one CR and
// one LF. An empty body gives no lines.
QStringList SplitBodyLines(QStringView body) {
    QStringList lines;
    qsizetype pos = 0;
    while (pos < body.size()) {
        qsizetype end = pos;
        while (end < body.size() && body[end] != u'\r' && body[end] != u'\n') {
            ++end;
        }
        lines << body.sliced(pos, end - pos).toString();
        pos = end;
        if (pos < body.size() && body[pos] == u'\r') {
            ++pos;
        }
        if (pos < body.size() && body[pos] == u'\n') {
            ++pos;
        }
    }
    return lines;
}

// Values are already encoded here, so FoldHeaderLine measures the encoded text. A header whose
// value is empty, such as To with no recipients, is left out.
QStringList HeaderLines(const MailContent& content, const QDateTime& date, const QLocale& locale) {
    const MailCharset charset = MailCharsetForLocale(locale);
    const std::pair<const char*, QString> headers[] = {
        {"From", content.From},
        {"Subject", EncodeHeaderText(content.Subject, charset)},
        {"To", ToHeaderValue(content.To, charset)},
        {"Date", MailDate(date)},
        {"X-Priority", QStringLiteral("3")},
        {"X-Library", QStringLiteral("Indy 9.00.10")},
    };
    QStringList lines;
    for (const auto& [name, value] : headers) {
        if (!value.isEmpty()) {
            lines << QLatin1String(name) + QStringLiteral(": ") + value;
        }
    }
    return lines;
}

// Header lines never use the Japanese encoder, only WireBytes, under every locale.
QByteArray BuildMessage(const MailContent& content, const QDateTime& date, const QLocale& locale) {
    QByteArray out;
    for (const QString& header : HeaderLines(content, date, locale)) {
        for (const QString& piece : FoldHeaderLine(header)) {
            AppendLine(out, WireBytes(piece));
        }
    }
    // The empty line that ends the headers is written even when the body is empty.
    AppendLine(out, QByteArray());
    // Under a Japanese locale the body travels in ISO-2022-JP, the mail charset of that language.
    std::unique_ptr<CharsetEncoder> japanese;
    // One encoder serves every body line, but each line is encoded on its own, without its line
    // break.
    if (locale.language() == QLocale::Japanese) {
        japanese = CreateCharsetEncoder("ISO-2022-JP");
    }
    for (const QString& line : SplitBodyLines(content.Body)) {
        QByteArray bytes = japanese ? japanese->Encode(line) : WireBytes(line);
        // The dot check looks at the encoded bytes, since those are what the server reads.
        if (bytes.startsWith('.')) {
            bytes.prepend('.');  // a lone "." would end the message early
        }
        AppendLine(out, bytes);
    }
    return out;
}
