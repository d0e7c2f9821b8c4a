#pragma once

#include "app/Clock.h"
#include "app/CredentialStore.h"
#include "app/SettingsLocation.h"
#include "app/SettingsModel.h"
#include "app/SettingsStore.h"
#include "recording/DebugWindowSink.h"
#include "recording/PacketRecorder.h"
#include "serial/TComDataPacket.h"
#include "serial/TComPort.h"
#include "ui/MainWindowView.h"
#include "watchdog/EmailNotifier.h"
#include "watchdog/Watchdog.h"
#include "watchdog/WatchdogTimer.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>

// What the main window does, without its widgets: it owns the serial port, the framer, the
// watchdog timer, the recorder, the watchdog and the email notifier, loads the settings at
// creation, saves them at close, and carries out Connect/Disconnect.
class MainWindowLogic : public QObject {
    Q_OBJECT

public:
    MainWindowLogic(SettingsModel& settings, MainWindowView& view, const Clock& clock,
                    const SettingsLocation& location, QObject* parent = nullptr,
                    QLocale locale = QLocale::system());
    ~MainWindowLogic() override;

    TComPort& ComPort() { return m_comPort; }
    TComDataPacket& ComDataPacket1() { return m_framer; }
    WatchdogTimer& Timer1() { return m_timer1; }
    EmailNotifier& Notifier() { return m_notifier; }
    DebugWindowSink& DebugWindow() { return m_debugWindow; }
    CredentialStore& Credentials() { return m_credentials; }
    SettingsStore& Settings() { return m_store; }

    // The creation steps; they run once per process.
    void FormCreate();
    // Connect or disconnect.
    void btnStartClick();
    // The start and end flag boxes' texts become the framer's flags.
    void edStartChange();
    // Writes every setting, the port's keys first. A key that cannot be written raises
    // EIniFileException; the file then stays bound so that the next close tries again.
    void SaveSettings();
    // Starts sending one email; see EmailNotifier::PostEmail.
    void PostEmail(const QString& body, std::function<void()> done = {});
    // The watchdog's tick.
    void Timer1Timer() { m_watchdog.Tick(); }

    // The watchdog's one-second pause; tests replace it.
    void SetPause(std::function<void(int milliseconds)> pause) { m_pause = std::move(pause); }

private:
    void AttachFramerByMode();

    SettingsModel& m_settings;
    MainWindowView& m_view;
    TComPort m_comPort;
    TComDataPacket m_framer;
    WatchdogTimer m_timer1;
    DebugWindowSink m_debugWindow;
    PacketRecorder m_recorder;
    EmailNotifier m_notifier;
    CredentialStore m_credentials;
    SettingsStore m_store;
    std::function<void(int)> m_pause;
    Watchdog m_watchdog;
};
