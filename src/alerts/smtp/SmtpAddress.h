#pragma once

#include <QString>

// One recipient: the address used on the wire, and the display name shown in the "To" header
// (empty when there is none).
struct SmtpAddress {
    QString Address;
    QString Name;

    friend bool operator==(const SmtpAddress&, const SmtpAddress&) = default;
};
