#include "settings/EightBitCodePage.h"

#include <array>

#ifdef Q_OS_WIN
#include <QStringDecoder>
#include <QStringEncoder>

QString EightBitCodePage::Decode(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::System);
    return decoder(bytes);
}

std::optional<QByteArray> EightBitCodePage::Encode(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    QByteArray bytes = encoder(text);
    // The code page's converter may put a best-fit byte in place of a missing character.
    if (encoder.hasError() || Decode(bytes) != text) {
        return std::nullopt;
    }
    return bytes;
}

#else

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes it leaves undefined stand for the control
// characters of the same number, as the Windows converter reads them, so that no byte is lost.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t CharacterOf(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return kHighControls[byte - 0x80];
    }
    return byte;  // the rest is ISO-8859-1
}

std::optional<char> ByteOf(char16_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<char>(character);
    }
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == character) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;
}

}  // namespace

QString EightBitCodePage::Decode(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        text[i] = QChar(CharacterOf(static_cast<unsigned char>(bytes[i])));
    }
    return text;
}

std::optional<QByteArray> EightBitCodePage::Encode(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::optional<char> byte = ByteOf(text[i].unicode());
        if (!byte) {
            return std::nullopt;
        }
        bytes[i] = *byte;
    }
    return bytes;
}

#endif
