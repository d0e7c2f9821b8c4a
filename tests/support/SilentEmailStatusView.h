#pragma once

#include "alerts/EmailStatusView.h"

// An email status view that shows nothing; a test's window overrides only what it watches.
class SilentEmailStatusView : public EmailStatusView {
public:
    void ShowEmailStatus(const QString&) override {}
    void ShowEmailSent(const QString&) override {}
    void ShowEmailFailed(const QString&) override {}
};
