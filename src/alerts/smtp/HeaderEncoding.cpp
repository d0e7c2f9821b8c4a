/*
 * Rewrites header text and display names as RFC 2047 encoded words wherever printable ASCII cannot
 * carry them. EncodeWords scans blank-separated words and gathers neighbouring words that need
 * encoding into runs. EncodeRun cuts each run into encoded words of at most 75 characters, growing
 * a slice one character at a time and encoding it again through EncodedWord. EncodedWord turns the
 * bytes from the charset's CharsetEncoder into base64 or Q, as the charset's letter says.
 * MailCharsetForLocale picks that charset from the locale's language.
 */
#include "alerts/smtp/HeaderEncoding.h"

#include "alerts/smtp/CharsetEncoder.h"

#include <QStringList>
#include <functional>

namespace {

// RFC 2047: an encoded word is at most 75 characters long.
constexpr qsizetype kMaxEncodedWordLength = 75;

// Only these bytes pass through Q encoding unchanged; every other byte, including '_', '=', '?'
// and all bytes of 0x80 and above, is written as =XX.
bool IsQSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

QByteArray QEncoded(const QByteArray& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : bytes) {
        if (IsQSafe(c)) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            // Two upper-case hex digits, high nibble first: byte 0xE9 becomes "=E9" and '_'
            // becomes "=5F".
            const auto byte = static_cast<unsigned char>(c);
            out += '=';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

QString EncodedWord(QStringView text, const MailCharset& charset, const CharsetEncoder& encoder) {
    const QByteArray bytes = encoder.Encode(text);
    // Any letter other than 'B' falls through to Q, so "café" in ISO-8859-1 with 'Q' gives
    // "=?ISO-8859-1?Q?caf=E9?=".
    const QByteArray encoded = charset.Letter == 'B' ? bytes.toBase64() : QEncoded(bytes);
    return QStringLiteral("=?%1?%2?%3?=")
        .arg(QString::fromLatin1(charset.Name), QChar::fromLatin1(charset.Letter),
             QString::fromLatin1(encoded));
}

// The run as encoded words of at most 75 characters each, never splitting a character.
QString EncodeRun(QStringView run, const MailCharset& charset) {
    const std::unique_ptr<CharsetEncoder> encoder = CreateCharsetEncoder(charset.Name);
    QStringList words;
    qsizetype start = 0;
    qsizetype end = 0;
    while (end < run.size()) {
        // A high surrogate takes its low surrogate along, so a character outside the BMP is never
        // cut in two; a lone high surrogate at the end counts as one unit.
        const qsizetype length = (run[end].isHighSurrogate() && end + 1 < run.size()) ? 2 : 1;
        const qsizetype next = end + length;
        // The candidate slice is encoded again in full each round, because base64 padding and Q
        // escapes make the encoded length depend on the whole slice, not on each character alone.
        const bool fits = EncodedWord(run.sliced(start, next - start), charset, *encoder).size() <=
                          kMaxEncodedWordLength;
        // When end equals start, a single character is too long by itself; it is still taken so
        // the loop always moves on, and that word may be longer than 75 characters.
        if (!fits && end > start) {
            words << EncodedWord(run.sliced(start, end - start), charset, *encoder);
            start = end;
            continue;
        }
        end = next;
    }
    if (end > start) {
        words << EncodedWord(run.sliced(start, end - start), charset, *encoder);
    }
    // The words are joined by single blanks; a reader drops blanks between adjacent encoded words,
    // so the run decodes as one piece.
    return words.join(u' ');
}

// Rewrites the words (runs of non-space characters) for which needsIt is true; neighbouring
// such words, with the spaces between them, form one encoded run.
QString EncodeWords(QStringView text, const MailCharset& charset,
                    const std::function<bool(QStringView)>& needsIt) {
    QString result;
    // runEnd is read only while runStart is not negative.
    qsizetype runStart = -1;  // start of the pending run of words to encode
    qsizetype runEnd = -1;
    qsizetype pos = 0;
    const auto flushRun = [&] {
        if (runStart >= 0) {
            result += EncodeRun(text.sliced(runStart, runEnd - runStart), charset);
            runStart = -1;
        }
    };
    while (pos < text.size()) {
        qsizetype wordStart = pos;
        while (wordStart < text.size() && text[wordStart] == u' ') {
            ++wordStart;
        }
        qsizetype wordEnd = wordStart;
        while (wordEnd < text.size() && text[wordEnd] != u' ') {
            ++wordEnd;
        }
        // Blanks before a word; at the end of the text wordStart reaches the end, the word is
        // empty and these are the trailing blanks.
        const QStringView blanks = text.sliced(pos, wordStart - pos);
        const QStringView word = text.sliced(wordStart, wordEnd - wordStart);
        if (!word.isEmpty() && needsIt(word)) {
            // Blanks in front of the first word of a run stay plain; blanks between words already
            // inside a run are left in place and encoded with the run.
            if (runStart < 0) {
                result += blanks;
                runStart = wordStart;
            }
            runEnd = wordEnd;
        } else {
            // For "Hi Jörg Müller now", "Hi " is copied, "Jörg Müller" becomes one run, and that
            // run is flushed here before " now" is copied.
            flushRun();
            result += blanks;
            result += word;
        }
        pos = wordEnd;
    }
    // A run that reaches the end of the text has no plain word after it to flush it.
    flushRun();
    return result;
}

// Finds characters that may not stand unquoted in a display-name phrase.
bool HoldsPhraseSpecial(QStringView word) {
    for (const QChar c : word) {
        if (QStringView(u"()<>[]:;@\\,.\"").contains(c)) {
            return true;
        }
    }
    return false;
}

}  // namespace

MailCharset MailCharsetForLocale(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Chinese:
            // Any Chinese script other than simplified Han, including an unspecified script, gets
            // Big5.
            return locale.script() == QLocale::SimplifiedHanScript ? MailCharset{"GB2312", 'B'}
                                                                   : MailCharset{"Big5", 'B'};
        case QLocale::Japanese:
            return {"ISO-2022-JP", 'B'};
        case QLocale::Korean:
            return {"EUC-KR", 'B'};
        default:
            return {"ISO-8859-1", 'Q'};
    }
}

// Tab (9) and DEL (127) count as needing encoding too.
bool NeedsEncoding(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126) {
            return true;
        }
    }
    return false;
}

QString EncodeHeaderText(QStringView text, const MailCharset& charset) {
    return EncodeWords(text, charset, NeedsEncoding);
}

// Plain ASCII is kept as one quoted string: a backslash becomes two and a quote becomes
// backslash-quote, so a"b\c gives "a\"b\\c".
QString EncodeDisplayName(QStringView name, const MailCharset& charset) {
    if (!NeedsEncoding(name)) {
        QString quoted = name.toString();
        quoted.replace(u'\\', QStringLiteral("\\\\"));
        quoted.replace(u'"', QStringLiteral("\\\""));
        return u'"' + quoted + u'"';
    }
    // Once the name is encoded at all, it cannot also be quoted, so plain words holding specials
    // are encoded along with the rest.
    return EncodeWords(name, charset, [](QStringView word) {
        return NeedsEncoding(word) || HoldsPhraseSpecial(word);
    });
}
