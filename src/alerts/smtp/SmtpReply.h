#pragma once

#include <QString>
#include <QStringList>

// One server reply: its code and the text of each of its lines (the line from its fifth
// character on).
struct SmtpReply {
    int Code = 0;  // 0 when the first three characters are not digits
    QStringList Lines;

    // The text a refused step reports: every line's text followed by CR LF.
    QString ErrorMessage() const {
        QString message;
        for (const QString& line : Lines) {
            message += line;
            message += QStringLiteral("\r\n");
        }
        return message;
    }
};
