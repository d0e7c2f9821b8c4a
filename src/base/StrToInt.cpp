/*
 * Parses settings integers by hand: leading blanks, a sign, a hexadecimal prefix, and then digits
 * checked one at a time against a range limit. TryStrToInt does the work, and StrToInt turns a
 * missing value into EConvertError carrying the text.
 */
#include "base/StrToInt.h"

#include "base/Exception.h"

namespace {

int DigitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    // 99 marks a non-digit: it is not below either base used (10 or 16), so the result is -1.
    int value = 99;
    if (u >= u'0' && u <= u'9') {
        value = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
        value = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'F') {
        value = u - u'A' + 10;
    }
    return value < base ? value : -1;
}

}  // namespace

std::optional<int32_t> TryStrToInt(QStringView text) {
    qsizetype pos = 0;
    // Only spaces are skipped, not tabs. Trailing blanks fail later as bad digits.
    while (pos < text.size() && text[pos] == u' ') {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    int base = 10;
    const QStringView rest = text.sliced(pos);
    // A sign may come before the prefix: "-$10" gives -16.
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X')) {
        base = 16;
        pos += 1;
    } else if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) {
        base = 16;
        pos += 2;
    }
    // Text that is empty after the blanks, sign and prefix, such as "", "-" or "$", has no value.
    if (pos >= text.size()) {
        return std::nullopt;
    }
    // Hexadecimal may use all 32 bits; decimal stops at 2147483647, or at 2147483648 when
    // negative.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = DigitValue(text[pos], base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after every digit, so value stays below limit * 16 + 16 and never overflows 64
        // bits.
        if (value > limit) {
            return std::nullopt;
        }
    }
    // Negation in unsigned 32-bit arithmetic: "-2147483648" becomes INT32_MIN, and "$FFFFFFFF"
    // read as bits gives -1.
    const auto bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(value)
                                                     : static_cast<uint32_t>(value));
    return static_cast<int32_t>(bits);
}

int32_t StrToInt(const QString& text) {
    if (const std::optional<int32_t> value = TryStrToInt(text)) {
        return *value;
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
