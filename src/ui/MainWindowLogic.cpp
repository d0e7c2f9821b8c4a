/*
 * Drives the main window. The constructor wires the serial port, framer, recorder, notifier,
 * credential store, settings store and watchdog together through callbacks. FormCreate loads the
 * settings once and applies them, and btnStartClick toggles the port. Errors raised in port
 * deliveries and watchdog ticks become messages in the view.
 */
#include "ui/MainWindowLogic.h"

#include "app/Exception.h"

#include <QThread>

// The callbacks capture this and call m_comPort and m_notifier, so they may only run once
// construction is done. m_pause blocks the calling thread, and the watchdog reaches it through a
// lambda.
MainWindowLogic::MainWindowLogic(SettingsModel& settings, MainWindowView& view, const Clock& clock,
                                 const SettingsLocation& location, QObject* parent, QLocale locale)
    : QObject(parent),
      m_settings(settings),
      m_view(view),
      m_debugWindow(view),
      m_recorder(
          settings, view, m_debugWindow, clock,
          [this](int32_t count) { return m_comPort.ReadText(count); }, locale),
      m_notifier(settings, view, clock, locale),
      m_credentials(settings),
      m_store(location.IniPath(), location.DefaultDataFile(), settings, view, m_comPort,
              &m_credentials),
      m_pause([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }),
      m_watchdog(
          settings, view, m_debugWindow,
          Watchdog::Port{[this] { m_comPort.ClosePort(); }, [this] { m_comPort.OpenPort(); },
                         [this] { return m_comPort.Port(); }},
          Watchdog::Mail{[this](const QString& body) { m_notifier.PostEmail(body); },
                         [this] { return m_notifier.IsSending(); }},
          clock, [this](int milliseconds) { m_pause(milliseconds); }, locale) {
    // The recorder is fed from two sides: character counts straight from the port, and packets
    // from the framer while the framer is attached.
    m_comPort.OnRxChar = [this](int32_t count) { m_recorder.ComPortRxChar(count); };
    m_framer.OnPacket = [this](const QByteArray& str) { m_recorder.ComDataPacket1Packet(str); };
    // An error from a packet or raw-data handler must not stop later deliveries; the port
    // catches it and the user sees it in the general error box.
    m_comPort.OnDeliveryError = [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            m_view.ShowError(ExceptionMessage(e));
        } catch (...) {
            m_view.ShowError(QStringLiteral("Unknown error"));
        }
    };
    // A tick whose re-open or alert raises ends there; the error goes to the general error box
    // and the timer keeps ticking.
    m_timer1.OnTimer = [this] {
        try {
            Timer1Timer();
        } catch (const std::exception& error) {
            m_view.ShowError(ExceptionMessage(error));
        }
    };
    connect(&m_credentials, &CredentialStore::notice, this,
            [this](const QString& text) { m_view.ShowMessage(text); });
}

MainWindowLogic::~MainWindowLogic() {
    // The framer lets go of the port before the port goes; the port closes when destroyed.
    m_framer.setComPort(nullptr);
}

// Initialized lives in the shared model, so this runs once per process. Load must come first: the
// timer interval uses WatchSeconds, the framer's markers use Start and End, and Auto decides the
// final connect.
void MainWindowLogic::FormCreate() {
    if (m_settings.Initialized) {
        return;
    }
    m_settings.Initialized = true;

    m_store.Load();
    m_timer1.SetInterval(WatchdogTimer::IntervalForSeconds(m_settings.WatchSeconds));
    edStartChange();
    m_view.SetUpTray(m_view.Minimize());
    if (m_view.StartMinimized()) {
        m_view.MinimizeAtStart();
    }
    AttachFramerByMode();
    m_view.UpdateModeControls();
    m_view.ShowEmailIndicator(m_settings.SendMail);
    m_view.SetLabel4Caption(QString());
    if (m_view.Auto()) {
        btnStartClick();
    }
}

// In raw mode the framer gets no port, so it receives no data.
void MainWindowLogic::AttachFramerByMode() {
    m_framer.setComPort(m_view.Raw() ? nullptr : &m_comPort);
}

// A failed close still resets the controls to Connect, while a failed open leaves the controls and
// the lamp unchanged. Afterwards the timer runs only if the port ended up connected, and every
// click clears EmailSent.
void MainWindowLogic::btnStartClick() {
    AttachFramerByMode();
    if (m_comPort.Connected()) {
        m_view.SetLampKind(lkRedLight);
        try {
            m_comPort.ClosePort();
        } catch (const std::exception& error) {
            m_view.ShowMessage(ExceptionMessage(error) + QStringLiteral("\n\rCOM port error."));
        }
        m_view.ShowConnectionControls(QStringLiteral("Connect"), true);
    } else {
        try {
            m_comPort.OpenPort();
            m_view.SetLampKind(lkYellowLight);
            m_view.ShowConnectionControls(QStringLiteral("Disconnect"), false);
        } catch (const std::exception& error) {
            m_view.ShowMessage(ExceptionMessage(error) +
                               QStringLiteral("\n\rCOM port is probably in use."));
        }
    }
    m_timer1.SetEnabled(m_comPort.Connected());
    m_settings.EmailSent = false;
}

void MainWindowLogic::edStartChange() {
    // toLatin1 gives one byte per character, and characters outside Latin-1 become '?'.
    m_framer.setStartString(m_view.Start().toLatin1());
    m_framer.setStopString(m_view.End().toLatin1());
}

void MainWindowLogic::SaveSettings() {
    m_store.Save();
}

void MainWindowLogic::PostEmail(const QString& body, std::function<void()> done) {
    m_notifier.PostEmail(body, std::move(done));
}
