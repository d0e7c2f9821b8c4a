#include "app/TallycordCore.h"

#include "base/Exception.h"
#include "base/FormatDateTime.h"
#include "serial/DiscardNotice.h"
#include "settings/EightBitCodePage.h"

#include <QTimer>

namespace {

// The flags are bytes on the line. A flag from a settings file kept in the 8-bit code page
// becomes that code page's bytes again, so that "€" from a Windows-1252 file matches the
// byte 0x80; a text the code page cannot hold goes byte for byte as Latin-1.
QByteArray FlagBytes(const QString& flag) {
    return EightBitCodePage::Encode(flag).value_or(flag.toLatin1());
}

}  // namespace

TallycordCore::TallycordCore(SettingsModel& settings, EditableMainWindowOptions& options,
                             FrontEnd& frontEnd, DebugWindowView& debugWindow, const Clock& clock,
                             const SettingsLocation& location, QObject* parent, QLocale locale)
    : QObject(parent),
      m_settings(settings),
      m_options(options),
      m_frontEnd(frontEnd),
      m_clock(clock),
      m_locale(locale),
      m_locationNotice(location.Notice()),
      m_debugWindow(debugWindow),
      m_recorder(
          settings, options, m_debugWindow, clock,
          [this](int32_t count) { return m_comPort.ReadText(count); }, locale),
      m_notifier(settings, static_cast<EmailStatusView&>(*this), m_debugWindow, clock, locale),
      m_credentials(settings, StoredSecret::MailPassword(), location),
      m_webhookCredentials(settings, StoredSecret::WebhookToken(), location),
      m_mqttCredentials(settings, StoredSecret::MqttPassword(), location),
      m_store(location.IniPath(), location.DefaultDataFile(), settings, options, m_comPort,
              {&m_credentials, &m_webhookCredentials, &m_mqttCredentials}),
      m_closing(m_store, {&m_credentials, &m_webhookCredentials, &m_mqttCredentials}),
      m_pause([this](int milliseconds, std::function<void()> then) {
          QTimer::singleShot(milliseconds, this, std::move(then));
      }),
      m_watchdog(
          settings, options, m_debugWindow,
          Watchdog::Port{[this] { ClosePort(); }, [this] { OpenPort(); },
                         [this] { return m_comPort.Port(); }},
          Watchdog::Mail{[this](const QString& body, std::function<void()> done) {
                             m_notifier.PostEmail(body, [this, done = std::move(done)] {
                                 AlertDone();
                                 done();
                             });
                         },
                         [this](const QString& body, const QString& subjectSuffix,
                                std::function<void(bool)> done) {
                             m_notifier.PostFollowUp(body, subjectSuffix, std::move(done));
                         },
                         [this] { return m_notifier.IsSending(); },
                         [this](const QString& body) { return AlertBody(body); }},
          clock,
          [this](int milliseconds, std::function<void()> then) {
              // The rest of the tick runs from the event loop: it needs the tick's guard.
              m_pause(milliseconds, [this, then = std::move(then)] { Guarded(then); });
          },
          locale),
      m_deviceWatch(m_comPort),
      m_webhook(
          settings, static_cast<WebhookStatusView&>(*this), m_debugWindow, clock,
          [this] { return m_comPort.Port(); }, locale),
      m_webhookAlerts(settings, m_webhook, clock),
      m_mqtt(settings, location.IniPath(), m_debugWindow, clock, locale) {
    m_comPort.OnRxChar = [this](int32_t count) { ComPortRxChar(count); };
    m_framer.OnPacket = [this](const QByteArray& str) { ComDataPacket1Packet(str); };
    // A packet's line is written with the read that brought its last byte, so it reaches the
    // file within the port's gathering time whatever else the event loop has to do.
    m_comPort.OnRxDone = [this] { m_recorder.File().Flush(); };
    m_framer.OnLimitDiscard = [this](qsizetype count, TComDataPacket::DiscardReason reason) {
        BytesDiscardedAtLimit(count, reason);
    };
    // An error from a packet or raw-data handler must not stop later deliveries; the port
    // catches it and the user sees it as an error.
    m_comPort.OnDeliveryError = [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            m_frontEnd.ShowError(ExceptionMessage(e));
        } catch (...) {
            m_frontEnd.ShowError(QStringLiteral("Unknown error"));
        }
    };
    m_timer1.OnTimer = [this] { Timer1Timer(); };
    m_watchdog.OnFailure = [this](int32_t packets) {
        m_mqtt.PublishState(LoggerState::Silent, m_comPort.Port());
        m_frontEnd.ShowEvent(CoreEvent::WatchdogFailure,
                             QStringLiteral("%1 packets since the last good check, %2 wanted "
                                            "every %3 s")
                                 .arg(packets)
                                 .arg(m_settings.WatchPackets)
                                 .arg(m_settings.WatchSeconds));
    };
    m_watchdog.OnTrafficResumed = [this] {
        m_frontEnd.ShowEvent(CoreEvent::TrafficResumed, m_comPort.Port());
    };
    m_watchdog.OnAlertDue = [this](const QString& body) { m_webhookAlerts.AlertDue(body); };
    m_watchdog.OnEpisodeEnded = [this](const QString& recoveryBody) {
        m_webhookAlerts.EpisodeEnded(recoveryBody);
    };
    m_comPort.OnDeviceGone = [this] { DeviceAbsent(CoreEvent::DeviceGone); };
    m_deviceWatch.OnDeviceBack = [this] { DeviceBack(); };
    m_deviceWatch.OnStillAbsent = [this](const QString& refusal) {
        TellAbsence(CoreEvent::DeviceMissing, refusal);
    };
    m_comPort.OnPortChange = [this](const QString& name) { SwitchPort(name); };
    m_deviceWatch.OnReopenError = [this](const QString& message) { m_frontEnd.ShowError(message); };
    connect(&m_mqtt, &MqttPublisher::event, this, &TallycordCore::ShowMqttEvent);
    // Where the secrets are kept is news for whoever reads the debug window, not a box that
    // waits for someone at start.
    for (CredentialStore* store : {&m_credentials, &m_webhookCredentials, &m_mqttCredentials}) {
        connect(store, &CredentialStore::notice, this, [this](const QString& text) {
            m_debugWindow.AddNotice(QString(), text, LogPriority::Warning);
        });
    }
}

TallycordCore::~TallycordCore() {
    // The framer lets go of the port before the port goes; the port closes when destroyed.
    m_framer.setComPort(nullptr);
}

bool TallycordCore::LoadSettings() {
    if (m_settings.Initialized) {
        return false;
    }
    m_settings.Initialized = true;

    if (!m_locationNotice.isEmpty()) {
        m_debugWindow.AddNotice(QString(), m_locationNotice, LogPriority::Notice);
    }
    m_store.Load();
    m_framer.setMaxBufferSize(m_settings.MaxPacket);
    m_timer1.SetInterval(WatchdogTimer::IntervalForSeconds(m_settings.WatchSeconds));
    ApplyFlags();
    AttachFramerByMode();
    StartMqtt();
    return true;
}

// The password may still be on its way from the credential store; a connect without it would
// be refused for nothing, and said so. A store that answers only after its time-out brings the
// password later, and the link starts over with it.
void TallycordCore::StartMqtt() {
    connect(&m_mqttCredentials, &CredentialStore::secretFilled, &m_mqtt, &MqttPublisher::Restart);
    if (!m_mqttCredentials.IsLoading()) {
        m_mqtt.Start();
        return;
    }
    connect(&m_mqttCredentials, &CredentialStore::loadFinished, &m_mqtt, &MqttPublisher::Start,
            Qt::SingleShotConnection);
}

void TallycordCore::ComDataPacket1Packet(const QByteArray& str) {
    m_frontEnd.ShowConnectionState(ConnectionState::Traffic);
    m_frontEnd.ShowPacketCount(m_watchdog.CountPacket());
    m_recorder.RecordPacket(str);
    // After the file: the record of truth comes first, whatever the broker does.
    m_mqtt.PublishState(LoggerState::Receiving, m_comPort.Port());
    m_mqtt.PublishPacket(str, m_comPort.Port());
}

// Said once for each run of discards, so that a device whose packets are all too long, or that
// never sends the start flag, does not fill the window; the framer tells again after a packet
// has come through.
void TallycordCore::BytesDiscardedAtLimit(qsizetype count, TComDataPacket::DiscardReason reason) {
    m_debugWindow.AddNotice(
        FormatDateTime(QStringLiteral("HH:mm:ss"), m_clock.LocalNow(), m_locale) +
            QStringLiteral("- "),
        DiscardNotice::Text(count, reason, m_settings.MaxPacket, m_options.Start()),
        LogPriority::Warning);
}

void TallycordCore::ComPortRxChar(int32_t count) {
    m_recorder.ShowRawData(count);
}

// A tick whose re-open or alert raises ends there; the error is shown and the timer keeps
// ticking.
void TallycordCore::Timer1Timer() {
    Guarded([this] { m_watchdog.Tick(); });
}

void TallycordCore::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        m_frontEnd.ShowError(ExceptionMessage(error));
    }
}

void TallycordCore::AttachFramerByMode() {
    m_framer.setComPort(m_options.Raw() ? nullptr : &m_comPort);
}

void TallycordCore::ToggleConnection() {
    AttachFramerByMode();
    if (m_comPort.Connected()) {
        m_deviceWatch.Stop();
        m_absence.reset();
        m_mqtt.PublishState(LoggerState::Disconnected, m_comPort.Port());
        try {
            ClosePort();
        } catch (const std::exception& error) {
            m_frontEnd.ShowMessage(ExceptionMessage(error) + QStringLiteral("\n\rCOM port error."));
        }
    } else {
        try {
            OpenPort();
        } catch (const std::exception& error) {
            m_frontEnd.ShowMessage(ExceptionMessage(error) +
                                   QStringLiteral("\n\rCOM port is probably in use."));
        }
    }
    m_timer1.SetEnabled(m_comPort.Connected());
    m_watchdog.ConnectionChanged();
    if (m_comPort.Connected()) {
        m_recorder.CheckOutputFile();
    }
}

// The display changes before the close: the lamp must be red when the port's after-close
// notice darkens and paints it.
void TallycordCore::ClosePort() {
    m_frontEnd.ShowConnectionState(ConnectionState::Disconnected);
    m_comPort.ClosePort();
}

void TallycordCore::OpenPort() {
    try {
        m_comPort.OpenPort();
    } catch (...) {
        m_frontEnd.ShowConnectionState(ConnectionState::Failed);
        m_mqtt.PublishState(LoggerState::Disconnected, m_comPort.Port());
        throw;
    }
    if (!m_comPort.HasDevice()) {
        DeviceAbsent(CoreEvent::DeviceMissing, m_comPort.DeviceRefusal());
        return;
    }
    m_frontEnd.ShowConnectionState(ConnectionState::Opened);
    if (m_absence) {  // back, and re-opened by the watchdog before the watch saw it
        m_deviceWatch.Stop();
        m_absence.reset();
        NoteDevice(CoreEvent::DeviceBack);
    }
}

void TallycordCore::SwitchPort(const QString& name) {
    m_deviceWatch.Stop();
    m_absence.reset();  // whatever kept the old device away says nothing of the new one
    ClosePort();
    m_comPort.setPort(name);
    OpenPort();
}

void TallycordCore::DeviceAbsent(CoreEvent event, const QString& refusal) {
    TellAbsence(event, refusal);
    m_frontEnd.ShowConnectionState(ConnectionState::Waiting);
    m_mqtt.PublishState(LoggerState::Waiting, m_comPort.Port());
    m_deviceWatch.Start();
}

// Written whatever the debug box says, like the email's failures: these are rare events that
// a user away from the window wants to find afterwards. A device that stays away is tried
// every second, and said again only when the system's reason changes.
void TallycordCore::TellAbsence(CoreEvent event, const QString& refusal) {
    if (m_absence == refusal) {
        return;
    }
    m_absence = refusal;
    if (refusal.isEmpty()) {
        NoteDevice(event);
    } else {
        NoteRefusal(refusal);
    }
}

void TallycordCore::DeviceBack() {
    m_absence.reset();
    NoteDevice(CoreEvent::DeviceBack);
    m_frontEnd.ShowConnectionState(ConnectionState::Opened);
}

void TallycordCore::NoteDevice(CoreEvent event) {
    const QString what = event == CoreEvent::DeviceGone      ? QStringLiteral("Device gone: ")
                         : event == CoreEvent::DeviceMissing ? QStringLiteral("Device missing: ")
                                                             : QStringLiteral("Device back: ");
    m_debugWindow.AddLine(FormatDateTime(u"HH:mm:ss", m_clock.LocalNow(), m_locale) +
                              QStringLiteral("- ") + what + m_comPort.Port(),
                          false);
    m_frontEnd.ShowEvent(event, m_comPort.Port());
}

void TallycordCore::NoteRefusal(const QString& refusal) {
    const QString detail = m_comPort.Port() + QStringLiteral(": ") + refusal;
    m_debugWindow.AddLine(FormatDateTime(u"HH:mm:ss", m_clock.LocalNow(), m_locale) +
                              QStringLiteral("- Cannot open ") + detail,
                          false);
    m_frontEnd.ShowEvent(CoreEvent::DeviceRefused, detail);
}

// Whoever reads an alert sent while the output file cannot be written learns that too, with
// the number of packets not saved.
QString TallycordCore::AlertBody(const QString& body) const {
    const QString trouble = m_recorder.File().Summary();
    return trouble.isEmpty() ? body : body + QStringLiteral("\n\r") + trouble;
}

void TallycordCore::ApplyFlags() {
    m_framer.setStartString(FlagBytes(m_options.Start()));
    m_framer.setStopString(FlagBytes(m_options.End()));
}

void TallycordCore::SaveSettings() {
    m_store.Save();
}

// An alert that failed with the login on may have failed for want of the password that no
// store could give: the user hears again why.
void TallycordCore::AlertDone() {
    if (!m_settings.EmailSent && m_settings.MailLogin) {
        m_credentials.RepeatNotice();
    }
}

void TallycordCore::PostEmail(const QString& body, std::function<void()> done) {
    m_notifier.PostEmail(body, std::move(done));
}

void TallycordCore::ShowEmailStatus(const QString& text) {
    m_frontEnd.ShowEmailStatus(text);
}

void TallycordCore::ShowEmailSent(const QString& recipients) {
    m_frontEnd.ShowEvent(CoreEvent::EmailSent, recipients);
}

void TallycordCore::ShowEmailFailed(const QString& message) {
    m_frontEnd.ShowEvent(CoreEvent::EmailFailed, message);
}

void TallycordCore::PostWebhook(WebhookEvent event, const QString& body,
                                std::function<void(bool sent)> done) {
    m_webhook.Post(event, body, std::move(done));
}

void TallycordCore::ShowWebhookSent(WebhookEvent event, const QString& target) {
    m_frontEnd.ShowEvent(CoreEvent::WebhookSent,
                         WebhookMessage::EventName(event) + QStringLiteral(" to ") + target);
}

void TallycordCore::ShowWebhookFailed(WebhookEvent event, const QString& message) {
    m_frontEnd.ShowEvent(CoreEvent::WebhookFailed,
                         WebhookMessage::EventName(event) + QStringLiteral(": ") + message);
}

void TallycordCore::ShowMqttEvent(MqttEvent what, const QString& detail) {
    switch (what) {
        case MqttEvent::Connected:
            m_frontEnd.ShowEvent(CoreEvent::MqttConnected, detail);
            return;
        case MqttEvent::Disconnected:
            m_frontEnd.ShowEvent(CoreEvent::MqttDisconnected, detail);
            return;
        case MqttEvent::Refused:
            m_frontEnd.ShowEvent(CoreEvent::MqttRefused, detail);
            return;
        case MqttEvent::Dropped:
            m_frontEnd.ShowEvent(CoreEvent::MqttDropped, detail);
            return;
    }
}
