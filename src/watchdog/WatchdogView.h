#pragma once

#include "serial/TLedKind.h"

#include <QString>

// What the watchdog reads from and shows on the main window.
class WatchdogView {
public:
    virtual ~WatchdogView() = default;

    virtual bool DebugChecked() const = 0;  // cbDebug
    virtual bool RawChecked() const = 0;    // cbRaw
    virtual void SetLampKind(TLedKind kind) = 0;
    // The Connect/Disconnect button's caption and the enabled state of both mode radio buttons.
    virtual void ShowConnectionControls(const QString& startCaption, bool modeButtonsEnabled) = 0;
};
