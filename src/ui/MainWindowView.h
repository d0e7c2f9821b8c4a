#pragma once

#include "app/MainWindowOptions.h"
#include "recording/DebugWindowView.h"
#include "recording/RecorderView.h"
#include "watchdog/EmailNotifierView.h"
#include "watchdog/WatchdogView.h"

#include <QString>

// The main window as its logic sees it: the options its controls hold, the lamp, the captions
// and enabled states, the debug window, the status label and the boxes it shows.
class MainWindowView : public MainWindowOptions,
                       public RecorderView,
                       public WatchdogView,
                       public EmailNotifierView,
                       public DebugWindowView {
public:
    // Declared once here for both the recorder's and the watchdog's view.
    bool DebugChecked() const override = 0;
    bool RawChecked() const override = 0;
    void SetLampKind(TLedKind kind) override = 0;

    // A message box with the given text; it does not block the caller.
    virtual void ShowMessage(const QString& text) = 0;
    // The general error box for an error that escaped a handler.
    virtual void ShowError(const QString& message) = 0;
    // The email indicator, Panel2 with Image3.
    virtual void ShowEmailIndicator(bool visible) = 0;
    // The tray icon's picture and its minimise-to-tray option.
    virtual void SetUpTray(bool minimizeToTray) = 0;
    // Sets the main window's state to minimised before it is first shown.
    virtual void MinimizeAtStart() = 0;
    // cbWriteFile's caption follows cbDebug, cbRaw is enabled exactly when cbDebug is on, and
    // cbTime exactly when cbWriteFile is on.
    virtual void UpdateModeControls() = 0;
};
