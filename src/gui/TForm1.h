#pragma once

#include "app/FrontEnd.h"
#include "app/TallycordCore.h"
#include "base/Clock.h"
#include "base/DebugWindowView.h"
#include "gui/OutputFileWarningBar.h"
#include "gui/TrayIcon.h"
#include "gui/WatchdogWindowHost.h"
#include "settings/AutostartEntry.h"
#include "settings/EditableMainWindowOptions.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

namespace Ui {
class TForm1;
}

class MqttSettingsEditor;
class QMessageBox;
class TForm2;

// The main window: the options as controls, the lamp, the debug window and the commands. Its
// handlers delegate to TallycordCore.
class TForm1 : public QMainWindow,
               public EditableMainWindowOptions,
               public FrontEnd,
               public DebugWindowView {
    Q_OBJECT

public:
    TForm1(SettingsModel& settings, const Clock& clock, const SettingsLocation& location,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // The watchdog window is made after the main window; until then packets skip its count.
    void SetWatchdogWindow(TForm2* form2);
    // What the watchdog window reaches on this window.
    WatchdogWindowHost WatchdogHost();

    TallycordCore& Logic() { return *m_logic; }
    TrayIcon& Tray() { return m_trayIcon; }

    // Shows the window as its creation left it: normal, minimised, or only as the tray icon.
    void ShowAtStart();

    // A close requested by the system (SIGTERM and the like): it saves as any close does, but
    // ends the program whatever the save's outcome, without waiting for a user.
    void CloseBySystem();
    // The status the program ends with once the window has closed.
    int ExitStatus() const { return m_exitStatus; }

    // Handlers.
    void FormCreate();
    void btnStartClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void About1Click();
    void RestoreClick();
    void CloseTallycordClick();
    void Cleardebugwindow1Click();
    void btnMqttClick();

    // EditableMainWindowOptions.
    bool Debug() const override;
    void SetDebug(bool on) override;
    bool Raw() const override;
    void SetRaw(bool on) override;
    QString DataFile() const override;
    void SetDataFile(const QString& path) override;
    QString Start() const override;
    void SetStart(const QString& flag) override;
    QString End() const override;
    void SetEnd(const QString& flag) override;
    bool StartMinimized() const override;
    void SetStartMinimized(bool on) override;
    bool Minimize() const override;
    void SetMinimize(bool on) override;
    bool Auto() const override;
    void SetAuto(bool on) override;
    bool Time() const override;
    void SetTime(bool on) override;
    bool WriteFile() const override;
    void SetWriteFile(bool on) override;
    bool OverWrite() const override;
    void SetOverWrite(bool on) override;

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

    std::unique_ptr<Ui::TForm1>& UiForTests() { return m_ui; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int kFormHeight = 301;  // the client area the form's controls fill
    int MenuBarHeight(int windowWidth) const;

    void ConnectHandlers();
    void AddMenuTitleShortcuts();
    void AddOutputFileWarning();
    void cbDebugClick();
    void cbRawClick();
    void cbWriteFileClick();
    void cbMinimizeClick();
    void cbStartWithSystemClick();
    void edStartChange();
    void Image1Click();
    void FormClose(QCloseEvent* event);
    void SettingsSaved(const QString& failure, const QString& reason);
    void EndProgram(int status);
    void QueueExit();
    void RefuseUnreadableSettings(const QString& message);
    // The link to the MQTT broker, as text beside the email status.
    void ShowMqttState(const QString& text);
    void ShowCredentialStatus();
    void GoToTray();
    void FlushPacketCount();
    // The email indicator, Panel2 with Image3.
    void ShowEmailIndicator(bool visible);
    // cbWriteFile's caption follows cbDebug, cbRaw is enabled exactly when cbDebug is on (and
    // the port closed), and cbTime exactly when cbWriteFile is on.
    void UpdateModeControls();

    std::unique_ptr<Ui::TForm1> m_ui;
    SettingsModel& m_settings;
    TrayIcon m_trayIcon;
    AutostartEntry m_autostart;
    std::unique_ptr<TallycordCore> m_logic;
    std::unique_ptr<MqttSettingsEditor> m_mqttEditor;  // outlives its dialog and its test
    QPointer<TForm2> m_form2;
    OutputFileWarningBar* m_outputFileWarning = nullptr;  // a child widget
    QPointer<QMessageBox> m_lastMessage;                  // the newest box of ShowMessage
    int32_t m_pendingPacketCount = 0;
    QTimer m_packetCountTimer;         // runs while a newer count waits to be shown
    QElapsedTimer m_sincePacketCount;  // since the count was last shown
    bool m_closedBySystem = false;
    bool m_readyToClose = false;        // the next close ends the program, with m_exitStatus
    bool m_settingsUnreadable = false;  // the window is never shown; the program only ends
    int m_exitStatus = 0;

    // How long a close waits for the credential store before the settings file is saved
    // without it: long enough for a store that answers at all when the user closes, short
    // when the system asks, since it waits only seconds before it kills the program.
    static constexpr std::chrono::milliseconds kUserCloseStoreWait{10000};
    static constexpr std::chrono::milliseconds kSystemCloseStoreWait{2000};
    // Shortest time between two updates of the packet count while packets keep coming; no one
    // reads a counter faster, and each update costs the watchdog window a repaint.
    static constexpr qint64 kPacketCountIntervalMs = 100;
};
