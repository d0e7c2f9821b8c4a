#pragma once

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "settings/MainWindowOptions.h"
#include "settings/SettingsModel.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// The watchdog's tick: at every interval it checks that enough packets have arrived since the
// last good tick. When they have not, it notes the failure, can close and re-open the port, and
// can send one alert email per failure episode. Every transition of the alert's flag EmailSent
// back to false (re-arming the alert) happens here.
//
// An episode runs from the first failing tick after traffic until traffic flows again or the
// user connects or disconnects. Once its alert has gone out, it can be followed by reminders
// while it lasts (RemindMinutes) and by one recovery email when packets arrive again
// (Recovery).
class Watchdog {
public:
    // The port's close and open as the user's Connect/Disconnect does them, connection display
    // included.
    struct Port {
        std::function<void()> Close;
        std::function<void()> Open;  // raises when the port cannot be opened
        std::function<QString()> Name;
    };
    struct Mail {
        // PostEmail; done runs when the send is over, EmailSent telling whether it went out.
        std::function<void(const QString& body, std::function<void()> done)> Post;
        // An email after the alert, with a suffix to the subject; it waits for a send under way.
        std::function<void(const QString& body, const QString& subjectSuffix,
                           std::function<void(bool sent)> done)>
            FollowUp;
        std::function<bool()> Sending;  // a send is still under way
        // Adds what else the reader of an alert or reminder should know; may be empty.
        std::function<QString(const QString& body)> CompleteAlertBody;
    };
    // Runs then once the time has passed, from the event loop; the thread is not held.
    using Pause = std::function<void(int milliseconds, std::function<void()> then)>;

    Watchdog(SettingsModel& settings, const MainWindowOptions& options,
             DebugWindowSink& debugWindow, Port port, Mail mail, const Clock& clock, Pause pause,
             QLocale locale = QLocale::system());

    // The tick: a passing one re-arms the alert, a failing one notes the failure, re-opens the
    // port and sends the alert as the settings say. With the re-open, the port stays closed
    // for a pause and the rest of the tick (open, alert) runs after it; ticks that fall inside
    // the pause do nothing. An error from opening the port ends the tick, alert included, and
    // reaches whoever runs the pause's continuation.
    void Tick();
    // A packet arrived: it counts towards the next tick and re-arms the alert; the first one
    // after an alert that went out sends the recovery email. Returns the count so far.
    int32_t CountPacket();
    // The user connected or disconnected: the alert is re-armed and a pending re-open dropped.
    void ConnectionChanged();

    static constexpr int kReopenPauseMs = 1000;
    static constexpr int64_t kMsPerMinute = 60 * 1000;

    // A failing tick, with the packets it counted; raised before anything else it does.
    std::function<void(int32_t packets)> OnFailure;
    // The first packet after a failing tick: the episode is over because traffic came back.
    // Raised once per episode, whether or not an alert went out.
    std::function<void()> OnTrafficResumed;
    // Another way out for the alerts (the webhook), with its own rules: each failing tick at
    // the point where an alert or reminder may go out, whatever SendMail says, with the alert's
    // body; and the episode's end, with the recovery's body when traffic resumed (empty
    // otherwise).
    std::function<void(const QString& alertBody)> OnAlertDue;
    std::function<void(const QString& recoveryBody)> OnEpisodeEnded;

private:
    // When something happened: the wall clock's time for the messages, the monotonic reading
    // for what lasted, so that a step of the system's clock neither sends a reminder at once
    // nor holds it back for hours.
    struct Moment {
        int64_t Wall = 0;
        int64_t Monotonic = 0;
    };
    struct Episode {
        int Id = 0;            // 0: no episode
        Moment NoticedAt;      // the first failing tick
        bool Alerted = false;  // its alert went out
        bool AlertSending = false;
        int64_t LastMailAt = 0;  // monotonic: the alert's or the last reminder's
        Moment EndedAt;          // traffic came back while the alert was still being sent
    };

    void NoteFailure();
    void CloseForReopen();
    void AfterPause(int generation);
    void AlertOrRemind();
    void SendAlert();
    void OnAlertSent(int episodeId);
    void SendReminder();
    void EndEpisode(bool trafficResumed);
    void SendRecovery(const Episode& episode);
    QString RecoveryBody(const Episode& episode) const;
    QString AlertBody() const;
    QString Format(const QString& format, int64_t msecs) const;
    int64_t NowMs() const { return m_clock.MSecsSinceEpoch(); }
    Moment Now() const { return Moment{NowMs(), m_clock.MonotonicMSecs()}; }

    SettingsModel& m_settings;
    const MainWindowOptions& m_options;
    DebugWindowSink& m_debugWindow;
    Port m_port;
    Mail m_mail;
    const Clock& m_clock;
    Pause m_pause;
    QLocale m_locale;
    bool m_pausing = false;
    int m_pauseGeneration = 0;  // a connect or disconnect drops the pending re-open
    Episode m_episode;
    std::optional<Episode> m_endedWhileAlerting;
    int m_lastEpisodeId = 0;
};
