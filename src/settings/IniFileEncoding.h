#pragma once

#include <QByteArray>
#include <QString>

// How the text of a settings file is stored on disk. A file is read as UTF-16 after its byte
// order mark, as UTF-8 (with or without a mark) when its bytes are valid UTF-8, and otherwise in
// the system's 8-bit code page; it is written back the same way, so that files kept by hand or
// by older versions never lose a character.
class IniFileEncoding {
public:
    enum class Form { Utf8, Utf8WithMark, EightBit, Utf16LE, Utf16BE };

    struct Decoded {
        QString text;
        Form form = Form::Utf8;
    };

    static Decoded Decode(const QByteArray& bytes);

    // The text in the form, with its byte order mark where the form has one. Text that the
    // 8-bit code page cannot hold is written as UTF-8 instead, so nothing typed is lost.
    static QByteArray Encode(const QString& text, Form form);

    // The longest start of a value that a reader hands back: 2047 bytes as the file stores
    // it (2047 characters in UTF-16), never half a character.
    static QString CutToValueLimit(const QString& value, Form form);
};
