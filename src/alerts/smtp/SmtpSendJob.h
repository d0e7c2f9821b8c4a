#pragma once

#include "alerts/smtp/SmtpAddress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// Everything one send needs: where to, how, and what.
struct SmtpSendJob {
    QString Host;  // host name or dotted IPv4 address; also the name the certificate must carry
    int32_t Port = 25;
    bool UseTls = false;    // TLS from the first byte
    bool StartTls = false;  // plain first, TLS after STARTTLS; UseTls takes precedence
    bool Login = false;     // AUTH LOGIN, when the server offers it
    QString Username;
    QString Password;  // travels only in the AUTH LOGIN exchange; never logged
    QString From;
    QList<SmtpAddress> Recipients;
    QByteArray Message;  // header lines, empty line, stuffed body lines; without the final "."
};

// How a send ended. Error is empty exactly when the message was accepted. CloseError holds a
// socket failure while "QUIT" was being written after the conversation (a server that drops
// the connection once it has the message); it changes nothing about Sent.
struct SmtpOutcome {
    bool Sent = false;
    QString Error;
    QString CloseError;
};
