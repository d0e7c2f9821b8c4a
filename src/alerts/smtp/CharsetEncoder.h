#pragma once

#include <QByteArray>
#include <QStringView>
#include <memory>

// Converts text to one of the legacy character sets that mail headers are encoded in
// ("ISO-8859-1", "GB2312", "Big5", "ISO-2022-JP", "EUC-KR"). Each platform has its own
// implementation in a file of its own.
class CharsetEncoder {
public:
    virtual ~CharsetEncoder() = default;

    // The text in the character set; a character the set cannot hold becomes "?". Stateful sets
    // (ISO-2022-JP) end the result in their initial state, so each result stands on its own.
    virtual QByteArray Encode(QStringView text) const = 0;
};

// The encoder for the named set; never null (an unknown set gives Latin-1 with "?").
std::unique_ptr<CharsetEncoder> CreateCharsetEncoder(const QByteArray& charset);
