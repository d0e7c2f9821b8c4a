#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// The integer conversion of settings text: optional leading blanks, an optional sign, then
// decimal digits or hexadecimal digits after "$", "0x", "0X", "x" or "X"; 32 bits (hexadecimal
// up to $FFFFFFFF, which wraps into the negative range).
// Throws EConvertError("'<text>' is not a valid integer value") for anything else.
int32_t StrToInt(const QString& text);

// The same conversion without the error: no value for text that is not an integer.
std::optional<int32_t> TryStrToInt(QStringView text);
