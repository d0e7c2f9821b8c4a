/*
 * Turns the bytes of a settings file into text and back, remembering which of five storage forms
 * they were in so the text is written back the same way. Decode picks the form from a leading byte
 * order mark, then from whether the rest is valid UTF-8, and otherwise uses the 8-bit code page.
 * Encode adds the form's mark again. CutToValueLimit measures a value in the units its form
 * stores.
 */
#include "settings/IniFileEncoding.h"

#include "settings/EightBitCodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

// Counted in bytes for the 8-bit and UTF-8 forms and in 16-bit units for the UTF-16 forms.
constexpr qsizetype kMaxValueUnits = 2047;

const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kUtf16LEMark = QByteArrayLiteral("\xFF\xFE");
const QByteArray kUtf16BEMark = QByteArrayLiteral("\xFE\xFF");

// A decoder that keeps a second byte order mark as the character it is.
QString DecodeWith(QStringConverter::Encoding encoding, const QByteArray& bytes, bool* failed) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (failed != nullptr) {
        *failed = decoder.hasError();
    }
    return text;
}

QByteArray EncodeWith(QStringConverter::Encoding encoding, const QString& text) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    return encoder(text);
}

// A lone surrogate is below 0x10000, so it counts as 3 bytes.
qsizetype Utf8Length(char32_t codePoint) {
    if (codePoint < 0x80) {
        return 1;
    }
    if (codePoint < 0x800) {
        return 2;
    }
    return codePoint < 0x10000 ? 3 : 4;
}

// Where a cut may fall so that no surrogate pair is split.
qsizetype CharacterBoundary(const QString& text, qsizetype at) {
    // Example: with at 2047, a high surrogate at 2046 and its low half at 2047, the cut moves to
    // 2046 and the value keeps 2046 units.
    if (at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()) {
        return at - 1;
    }
    return at;
}

}  // namespace

IniFileEncoding::Decoded IniFileEncoding::Decode(const QByteArray& bytes) {
    // The UTF-16 marks are tested first and decoding errors are not checked there, so a file with
    // such a mark is always taken as UTF-16.
    if (bytes.startsWith(kUtf16LEMark)) {
        return {DecodeWith(QStringConverter::Utf16LE, bytes.mid(2), nullptr), Form::Utf16LE};
    }
    if (bytes.startsWith(kUtf16BEMark)) {
        return {DecodeWith(QStringConverter::Utf16BE, bytes.mid(2), nullptr), Form::Utf16BE};
    }
    const bool marked = bytes.startsWith(kUtf8Mark);
    const QByteArray body = marked ? bytes.mid(kUtf8Mark.size()) : bytes;
    bool failed = false;
    QString text = DecodeWith(QStringConverter::Utf8, body, &failed);
    if (!failed) {
        return {std::move(text), marked ? Form::Utf8WithMark : Form::Utf8};
    }
    // Bytes that are not valid UTF-8 are decoded whole, including any UTF-8 mark, in the code
    // page.
    return {EightBitCodePage::Decode(bytes), Form::EightBit};
}

QByteArray IniFileEncoding::Encode(const QString& text, Form form) {
    switch (form) {
        case Form::Utf16LE:
            return kUtf16LEMark + EncodeWith(QStringConverter::Utf16LE, text);
        case Form::Utf16BE:
            return kUtf16BEMark + EncodeWith(QStringConverter::Utf16BE, text);
        case Form::Utf8WithMark:
            return kUtf8Mark + EncodeWith(QStringConverter::Utf8, text);
        case Form::EightBit:
            // When the code page cannot hold the text, the switch falls through to plain UTF-8
            // with no mark.
            if (std::optional<QByteArray> bytes = EightBitCodePage::Encode(text)) {
                return *bytes;
            }
            break;
        case Form::Utf8:
            break;
    }
    return EncodeWith(QStringConverter::Utf8, text);
}

QString IniFileEncoding::CutToValueLimit(const QString& value, Form form) {
    switch (form) {
        case Form::EightBit:
            return value.left(kMaxValueUnits);
        case Form::Utf16LE:
        case Form::Utf16BE:
            return value.left(CharacterBoundary(value, std::min(value.size(), kMaxValueUnits)));
        case Form::Utf8:
        case Form::Utf8WithMark:
            break;
    }
    qsizetype bytes = 0;
    qsizetype end = 0;
    // Example: with 700 characters of three UTF-8 bytes each, 682 characters come to 2046 bytes
    // and the 683rd would make 2049, so 682 are kept. A surrogate pair counts 4 bytes and moves
    // end by 2.
    while (end < value.size()) {
        const bool pair = end + 1 < value.size() && value[end].isHighSurrogate() &&
                          value[end + 1].isLowSurrogate();
        const char32_t codePoint =
            pair ? QChar::surrogateToUcs4(value[end], value[end + 1]) : value[end].unicode();
        bytes += Utf8Length(codePoint);
        if (bytes > kMaxValueUnits) {
            break;
        }
        end += pair ? 2 : 1;
    }
    return value.left(end);
}
