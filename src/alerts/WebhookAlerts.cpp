/*
 * Tracks failure episodes for the webhook. AlertDue posts the episode's alert until one is
 * delivered, then reminders spaced by MailRemindMinutes. EpisodeEnded advances the episode counter
 * and sends a recovery if the alert had gone out. m_sending keeps at most one alert or reminder in
 * flight. Each completion compares its captured episode with m_episode, so a late answer leaves
 * the next episode's state alone.
 */
#include "alerts/WebhookAlerts.h"

#include <utility>

namespace {

constexpr int64_t kMsPerMinute = 60 * 1000;

}  // namespace

WebhookAlerts::WebhookAlerts(const SettingsModel& settings, WebhookNotifier& notifier,
                             const Clock& clock)
    : m_settings(settings), m_notifier(notifier), m_clock(clock) {}

void WebhookAlerts::AlertDue(const QString& alertBody) {
    if (!m_settings.WebhookEnabled || m_sending) {
        return;
    }
    if (!m_alerted) {
        SendAlert(alertBody);
    } else {
        SendReminder(alertBody);
    }
}

void WebhookAlerts::EpisodeEnded(const QString& recoveryBody) {
    // Post-increment: ended is the episode just closed, and every callback still holding that
    // number now sees a mismatch with m_episode.
    const int ended = m_episode++;
    const bool alerted = std::exchange(m_alerted, false);
    if (recoveryBody.isEmpty()) {
        return;
    }
    // When the ended episode's alert is still under way, its outcome decides: the body is kept and
    // sent only if that alert turns out delivered.
    if (alerted) {
        SendRecovery(recoveryBody);
    } else if (m_alertSendingFor == ended) {
        // Whether there was an outage worth a recovery is known once the alert's request ends.
        m_recoveryAfterAlert = recoveryBody;
    }
}

void WebhookAlerts::SendAlert(const QString& body) {
    const int episode = m_episode;
    m_sending = true;
    m_alertSendingFor = episode;
    m_notifier.Post(WebhookEvent::Alert, body, [this, episode](bool sent) {
        m_sending = false;
        m_alertSendingFor = -1;
        const QString recovery = std::exchange(m_recoveryAfterAlert, QString());
        if (!sent) {
            return;  // the next failing tick tries again
        }
        // Same episode: the alert counts and reminders are timed from now. Otherwise the episode
        // ended while the request ran, and a stored recovery follows the delivered alert.
        if (episode == m_episode) {
            m_alerted = true;
            m_lastSentAt = m_clock.MonotonicMSecs();
        } else if (!recovery.isEmpty()) {
            SendRecovery(recovery);
        }
    });
}

void WebhookAlerts::SendReminder(const QString& body) {
    const int64_t interval = int64_t{m_settings.MailRemindMinutes} * kMsPerMinute;
    // MailRemindMinutes of 0 or less turns reminders off. With 10 the interval is 600000 ms, and a
    // reminder goes only once that long has passed since m_lastSentAt.
    if (interval <= 0 || m_clock.MonotonicMSecs() - m_lastSentAt < interval) {
        return;
    }
    const int episode = m_episode;
    m_sending = true;
    m_notifier.Post(WebhookEvent::Reminder, body, [this, episode](bool sent) {
        m_sending = false;
        // A reminder that failed is tried again at the next failing tick.
        if (sent && episode == m_episode) {
            m_lastSentAt = m_clock.MonotonicMSecs();
        }
    });
}

void WebhookAlerts::SendRecovery(const QString& body) {
    if (m_settings.WebhookEnabled && m_settings.MailRecovery) {
        m_notifier.Post(WebhookEvent::Recovery, body);
    }
}
