/*
 * Keeps the failure-episode state behind the watchdog's tick. Tick either re-arms the alert or
 * opens an episode; it can close the port and continue in AfterPause after the pause, while
 * CountPacket and ConnectionChanged end the episode. Alerts go out through Mail.Post, and
 * reminders and recovery emails through Mail.FollowUp. Episode ids and the pause generation let
 * late callbacks tell whether their episode or pause is still current. EmailSent, shared with the
 * notifier, decides whether an alert is still due.
 */
#include "alerts/Watchdog.h"

#include "base/FormatDateTime.h"

namespace {

const QString kDateLineFormat = QStringLiteral("DDD DD MMM YYYY - HH:mm:ss");
const QString kSeparator = QStringLiteral("\n\r");

// Hours do not wrap: 3723000 ms is 3723 s, giving "01:02:03", and 90000000 ms gives "25:00:00".
QString Duration(int64_t msecs) {
    const int64_t seconds = msecs / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

Watchdog::Watchdog(SettingsModel& settings, const MainWindowOptions& options,
                   DebugWindowSink& debugWindow, Port port, Mail mail, const Clock& clock,
                   Pause pause, QLocale locale)
    : m_settings(settings),
      m_options(options),
      m_debugWindow(debugWindow),
      m_port(std::move(port)),
      m_mail(std::move(mail)),
      m_clock(clock),
      m_pause(std::move(pause)),
      m_locale(std::move(locale)) {}

void Watchdog::Tick() {
    if (m_pausing) {
        return;  // the port is closed for the re-open; this tick has nothing to check
    }
    // Passing tick: the count restarts for the next interval and EmailSent is cleared to re-arm
    // the alert. EndEpisode(false) closes any open episode without a recovery body.
    if (m_settings.PacketCount >= m_settings.WatchPackets) {
        m_settings.PacketCount = 0;
        m_settings.EmailSent = false;
        EndEpisode(false);
        return;
    }
    NoteFailure();
    // Id 0 means no episode, so only the first failing tick takes a fresh id and records when the
    // trouble was noticed; later failing ticks keep it.
    if (m_episode.Id == 0) {
        m_episode.Id = ++m_lastEpisodeId;
        m_episode.NoticedAt = Now();
    }
    if (!m_settings.RetryPort) {
        AlertOrRemind();
        return;
    }
    CloseForReopen();
    // The device gets a moment to settle while closed; the program goes on meanwhile.
    m_pausing = true;
    // The generation is captured so that a continuation queued before a ConnectionChanged can be
    // recognised as stale.
    const int generation = m_pauseGeneration;
    m_pause(kReopenPauseMs, [this, generation] { AfterPause(generation); });
}

int32_t Watchdog::CountPacket() {
    // Every packet re-arms the alert and ends an open episode as traffic resumed, which is what
    // can lead to the recovery email.
    m_settings.EmailSent = false;
    EndEpisode(true);
    return ++m_settings.PacketCount;
}

void Watchdog::ConnectionChanged() {
    m_settings.EmailSent = false;
    // Clearing m_pausing and bumping the generation cancels a pending re-open: the queued
    // AfterPause finds a stale generation and returns, and ticks stop being skipped.
    m_pausing = false;
    ++m_pauseGeneration;
    EndEpisode(false);
}

void Watchdog::NoteFailure() {
    if (OnFailure) {
        OnFailure(m_settings.PacketCount);
    }
    if (m_options.Debug() && !m_options.Raw()) {
        m_debugWindow.AddLine(
            Format(QStringLiteral("HH:mm:ss"), NowMs()) + QStringLiteral("- COM Port Error."),
            false);
    }
}

void Watchdog::CloseForReopen() {
    // A failed close only logs an error notice; the pause and re-open still follow.
    try {
        m_port.Close();
    } catch (const std::exception&) {
        m_debugWindow.AddNotice(Format(kDateLineFormat, NowMs()) + u' ',
                                QStringLiteral("COM Port error."), LogPriority::Error, false);
    }
}

void Watchdog::AfterPause(int generation) {
    if (generation != m_pauseGeneration) {
        return;  // the user connected or disconnected meanwhile
    }
    // Cleared before Open, so ticks run again even when Open throws.
    m_pausing = false;
    m_port.Open();  // an error ends the tick here, alert included
    AlertOrRemind();
}

void Watchdog::AlertOrRemind() {
    if (OnAlertDue) {
        OnAlertDue(AlertBody());
    }
    if (!m_settings.SendMail) {
        return;
    }
    // EmailSent false means no alert has gone out since the last re-arm, so one is tried. Once it
    // is true, only an episode whose own alert was accepted gets reminders.
    if (!m_settings.EmailSent) {
        SendAlert();
    } else if (m_episode.Alerted) {
        SendReminder();
    }
}

// One alert per failure episode: a send already under way (an earlier tick's alert or a test
// email) is left to finish; if it fails, the next failing tick tries again.
void Watchdog::SendAlert() {
    if (m_mail.Sending && m_mail.Sending()) {
        return;
    }
    // The captured id lets OnAlertSent tell the current episode apart from one that ended while
    // this alert was in flight.
    const int episodeId = m_episode.Id;
    m_episode.AlertSending = true;
    try {
        m_mail.Post(AlertBody(), [this, episodeId] { OnAlertSent(episodeId); });
    } catch (...) {
        m_episode.AlertSending = false;  // nothing went out and nothing will report back
        throw;
    }
}

void Watchdog::OnAlertSent(int episodeId) {
    // PostEmail's done carries no result, so the flag the send left behind is read instead.
    const bool sent = m_settings.EmailSent;
    // Traffic came back while this alert was being sent: the recovery goes out only if the alert
    // was accepted, and the current episode is not touched.
    if (m_endedWhileAlerting && m_endedWhileAlerting->Id == episodeId) {
        const Episode ended = *m_endedWhileAlerting;
        m_endedWhileAlerting.reset();
        if (sent) {
            SendRecovery(ended);
        }
        return;
    }
    // The episode ended some other way meanwhile, so there is nothing left to update.
    if (m_episode.Id != episodeId) {
        return;
    }
    m_episode.AlertSending = false;
    if (sent) {
        m_episode.Alerted = true;
        m_episode.LastMailAt = m_clock.MonotonicMSecs();
    }
}

void Watchdog::SendReminder() {
    // Minutes are widened to 64 bits before multiplying, and 0 or less disables reminders. With 30
    // minutes the interval is 1800000 ms, measured on the monotonic clock from LastMailAt.
    const int64_t interval = int64_t{m_settings.MailRemindMinutes} * kMsPerMinute;
    if (interval <= 0 || m_clock.MonotonicMSecs() - m_episode.LastMailAt < interval ||
        (m_mail.Sending && m_mail.Sending())) {
        return;
    }
    // The id keeps a late reminder result from moving the next episode's LastMailAt.
    const int episodeId = m_episode.Id;
    m_mail.FollowUp(AlertBody(), QStringLiteral(" - still failing"), [this, episodeId](bool sent) {
        // A reminder that failed is tried again at the next failing tick.
        if (sent && m_episode.Id == episodeId) {
            m_episode.LastMailAt = m_clock.MonotonicMSecs();
        }
    });
}

void Watchdog::EndEpisode(bool trafficResumed) {
    if (m_episode.Id == 0) {
        return;
    }
    Episode ended = m_episode;
    // The current episode is cleared at once; the copy carries what the callbacks and the recovery
    // email need.
    m_episode = Episode{};
    ended.EndedAt = Now();
    if (OnEpisodeEnded) {
        OnEpisodeEnded(trafficResumed ? RecoveryBody(ended) : QString());
    }
    // A connect or disconnect reaches only OnEpisodeEnded, with an empty body; only resumed
    // traffic goes further.
    if (!trafficResumed) {
        return;
    }
    if (OnTrafficResumed) {
        OnTrafficResumed();
    }
    if (ended.AlertSending) {
        // Whether there was an outage worth a recovery email is known when the alert's send
        // is over.
        m_endedWhileAlerting = ended;
    } else if (ended.Alerted) {
        SendRecovery(ended);
    }
}

void Watchdog::SendRecovery(const Episode& episode) {
    // A recovery email needs both SendMail and MailRecovery, and its result is not tracked.
    if (!m_settings.SendMail || !m_settings.MailRecovery) {
        return;
    }
    m_mail.FollowUp(RecoveryBody(episode), QStringLiteral(" - restored"), {});
}

QString Watchdog::RecoveryBody(const Episode& episode) const {
    const QStringList lines{
        Format(kDateLineFormat, NowMs()),
        QStringLiteral("Tallycord recovered."),
        QStringLiteral("Packets arrive again on ") + m_port.Name(),
        QStringLiteral("Trouble noticed: ") + Format(kDateLineFormat, episode.NoticedAt.Wall),
        QStringLiteral("Trouble ended: ") + Format(kDateLineFormat, episode.EndedAt.Wall),
        QStringLiteral("Duration: ") +
            Duration(episode.EndedAt.Monotonic - episode.NoticedAt.Monotonic),
    };
    return lines.join(kSeparator);
}

QString Watchdog::AlertBody() const {
    const QString body = Format(kDateLineFormat, NowMs()) + kSeparator +
                         QStringLiteral("Tallycord error.") + kSeparator +
                         QStringLiteral("Communication failed on ") + m_port.Name();
    // Without CompleteAlertBody, the three-part body is used unchanged.
    return m_mail.CompleteAlertBody ? m_mail.CompleteAlertBody(body) : body;
}

QString Watchdog::Format(const QString& format, int64_t msecs) const {
    // msecs counts milliseconds since the epoch, so both NowMs and a Moment's Wall can be passed
    // here.
    return FormatDateTime(format, QDateTime::fromMSecsSinceEpoch(msecs), m_locale);
}
