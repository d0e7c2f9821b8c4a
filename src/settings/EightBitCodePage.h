#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The system's 8-bit code page, in which settings files written before the program used UTF-8
// are read and written back: the ANSI code page on Windows, Windows-1252 elsewhere. Every byte
// stands for one character and back, so such a file survives a save byte for byte.
class EightBitCodePage {
public:
    static QString Decode(const QByteArray& bytes);

    // Nothing when a character has no byte in the code page.
    static std::optional<QByteArray> Encode(const QString& text);
};
