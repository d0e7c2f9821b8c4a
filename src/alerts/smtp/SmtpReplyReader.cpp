/*
 * Cuts buffered server bytes into replies. Take scans lines from the front of m_buffer into a
 * local SmtpReply. It removes the consumed bytes and hands the reply over only when a whole reply
 * was found. A partial reply is therefore scanned again from the start on the next Take, after
 * Append has added more.
 */
#include "alerts/smtp/SmtpReplyReader.h"

namespace {

// Blanks as the server's text sees them: every control character and the space.
QString Trimmed(QByteArrayView bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && static_cast<unsigned char>(bytes[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(bytes[end - 1]) <= ' ') {
        --end;
    }
    return QString::fromLatin1(bytes.sliced(begin, end - begin));
}

// Only exactly three ASCII digits give a code: "25" and "2x0" both give 0.
int ReplyCode(const QString& codeText) {
    if (codeText.size() != 3) {
        return 0;
    }
    for (const QChar c : codeText) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
    }
    return codeText.toInt();
}

}  // namespace

SmtpReplyReader::Result SmtpReplyReader::Take(SmtpReply& reply) {
    SmtpReply pending;
    QString code;
    bool started = false;
    qsizetype pos = 0;
    while (true) {
        const qsizetype lf = m_buffer.indexOf('\n', pos);
        if (lf < 0) {
            // Without its LF a line may still lose a CR at the end.
            if (m_buffer.size() - pos > kMaxLineLength + 1) {
                return Result::LineTooLong;
            }
            return m_buffer.size() > kMaxReplySize ? Result::ReplyTooLong : Result::Incomplete;
        }
        qsizetype end = lf;
        if (end > pos && m_buffer[end - 1] == '\r') {
            --end;
        }
        if (end - pos > kMaxLineLength) {
            return Result::LineTooLong;
        }
        // lf + 1 is measured from the buffer start, so skipped empty lines before the reply count
        // toward the limit.
        if (lf + 1 > kMaxReplySize) {
            return Result::ReplyTooLong;
        }
        const QString line = Trimmed(QByteArrayView(m_buffer).sliced(pos, end - pos));
        pos = lf + 1;
        if (!started) {
            if (line.isEmpty()) {
                continue;
            }
            started = true;
            code = line.left(3);
            pending.Code = ReplyCode(code);
            pending.Lines << line.mid(4);
            // A first line of at most three characters, or one whose fourth character is not '-',
            // is a whole reply by itself.
            if (line.size() < 4 || line[3] != u'-') {
                break;
            }
            continue;
        }
        pending.Lines << line.mid(4);
        // The match is case-insensitive against the first line's code plus a blank: "250 " ends a
        // reply begun with "250-", while "250-" continues it.
        if (line.size() < 4 ||
            QStringView(line).first(4).compare(QString(code + u' '), Qt::CaseInsensitive) == 0) {
            break;
        }
    }
    // The buffer is cut only here, so errors and Incomplete leave every byte in place.
    m_buffer.remove(0, pos);
    reply = pending;
    return Result::Complete;
}
