#pragma once

#include <QString>

// The main window's options as the core reads them: the state of a control is the setting,
// read afresh at every use, so a change takes effect at once.
class MainWindowOptions {
public:
    virtual ~MainWindowOptions() = default;

    virtual bool Debug() const = 0;           // cbDebug
    virtual bool Raw() const = 0;             // cbRaw: raw mode
    virtual QString DataFile() const = 0;     // edFile
    virtual QString Start() const = 0;        // edStart
    virtual QString End() const = 0;          // edEnd
    virtual bool StartMinimized() const = 0;  // cbStartMinimized
    virtual bool Minimize() const = 0;        // cbMinimize
    virtual bool Auto() const = 0;            // cbAutoStart
    virtual bool Time() const = 0;            // cbTime
    virtual bool WriteFile() const = 0;       // cbWriteFile: formatted mode
    virtual bool OverWrite() const = 0;       // cbOverWrite
};
