#pragma once

#include <QString>

// What the user sees of an email send, whoever shows it: the core passes it on to its front
// end, the test email prints it.
class EmailStatusView {
public:
    virtual ~EmailStatusView() = default;

    // "Sending email..." while a send runs, empty once it is over.
    virtual void ShowEmailStatus(const QString& text) = 0;
    // The server accepted the message; recipients as the settings name them.
    virtual void ShowEmailSent(const QString& recipients) = 0;
    // Nothing was sent; message: why, as the debug window's entry says it.
    virtual void ShowEmailFailed(const QString& message) = 0;
};
