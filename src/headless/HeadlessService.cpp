/*
 * Runs the core with no window. The service is handed to the core as its front end and also
 * receives the output file's warnings, so each report becomes one log line with a fitting
 * priority. Start() loads the settings, logs a summary and any password trouble, then connects.
 * Stop() sets a flag before disconnecting, and that flag changes how the disconnect is logged. The
 * last connection state and the current output-file trouble are kept, so repeats are not logged
 * again.
 */
#include "headless/HeadlessService.h"

#include "alerts/WebhookSender.h"
#include "publishing/MqttEndpoint.h"
#include "serial/ComPortText.h"
#include "settings/IniFile.h"

#include <QFileInfo>
#include <QUrl>

HeadlessService::HeadlessService(const SettingsLocation& location, HeadlessLog& log,
                                 const Clock& clock)
    : m_iniPath(location.IniPath()),
      m_log(log),
      m_core(m_settings, m_options, *this, *this, clock, location) {
    m_core.UseNoCredentialStore();
    // The output file's warnings come to ShowOutputFileWarning and HideOutputFileWarning below,
    // which log them.
    m_core.Recorder().File().SetWarningView(this);
}

bool HeadlessService::Start() {
    // Checked first, so a missing file stops the start with a hint at --settings, and no port is
    // opened.
    if (!QFileInfo::exists(m_iniPath)) {
        m_log.Error(QStringLiteral("The settings file %1 does not exist; nothing to do. Give "
                                   "one with --settings FILE.")
                        .arg(m_iniPath));
        return false;
    }
    try {
        m_core.LoadSettings();
    } catch (const EIniFileReadError& error) {
        m_log.Error(error.Message());
        return false;
    }
    // Nobody reads a debug window here: packets are not turned into its lines.
    m_options.SetDebug(false);
    m_log.Info(StartSummary());
    ReportPasswordProblem();
    if (!m_options.WriteFile()) {
        m_log.Warning(
            QStringLiteral("Formatted mode is off (WriteFile=0): packets are counted "
                           "for the watchdog but written to no file."));
    }
    // Once the settings are loaded the port is not yet connected, so this toggle opens it,
    // whatever the settings say about connecting automatically.
    m_core.ToggleConnection();
    return true;
}

void HeadlessService::Stop() {
    // Set before the disconnect, so ShowConnectionState logs the coming Disconnected as the end of
    // the connection and not as a close for re-opening.
    m_stopping = true;
    m_log.Info(QStringLiteral("Stopping."));
    // Toggling a closed port would open it, so the toggle runs only while the port is connected.
    if (m_core.ComPort().Connected()) {
        m_core.ToggleConnection();
    }
}

// Said at start, so that a password file the sends will refuse is found before the first
// outage instead of at it.
void HeadlessService::ReportPasswordProblem() {
    // With email alerts off the login password is never used, so its problems are not reported.
    if (!m_settings.SendMail) {
        return;
    }
    const QString problem = m_core.Notifier().LoginPassword().Problem;
    if (!problem.isEmpty()) {
        m_log.Error(
            QStringLiteral("Alert emails cannot be sent until this is mended: %1").arg(problem));
    }
}

QString HeadlessService::StartSummary() {
    const TComPort& port = m_core.ComPort();
    QString text = QStringLiteral("Started with settings %1: port %2 at %3 baud")
                       .arg(m_iniPath, port.Port(), ToText(port.BaudRate()));
    // The file part appears only in formatted mode; in append mode with time stamps it reads, for
    // example, ", packets to out.txt (append, time stamp)".
    if (m_options.WriteFile()) {
        text +=
            QStringLiteral(", packets to %1 (%2%3)")
                .arg(m_options.DataFile(),
                     m_options.OverWrite() ? QStringLiteral("overwrite") : QStringLiteral("append"),
                     m_options.Time() ? QStringLiteral(", time stamp") : QString());
    }
    // With WatchPackets 5, WatchSeconds 60 and RetryPort on, this adds "; watchdog 5 packets in 60
    // s, re-open on".
    text += QStringLiteral("; watchdog %1 packets in %2 s, re-open %3")
                .arg(m_settings.WatchPackets)
                .arg(m_settings.WatchSeconds)
                .arg(m_settings.RetryPort ? QStringLiteral("on") : QStringLiteral("off"));
    if (m_settings.SendMail) {
        text += QStringLiteral("; alerts to %1 via %2:%3")
                    .arg(m_settings.MailTo, m_settings.MailServer, m_settings.MailPort);
    } else {
        text += QStringLiteral("; alerts off");
    }
    if (m_settings.WebhookEnabled) {
        // The URL's path is the secret of most chat webhooks.
        text += QStringLiteral("; webhook to %1")
                    .arg(WebhookSender::Target(QUrl(m_settings.WebhookURL.trimmed())));
    }
    if (m_settings.MqttEnabled) {
        // The endpoint is built as the link builds it, so the logged topic is the default one when
        // none is set; building it also reads any password file, but only the address and topic
        // are logged.
        const MqttEndpoint mqtt = MqttEndpoint::From(m_settings, m_iniPath);
        text += QStringLiteral("; MQTT to %1 under %2").arg(mqtt.Address(), mqtt.topic);
    }
    return text + u'.';
}

// --- FrontEnd ----------------------------------------------------------------------------

void HeadlessService::ShowConnectionState(ConnectionState state) {
    // The previous state lets a repeated Traffic, or an Opened that follows Waiting, be left out
    // of the log.
    const ConnectionState previous = m_state;
    m_state = state;
    const QString& port = m_core.ComPort().Port();
    switch (state) {
        case ConnectionState::Opened: {
            // The first opening since the service was built logs "Connected"; every later opening
            // logs "re-opened".
            const bool first = !m_everOpened;
            m_everOpened = true;
            if (previous == ConnectionState::Waiting) {
                return;  // the device's return is an event of its own
            }
            m_log.Notice(
                (first ? QStringLiteral("Connected to %1.") : QStringLiteral("Port %1 re-opened."))
                    .arg(port));
            return;
        }
        case ConnectionState::Traffic:
            // Only the step into Traffic is logged; each further Traffic report says nothing.
            if (previous != ConnectionState::Traffic) {
                m_log.Info(QStringLiteral("Packets arriving from %1.").arg(port));
            }
            return;
        case ConnectionState::Disconnected:
            // Which wording is used depends only on m_stopping, which only Stop() sets.
            m_log.Notice((m_stopping ? QStringLiteral("Disconnected from %1.")
                                     : QStringLiteral("Closing port %1 to re-open it."))
                             .arg(port));
            return;
        case ConnectionState::Waiting:
        case ConnectionState::Failed:
            return;  // the device's absence is an event; a failed open comes as a message
    }
}

// Neither the running packet count nor the email status text is logged; emails reach the log
// through ShowEvent's EmailSent and EmailFailed.
void HeadlessService::ShowPacketCount(int32_t) {}

void HeadlessService::ShowEmailStatus(const QString&) {}

// Messages meant for the user become warnings; errors stay errors.
void HeadlessService::ShowMessage(const QString& text) {
    m_log.Warning(text);
}

void HeadlessService::ShowError(const QString& message) {
    m_log.Error(message);
}

// Each event becomes one line. Losses and absences are warnings, refusals and failed sends are
// errors, and returns and successes are notices.
void HeadlessService::ShowEvent(CoreEvent event, const QString& detail) {
    switch (event) {
        case CoreEvent::WatchdogFailure:
            m_log.Warning(QStringLiteral("Watchdog failure: %1.").arg(detail));
            return;
        case CoreEvent::DeviceGone:
            m_log.Warning(
                QStringLiteral("Device gone: %1; waiting for it to come back.").arg(detail));
            return;
        case CoreEvent::DeviceMissing:
            m_log.Warning(QStringLiteral("Device missing: %1; waiting for it.").arg(detail));
            return;
        case CoreEvent::DeviceRefused:
            m_log.Error(QStringLiteral("Cannot open %1; trying again every second.").arg(detail));
            return;
        case CoreEvent::DeviceBack:
            m_log.Notice(QStringLiteral("Device back: %1.").arg(detail));
            return;
        case CoreEvent::EmailSent:
            m_log.Notice(QStringLiteral("Email sent to %1.").arg(detail));
            return;
        case CoreEvent::EmailFailed:
            m_log.Error(QStringLiteral("Email not sent: %1").arg(detail));
            return;
        case CoreEvent::TrafficResumed:  // news for a desktop user in the tray; the log is
                                         // unchanged
            return;
        case CoreEvent::WebhookSent:
            m_log.Notice(QStringLiteral("Webhook sent: %1.").arg(detail));
            return;
        case CoreEvent::WebhookFailed:
            m_log.Error(QStringLiteral("Webhook not sent: %1").arg(detail));
            return;
        case CoreEvent::MqttConnected:
            m_log.Notice(QStringLiteral("MQTT connected to %1.").arg(detail));
            return;
        case CoreEvent::MqttDisconnected:
            m_log.Warning(QStringLiteral("MQTT disconnected: %1.").arg(detail));
            return;
        case CoreEvent::MqttRefused:
            m_log.Error(QStringLiteral("MQTT refused: %1.").arg(detail));
            return;
        case CoreEvent::MqttDropped:
            m_log.Warning(QStringLiteral("MQTT queue full: %1.").arg(detail));
            return;
    }
}

// --- DebugWindowView ---------------------------------------------------------------------

// No debug window: what the window shows there that matters without it comes as events and
// notices; the rest is packet data.
void HeadlessService::AppendText(const QString&, bool) {}

// Nothing is shown, so there is nothing to clear.
void HeadlessService::ClearText() {}

// Notices keep the priority the core gave them, so in the journal each line starts with that
// priority as <N>.
void HeadlessService::LogNotice(const QString& text, LogPriority priority) {
    m_log.Write(priority, text);
}

// --- OutputFileWarningView ---------------------------------------------------------------

void HeadlessService::ShowOutputFileWarning(const OutputFileWarning& warning) {
    // A warning is news when no trouble was recorded or when its path or reason differs. The same
    // path and reason at the next lost packet only replaces the stored copy.
    const bool news = !m_fileTrouble || m_fileTrouble->path != warning.path ||
                      m_fileTrouble->reason != warning.reason;
    // Stored even when it is not news, so the end notice reports the notSaved count of the latest
    // warning.
    m_fileTrouble = warning;
    if (news) {
        m_log.Error(QStringLiteral("Cannot write to the output file %1: %2. Packets are not "
                                   "saved until it can be written.")
                        .arg(warning.path, warning.reason));
    }
}

void HeadlessService::HideOutputFileWarning() {
    // A hide that comes without an earlier show logs nothing.
    if (!m_fileTrouble) {
        return;
    }
    m_log.Notice(QStringLiteral("The output file %1 is written again. Packets not saved: %2.")
                     .arg(m_fileTrouble->path)
                     .arg(m_fileTrouble->notSaved));
    // Cleared, so the next warning counts as news again.
    m_fileTrouble.reset();
}
