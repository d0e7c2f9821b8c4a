/*
 * Converts the port's enumerations, yes/no flags and single bytes to and from the texts kept in
 * the settings file. Each enumeration has a table of texts indexed by the member's value. ToText
 * looks a text up by position, and each FromText reader searches the same table for a case-folded
 * match, returning the member at that position or a fixed fallback.
 */
#include "serial/ComPortText.h"

#include <array>
#include <iterator>

namespace {

// Indexed by TBaudRate's value and kept in step with kBaudRateValues: br9600 is index 7 in both,
// giving "9600" and 9600.
constexpr std::array<const char*, 16> kBaudRateTexts{
    "Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
    "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
constexpr std::array<int32_t, 16> kBaudRateValues{0,     110,    300,    600,   1200,  2400,
                                                  4800,  9600,   14400,  19200, 38400, 56000,
                                                  57600, 115200, 128000, 256000};
constexpr std::array<const char*, 3> kStopBitsTexts{"1", "1.5", "2"};
constexpr std::array<const char*, 4> kDataBitsTexts{"5", "6", "7", "8"};
constexpr std::array<const char*, 5> kParityTexts{"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 4> kFlowControlTexts{"Hardware", "Software", "None", "Custom"};
constexpr std::array<const char*, 3> kDTRTexts{"Disable", "Enable", "Handshake"};
constexpr std::array<const char*, 4> kRTSTexts{"Disable", "Enable", "Handshake", "Toggle"};

template <typename Enum, std::size_t N>
QString TextOf(const std::array<const char*, N>& texts, Enum value) {
    // A value beyond the table, possible only through a cast, gives an empty text.
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(texts[index]) : QString();
}

template <typename Enum, std::size_t N>
Enum FromText(const std::array<const char*, N>& texts, QStringView text, Enum fallback) {
    // Both sides are folded, so "even", "EVEN" and "Even" all match index 2 and give prEven.
    // Matching stops at the first equal entry; an unmatched text such as "12345" as a baud rate
    // gives br9600.
    const QString folded = AsciiUpper(text);
    for (std::size_t i = 0; i < N; ++i) {
        if (folded == AsciiUpper(QString::fromLatin1(texts[i]))) {
            return static_cast<Enum>(i);
        }
    }
    return fallback;
}

}  // namespace

QString AsciiUpper(QStringView text) {
    QString result = text.toString();
    for (QChar& c : result) {
        // Only a to z change, so letters outside ASCII are compared exactly as written.
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - (u'a' - u'A'));
        }
    }
    return result;
}

QString ToText(TBaudRate value) {
    return TextOf(kBaudRateTexts, value);
}
QString ToText(TStopBits value) {
    return TextOf(kStopBitsTexts, value);
}
QString ToText(TDataBits value) {
    return TextOf(kDataBitsTexts, value);
}
QString ToText(TParityBits value) {
    return TextOf(kParityTexts, value);
}
QString ToText(TFlowControl value) {
    return TextOf(kFlowControlTexts, value);
}
QString ToText(TDTRFlowControl value) {
    return TextOf(kDTRTexts, value);
}
QString ToText(TRTSFlowControl value) {
    return TextOf(kRTSTexts, value);
}

TBaudRate BaudRateFromText(QStringView text) {
    return FromText(kBaudRateTexts, text, TBaudRate::br9600);
}
TStopBits StopBitsFromText(QStringView text) {
    return FromText(kStopBitsTexts, text, TStopBits::sbOneStopBit);
}
TDataBits DataBitsFromText(QStringView text) {
    return FromText(kDataBitsTexts, text, TDataBits::dbEight);
}
TParityBits ParityBitsFromText(QStringView text) {
    return FromText(kParityTexts, text, TParityBits::prNone);
}
TFlowControl FlowControlFromText(QStringView text) {
    return FromText(kFlowControlTexts, text, TFlowControl::fcCustom);
}
TDTRFlowControl DTRFlowControlFromText(QStringView text) {
    return FromText(kDTRTexts, text, TDTRFlowControl::dtrDisable);
}
TRTSFlowControl RTSFlowControlFromText(QStringView text) {
    return FromText(kRTSTexts, text, TRTSFlowControl::rtsDisable);
}

QString BoolToText(bool value) {
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

bool BoolFromText(QStringView text) {
    return AsciiUpper(text) == u"YES";
}

QString ByteToText(uint8_t value) {
    // Bytes 33 to 127 stay literal, so a space (32) becomes "#32" and a line feed "#10".
    if (value >= 33 && value <= 127) {
        return QString(QChar(value));
    }
    return QStringLiteral("#") + QString::number(value);
}

uint8_t ByteFromText(QStringView text) {
    if (text.isEmpty()) {
        return 0;
    }
    // A lone "#" has size 1 and falls through, reading as its own code, 35.
    if (text.size() >= 2 && text.front() == u'#') {
        bool ok = false;
        // "#300" parses to 300 and is kept as 44; "#abc" does not parse and gives 0.
        const int number = text.mid(1).toInt(&ok);
        // A number above 255 keeps its low byte, as a byte-sized store of it would.
        return ok ? static_cast<uint8_t>(number & 0xFF) : 0;
    }
    // Only the first character counts: "AB" gives 65, and a character above 255 keeps only its low
    // byte.
    return static_cast<uint8_t>(text.front().unicode() & 0xFF);
}

int32_t BaudRateValue(TBaudRate value) {
    const auto index = static_cast<std::size_t>(value);
    // brCustom maps to 0 in the table itself; a value beyond the table, possible only by a cast,
    // also gives 0.
    return index < kBaudRateValues.size() ? kBaudRateValues[index] : 0;
}
