#pragma once

#include "alerts/WebhookMessage.h"

#include <QString>

// What the user hears of a webhook request beyond the debug window's failure entry: the core
// passes it on to its front end (the service's log), the test webhook prints it. Texts show the
// URL's scheme and host only.
class WebhookStatusView {
public:
    virtual ~WebhookStatusView() = default;

    // The receiver answered with a 2xx status; target: the URL's scheme and host.
    virtual void ShowWebhookSent(WebhookEvent event, const QString& target) = 0;
    // Nothing was delivered; message: the target and why.
    virtual void ShowWebhookFailed(WebhookEvent event, const QString& message) = 0;
};
