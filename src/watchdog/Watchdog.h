#pragma once

#include "app/Clock.h"
#include "app/SettingsModel.h"
#include "recording/DebugWindowSink.h"
#include "watchdog/WatchdogView.h"

#include <QLocale>
#include <QString>
#include <functional>

// The watchdog's tick: at every interval it checks that enough packets have arrived since the
// last good tick. When they have not, it notes the failure, can close and re-open the port, and
// can send one alert email per failure episode.
class Watchdog {
public:
    struct Port {
        std::function<void()> Close;
        std::function<void()> Open;
        std::function<QString()> Name;
    };
    struct Mail {
        std::function<void(const QString& body)> Post;  // PostEmail
        std::function<bool()> Sending;                  // a send is still under way
    };

    Watchdog(SettingsModel& settings, WatchdogView& view, DebugWindowSink& debugWindow, Port port,
             Mail mail, const Clock& clock, std::function<void(int milliseconds)> pause,
             QLocale locale = QLocale::system());

    // Timer1Timer.
    void Tick();

    static constexpr int kReopenPauseMs = 1000;

private:
    void NoteFailure();
    void Reopen();
    void SendAlert();
    QString Now(const QString& format) const;

    SettingsModel& m_settings;
    WatchdogView& m_view;
    DebugWindowSink& m_debugWindow;
    Port m_port;
    Mail m_mail;
    const Clock& m_clock;
    std::function<void(int)> m_pause;
    QLocale m_locale;
};
