#pragma once

#include "app/FrontEnd.h"
#include "app/TallycordCore.h"
#include "base/Clock.h"
#include "base/DebugWindowView.h"
#include "headless/HeadlessLog.h"
#include "recording/OutputFileWarningView.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"

#include <QString>
#include <optional>

// Tallycord as a service runs it, with no window and no display: the settings file is read at
// start and never written, the port is connected at start whatever "Connect automatically"
// says, and each event is one line of the log.
//
// There is no debug window: packets are not shown, and what the window shows there that
// matters without it comes as events (the watchdog's failure, a failed email, the device gone
// or back) or as the window's notices (the framer's discards, a failed close, ...).
class HeadlessService final : private FrontEnd,
                              private DebugWindowView,
                              private OutputFileWarningView {
public:
    HeadlessService(const SettingsLocation& location, HeadlessLog& log, const Clock& clock);

    // Reads the settings and connects. False, with the reason logged, when the settings file
    // is missing or cannot be read.
    bool Start();
    // Disconnects; the settings file stays as it was.
    void Stop();

    TallycordCore& Core() { return m_core; }

private:
    // FrontEnd.
    void ShowConnectionState(ConnectionState state) override;
    void ShowPacketCount(int32_t count) override;
    void ShowEmailStatus(const QString& text) override;
    void ShowMessage(const QString& text) override;
    void ShowError(const QString& message) override;
    void ShowEvent(CoreEvent event, const QString& detail) override;

    // DebugWindowView.
    void AppendText(const QString& text, bool scrollToEnd) override;
    void ClearText() override;
    void LogNotice(const QString& text, LogPriority priority) override;

    // OutputFileWarningView: the window's warning is shown afresh at every lost packet; the log
    // says when the trouble begins or changes, and when it ends.
    void ShowOutputFileWarning(const OutputFileWarning& warning) override;
    void HideOutputFileWarning() override;

    QString StartSummary();
    void ReportPasswordProblem();

    QString m_iniPath;
    HeadlessLog& m_log;
    SettingsModel m_settings;
    MainWindowOptionValues m_options;
    TallycordCore m_core;
    ConnectionState m_state = ConnectionState::Disconnected;
    bool m_everOpened = false;
    bool m_stopping = false;
    std::optional<OutputFileWarning> m_fileTrouble;
};
