#pragma once

#include "alerts/EmailNotifier.h"
#include "alerts/Watchdog.h"
#include "alerts/WatchdogTimer.h"
#include "alerts/WebhookAlerts.h"
#include "alerts/WebhookNotifier.h"
#include "alerts/WebhookStatusView.h"
#include "app/ClosingSave.h"
#include "app/FrontEnd.h"
#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "publishing/MqttPublisher.h"
#include "recording/OutputFileWarningView.h"
#include "recording/PacketRecorder.h"
#include "serial/DeviceReturnWatch.h"
#include "serial/TComDataPacket.h"
#include "serial/TComPort.h"
#include "settings/CredentialStore.h"
#include "settings/EditableMainWindowOptions.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Tallycord without its windows: the serial port, the framer, the watchdog timer and tick, the
// packet recorder, the debug window's text, the email and webhook notifiers, the credential
// stores of the mail password, the webhook token and the MQTT password, the MQTT publisher and
// the settings file. Nothing here needs a widget.
//
// A front end hands it three objects that outlive it:
//   - the main window's options: the window's controls, or a MainWindowOptionValues where
//     there is no window. The core only reads them; loading the settings file writes them.
//   - a FrontEnd, which shows connection states, the packet count, the email status, messages
//     and errors (a message must not block);
//   - a DebugWindowView, which receives the debug window's text in batches.
// With them goes a SettingsLocation (the settings file, and the output file to use when the
// settings name none). It then calls LoadSettings() once, ToggleConnection() to connect or
// disconnect (the core connects nothing by itself; the window does at start when Auto is on), and,
// if it keeps the settings, Closing().Start() (or each credential store's Save() and then
// SaveSettings()) before it ends. Everything runs on the thread of the event loop, which
// QCoreApplication is enough for.
class TallycordCore : public QObject, private EmailStatusView, private WebhookStatusView {
    Q_OBJECT

public:
    TallycordCore(SettingsModel& settings, EditableMainWindowOptions& options, FrontEnd& frontEnd,
                  DebugWindowView& debugWindow, const Clock& clock,
                  const SettingsLocation& location, QObject* parent = nullptr,
                  QLocale locale = QLocale::system());
    ~TallycordCore() override;

    TComPort& ComPort() { return m_comPort; }
    TComDataPacket& ComDataPacket1() { return m_framer; }
    WatchdogTimer& Timer1() { return m_timer1; }
    EmailNotifier& Notifier() { return m_notifier; }
    DebugWindowSink& DebugWindow() { return m_debugWindow; }
    PacketRecorder& Recorder() { return m_recorder; }
    // The mail password's credential store.
    CredentialStore& Credentials() { return m_credentials; }
    // The webhook token's credential store.
    CredentialStore& WebhookCredentials() { return m_webhookCredentials; }
    // The MQTT password's credential store.
    CredentialStore& MqttCredentials() { return m_mqttCredentials; }
    SettingsStore& Settings() { return m_store; }
    // The save at the end: the secrets, then the settings file.
    ClosingSave& Closing() { return m_closing; }

    // Reads the settings file and applies it: the port, the options, the watchdog's interval,
    // the flags and the framer; the location's notice, if any, goes to the debug window. Runs
    // once per process: returns false, doing nothing, when it has run before. A settings file
    // that exists but cannot be read raises EIniFileReadError with nothing applied, and no later
    // SaveSettings writes it.
    bool LoadSettings();
    // Connects or disconnects. A port that cannot be opened or closed is reported through
    // ShowMessage; the watchdog timer runs exactly while the port is connected.
    void ToggleConnection();
    // The start and end flag options become the framer's flags.
    void ApplyFlags();
    // Writes every setting, the port's keys first. A key that cannot be written raises
    // EIniFileException; the file then stays bound so that the next close tries again.
    void SaveSettings();
    // Where the warning about the output file is shown while packets cannot be written to it;
    // without one, the debug window's lines still say it.
    void SetOutputFileWarningView(OutputFileWarningView* view) {
        m_recorder.File().SetWarningView(view);
    }
    // The warning's remedy: creates the missing output file of append mode.
    void CreateOutputFile() { m_recorder.CreateOutputFile(); }
    // Starts sending one email; see EmailNotifier::PostEmail.
    void PostEmail(const QString& body, std::function<void()> done = {});
    // Starts one webhook request; see WebhookNotifier::Post.
    void PostWebhook(WebhookEvent event, const QString& body,
                     std::function<void(bool sent)> done = {});
    WebhookNotifier& Webhook() { return m_webhook; }
    // Every packet and the logger's state to an MQTT broker; started by LoadSettings when
    // [MQTT] is enabled. Restart it after its settings changed.
    MqttPublisher& Mqtt() { return m_mqtt; }

    // Leaves the system's credential store alone, for a front end with no desktop session: the
    // password and the token then come from their files or the settings file. Call before
    // LoadSettings.
    void UseNoCredentialStore() { m_store.SetCredentialStores({}); }

    // How the watchdog waits out its one-second pause before running the rest of its tick;
    // tests replace it. Whatever it is, an error from the rest of the tick is shown.
    void SetPause(Watchdog::Pause pause) { m_pause = std::move(pause); }

private:
    // Handlers of the components the core owns.
    void ComDataPacket1Packet(const QByteArray& str);
    void StartMqtt();
    void ComPortRxChar(int32_t count);
    void Timer1Timer();
    // Shows an error that escapes a step of a tick, as the general error box would.
    void Guarded(const std::function<void()>& step);
    void BytesDiscardedAtLimit(qsizetype count, TComDataPacket::DiscardReason reason);
    void AlertDone();

    void AttachFramerByMode();
    QString AlertBody(const QString& body) const;
    void ClosePort();
    void OpenPort();
    // A new name typed while connected: closed and opened as Connect does.
    void SwitchPort(const QString& name);
    // The device is gone, missing or refused (refusal: why, see TComPort::DeviceRefusal): say
    // so and wait for it.
    void DeviceAbsent(CoreEvent event, const QString& refusal = QString());
    // Says why the device is absent when that is news: the first time, and when the reason
    // changes.
    void TellAbsence(CoreEvent event, const QString& refusal);
    void DeviceBack();
    // The debug window's line, and the event for a front end without one.
    void NoteDevice(CoreEvent event);
    void NoteRefusal(const QString& refusal);
    void ShowMqttEvent(MqttEvent what, const QString& detail);

    // EmailStatusView: the notifier's reports go to the front end.
    void ShowEmailStatus(const QString& text) override;
    void ShowEmailSent(const QString& recipients) override;
    void ShowEmailFailed(const QString& message) override;
    // WebhookStatusView: the webhook's reports go to the front end.
    void ShowWebhookSent(WebhookEvent event, const QString& target) override;
    void ShowWebhookFailed(WebhookEvent event, const QString& message) override;

    SettingsModel& m_settings;
    const MainWindowOptions& m_options;
    FrontEnd& m_frontEnd;
    const Clock& m_clock;
    QLocale m_locale;
    QString m_locationNotice;
    TComPort m_comPort;
    TComDataPacket m_framer;
    WatchdogTimer m_timer1;
    DebugWindowSink m_debugWindow;
    PacketRecorder m_recorder;
    EmailNotifier m_notifier;
    CredentialStore m_credentials;
    CredentialStore m_webhookCredentials;
    CredentialStore m_mqttCredentials;
    SettingsStore m_store;
    ClosingSave m_closing;
    Watchdog::Pause m_pause;
    Watchdog m_watchdog;
    DeviceReturnWatch m_deviceWatch;
    // What was said of the absent device, not back yet: the refusal, or empty for missing/gone.
    std::optional<QString> m_absence;
    WebhookNotifier m_webhook;
    WebhookAlerts m_webhookAlerts;
    MqttPublisher m_mqtt;
};
