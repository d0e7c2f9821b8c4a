#pragma once

#include "alerts/smtp/SmtpReply.h"

#include <QByteArray>

// Collects what the server sends and cuts it into replies.
//
// Lines end with LF; a CR before the LF is dropped and blanks are trimmed at both ends. Empty
// lines before a reply are skipped. When the fourth character of the first line is "-", the
// reply goes on until a line that starts with its code and a blank, or a line shorter than four
// characters. A line longer than kMaxLineLength characters is an error, and so is a reply
// (with the empty lines before it) longer than kMaxReplySize bytes: no real reply comes near
// it, and a server must not be able to make the buffer grow without end.
class SmtpReplyReader {
public:
    static constexpr qsizetype kMaxLineLength = 16384;
    static constexpr qsizetype kMaxReplySize = 64 * 1024;

    enum class Result { Incomplete, Complete, LineTooLong, ReplyTooLong };

    void Append(const QByteArray& data) { m_buffer += data; }
    void Clear() { m_buffer.clear(); }

    // Takes the next complete reply out of the buffer; Incomplete leaves the buffer as it was.
    Result Take(SmtpReply& reply);

private:
    QByteArray m_buffer;
};
