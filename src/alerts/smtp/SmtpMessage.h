#pragma once

#include "alerts/smtp/SmtpAddress.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

// What one email says; the sender goes into the "From" header unchanged.
struct MailContent {
    QString From;
    QString Subject;
    QList<SmtpAddress> To;
    QString Body;
};

// The message as it goes on the wire after "DATA": the header lines, an empty line and the body
// lines, each ending with CR LF, body lines starting with "." doubled. The final "." line is
// not part of it. The locale picks the character set of encoded header words (and, for
// Japanese, converts the body to ISO-2022-JP).
//
// Text becomes bytes one character per byte; a character above U+00FF becomes "?".
QByteArray BuildMessage(const MailContent& content, const QDateTime& date,
                        const QLocale& locale = QLocale::system());

// The header lines before folding, in their fixed order, empty values left out.
QStringList HeaderLines(const MailContent& content, const QDateTime& date, const QLocale& locale);

// "Tue, 5 Mar 2024 14:03:07 +0100": English names and the UTC offset in force at that moment.
QString MailDate(const QDateTime& date);

// A header line cut into pieces of at most 78 characters at the last blank, tab or comma
// outside double quotes that keeps the piece short enough; continuation pieces start with one
// blank. A line with no such place stays as long as it must.
QStringList FoldHeaderLine(const QString& line);

// The body's lines: CR LF, a lone LF and a lone CR each end a line (so LF CR is two breaks); a
// break at the end gives no empty last line.
QStringList SplitBodyLines(QStringView body);
