#pragma once

#include "alerts/smtp/SmtpAddress.h"

#include <QList>
#include <QStringView>

// Turns the recipient text of the mail settings into addresses, in the order of the text.
//
// Commas and semicolons outside double quotes and parentheses separate entries; a colon drops
// what came before it in its entry (group syntax); a backslash protects the next character.
// An entry is either "Name <address>" or words of which the one holding "@" is the address and
// the words before it the name; parenthesised comments are dropped. Blank entries and "<>"
// alone give nothing.
//
// Throws Exception("@ Outside address") when an "@" follows an address already closed by ">".
QList<SmtpAddress> ParseRecipients(QStringView text);
