#pragma once

#include "app/Clock.h"
#include "app/MainWindowOptions.h"
#include "app/SettingsModel.h"
#include "recording/DebugWindowSink.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>

// The watchdog's tick: at every interval it checks that enough packets have arrived since the
// last good tick. When they have not, it notes the failure, can close and re-open the port, and
// can send one alert email per failure episode. Every transition of the alert's flag EmailSent
// back to false (re-arming the alert) happens here.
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
        std::function<void(const QString& body)> Post;  // PostEmail
        std::function<bool()> Sending;                  // a send is still under way
    };

    Watchdog(SettingsModel& settings, const MainWindowOptions& options,
             DebugWindowSink& debugWindow, Port port, Mail mail, const Clock& clock,
             std::function<void(int milliseconds)> pause, QLocale locale = QLocale::system());

    // The tick: a passing one re-arms the alert, a failing one notes the failure, re-opens the
    // port and sends the alert as the settings say.
    void Tick();
    // A packet arrived: it counts towards the next tick and re-arms the alert. Returns the
    // count so far.
    int32_t CountPacket();
    // The user connected or disconnected: the alert is re-armed.
    void ConnectionChanged();

    static constexpr int kReopenPauseMs = 1000;

    // A failing tick, with the packets it counted; raised before anything else it does.
    std::function<void(int32_t packets)> OnFailure;

private:
    void NoteFailure();
    void Reopen();
    void SendAlert();
    QString Now(const QString& format) const;

    SettingsModel& m_settings;
    const MainWindowOptions& m_options;
    DebugWindowSink& m_debugWindow;
    Port m_port;
    Mail m_mail;
    const Clock& m_clock;
    std::function<void(int)> m_pause;
    QLocale m_locale;
};
