#pragma once

#include "alerts/WebhookMessage.h"
#include "alerts/WebhookSender.h"
#include "alerts/WebhookStatusView.h"
#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "settings/PasswordFile.h"
#include "settings/SettingsModel.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Sends one webhook request for an alert event with the text its email would have. The
// settings are read afresh at every call, and the token file at every request, like the mail
// password file. A failure is one entry in the debug window, written whether or not the debug
// window is on, like the email's: the date line, "Webhook (<event>): ", the target (scheme and
// host only) and why, then "Unable to send webhook" on a line of its own.
class WebhookNotifier : public QObject {
    Q_OBJECT

public:
    WebhookNotifier(const SettingsModel& settings, WebhookStatusView& status,
                    DebugWindowSink& debugWindow, const Clock& clock,
                    std::function<QString()> portName, QLocale locale = QLocale::system(),
                    QObject* parent = nullptr);

    // Starts the request and returns; done(sent) runs from the event loop when it is over.
    void Post(WebhookEvent event, const QString& body, std::function<void(bool sent)> done = {});

    // Time limit, reply bound and trusted authorities for the requests that start afterwards.
    void SetSenderOptions(WebhookSenderOptions options);

private:
    void Fail(WebhookEvent event, const QString& target, const QString& why,
              const std::function<void(bool sent)>& done);
    // Why no request can go out with the settings (the URL, the format, the token file);
    // empty when one can, token then holding the token.
    QString Unusable(const QUrl& url, QString& token) const;
    // The token: from the token file when there is one, otherwise the setting; or why the
    // file cannot be used.
    PasswordFile::Reading Token() const;

    const SettingsModel& m_settings;
    WebhookStatusView& m_status;
    DebugWindowSink& m_debugWindow;
    const Clock& m_clock;
    std::function<QString()> m_portName;
    QLocale m_locale;
    WebhookSender* m_sender;  // owned as a child; replaced with new options
};
