#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringView>

// The character set that header words outside printable ASCII are encoded in, chosen by the
// language of the user's locale, with its encoded-word letter ('B' base64, 'Q' quoted).
struct MailCharset {
    QByteArray Name;
    char Letter = 'Q';
};

MailCharset MailCharsetForLocale(const QLocale& locale);

// True when the text holds a character below 32 or above 126, which a header cannot carry as
// it is.
bool NeedsEncoding(QStringView text);

// Free text such as the subject: each blank-separated word that needs it becomes RFC 2047
// encoded words; neighbouring such words share one run so the blank between them survives.
QString EncodeHeaderText(QStringView text, const MailCharset& charset);

// A display name as it appears before "<address>": quoted with backslash escapes when it is
// plain ASCII, otherwise a phrase of encoded words (words holding special characters are
// encoded as well, since they cannot stand unquoted).
QString EncodeDisplayName(QStringView name, const MailCharset& charset);
