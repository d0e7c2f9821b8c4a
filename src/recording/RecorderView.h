#pragma once

#include "serial/TLedKind.h"

#include <QString>
#include <cstdint>

// What the packet recorder reads from and shows on the main window. The options are read
// afresh for every packet or receive event, so a change takes effect at once.
class RecorderView {
public:
    virtual ~RecorderView() = default;

    virtual bool WriteFileChecked() const = 0;   // cbWriteFile: formatted mode
    virtual bool OverWriteChecked() const = 0;   // cbOverWrite
    virtual bool TimeChecked() const = 0;        // cbTime
    virtual bool DebugChecked() const = 0;       // cbDebug
    virtual bool RawChecked() const = 0;         // cbRaw: raw mode
    virtual QString OutputFilePath() const = 0;  // edFile

    virtual void SetLampKind(TLedKind kind) = 0;
    // Shows the packet count in the watchdog window; does nothing while that window does not
    // exist yet.
    virtual void ShowPacketCount(int32_t count) = 0;
};
