#include "alerts/smtp/CharsetEncoder.h"

#include <windows.h>
#include <QString>

namespace {

constexpr UINT kIso2022Jp = 50220;
constexpr UINT kEucKr = 51949;
constexpr UINT kShiftJis = 932;
constexpr UINT kUnifiedHangul = 949;

UINT CodePageOf(const QByteArray& charset) {
    const QByteArray name = charset.toUpper();
    if (name == "GB2312") {
        return 936;
    }
    if (name == "BIG5") {
        return 950;
    }
    if (name == "ISO-2022-JP") {
        return kIso2022Jp;
    }
    if (name == "EUC-KR") {
        return kEucKr;
    }
    return 28591;  // ISO-8859-1
}

// The text in the code page; the system puts "?" in place of characters the page cannot hold.
QByteArray ToCodePage(QStringView text, UINT codePage) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    QByteArray out(size, '\0');
    WideCharToMultiByte(codePage, 0, wide, length, out.data(), size, nullptr, nullptr);
    return out;
}

// One character in a double-byte code page, exactly (no best fit); empty when the page has no
// such character.
QByteArray CharacterIn(UINT codePage, char16_t character) {
    const auto wide = static_cast<wchar_t>(character);
    char bytes[4] = {};
    BOOL replaced = FALSE;
    const int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes,
                                         sizeof bytes, nullptr, &replaced);
    if (size <= 0 || replaced) {
        return {};
    }
    return QByteArray(bytes, size);
}

bool IsGraphicByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0xA1 && value <= 0xFE;
}

// Some systems (Wine) lack the ISO-2022-JP and EUC-KR code pages but have Shift_JIS and the
// unified Hangul page, whose characters of JIS X 0208 and KS X 1001 map onto those sets by rule.

// ISO-2022-JP from Shift_JIS: ASCII as it is, JIS X 0208 (rows 1 to 84) after ESC $ B, back
// to ASCII (ESC ( B) before each ASCII run and at the end; anything else is "?".
QByteArray Iso2022JpViaShiftJis(QStringView text) {
    QByteArray out;
    bool kanji = false;
    auto ascii = [&](char byte) {
        if (kanji) {
            out += "\x1b(B";
            kanji = false;
        }
        out += byte;
    };
    for (const QChar character : text) {
        const QByteArray sjis = CharacterIn(kShiftJis, character.unicode());
        if (sjis.size() == 1 && static_cast<unsigned char>(sjis[0]) < 0x80) {
            ascii(sjis[0]);
            continue;
        }
        if (sjis.size() != 2) {
            ascii('?');
            continue;
        }
        const int lead = static_cast<unsigned char>(sjis[0]);
        const int trail = static_cast<unsigned char>(sjis[1]);
        const int adjust = trail < 0x9F ? 1 : 0;
        const int row = ((lead - (lead < 0xA0 ? 0x70 : 0xB0)) << 1) - adjust;
        const int cell = trail - (adjust ? (trail > 0x7F ? 0x20 : 0x1F) : 0x7E);
        if (row < 0x21 || row > 0x20 + 84 || cell < 0x21 || cell > 0x7E) {
            ascii('?');
            continue;
        }
        if (!kanji) {
            out += "\x1b$B";
            kanji = true;
        }
        out += static_cast<char>(row);
        out += static_cast<char>(cell);
    }
    if (kanji) {
        out += "\x1b(B";
    }
    return out;
}

// EUC-KR from the unified Hangul page: its codes with both bytes in 0xA1..0xFE are KS X 1001
// in EUC-KR; its other two-byte codes are Hangul that EUC-KR does not have.
QByteArray EucKrViaUnifiedHangul(QStringView text) {
    QByteArray out;
    for (const QChar character : text) {
        if (character.unicode() < 0x80) {
            out += static_cast<char>(character.unicode());
            continue;
        }
        const QByteArray code = CharacterIn(kUnifiedHangul, character.unicode());
        if (code.size() == 2 && IsGraphicByte(code[0]) && IsGraphicByte(code[1])) {
            out += code;
        } else {
            out += '?';
        }
    }
    return out;
}

class WindowsCharsetEncoder final : public CharsetEncoder {
public:
    explicit WindowsCharsetEncoder(const QByteArray& charset) : m_codePage(CodePageOf(charset)) {}

    QByteArray Encode(QStringView text) const override {
        if (text.isEmpty()) {
            return {};
        }
        if (IsValidCodePage(m_codePage)) {
            return ToCodePage(text, m_codePage);
        }
        if (m_codePage == kIso2022Jp && IsValidCodePage(kShiftJis)) {
            return Iso2022JpViaShiftJis(text);
        }
        if (m_codePage == kEucKr && IsValidCodePage(kUnifiedHangul)) {
            return EucKrViaUnifiedHangul(text);
        }
        // Without the set, only ASCII is certain.
        QByteArray out;
        for (const QChar character : text) {
            out += character.unicode() < 0x80 ? static_cast<char>(character.unicode()) : '?';
        }
        return out;
    }

private:
    UINT m_codePage;
};

}  // namespace

std::unique_ptr<CharsetEncoder> CreateCharsetEncoder(const QByteArray& charset) {
    return std::make_unique<WindowsCharsetEncoder>(charset);
}
