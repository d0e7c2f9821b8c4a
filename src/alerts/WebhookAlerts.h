#pragma once

#include "alerts/WebhookNotifier.h"
#include "base/Clock.h"
#include "settings/SettingsModel.h"

#include <QString>
#include <cstdint>

// The webhook's side of the watchdog's alerts, with the email's rules and state of its own, so
// that neither holds back the other: one alert per failure episode, tried again at every
// failing tick until it is delivered; then a reminder every RemindMinutes while the episode
// lasts, and one recovery when traffic resumes (Recovery). Nothing goes out while Enabled is
// off, whatever SendMail says.
class WebhookAlerts {
public:
    WebhookAlerts(const SettingsModel& settings, WebhookNotifier& notifier, const Clock& clock);

    // A failing tick, at the point where the email's alert or reminder may go out.
    void AlertDue(const QString& alertBody);
    // The episode is over; recoveryBody is empty unless traffic resumed.
    void EpisodeEnded(const QString& recoveryBody);

private:
    void SendAlert(const QString& body);
    void SendReminder(const QString& body);
    void SendRecovery(const QString& body);

    const SettingsModel& m_settings;
    WebhookNotifier& m_notifier;
    const Clock& m_clock;
    int m_episode = 0;  // counts episodes, so that a late answer knows whether its own is on
    bool m_alerted = false;
    int64_t m_lastSentAt = 0;  // monotonic: the alert's or the last reminder's
    bool m_sending = false;    // an alert or reminder is under way
    int m_alertSendingFor = -1;
    QString m_recoveryAfterAlert;  // traffic resumed while the episode's alert was under way
};
