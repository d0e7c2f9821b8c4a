#pragma once

#include <QString>

// The main window's options, held by its controls: the state of a control is the setting.
// A setter behaves like the user changing the control, so it runs the control's click
// handler with its usual reaction.
class MainWindowOptions {
public:
    virtual ~MainWindowOptions() = default;

    virtual bool Debug() const = 0;  // cbDebug
    virtual void SetDebug(bool on) = 0;
    virtual bool Raw() const = 0;  // cbRaw
    virtual void SetRaw(bool on) = 0;
    virtual QString DataFile() const = 0;  // edFile
    virtual void SetDataFile(const QString& path) = 0;
    virtual QString Start() const = 0;  // edStart
    virtual void SetStart(const QString& flag) = 0;
    virtual QString End() const = 0;  // edEnd
    virtual void SetEnd(const QString& flag) = 0;
    virtual bool StartMinimized() const = 0;  // cbStartMinimized
    virtual void SetStartMinimized(bool on) = 0;
    virtual bool Minimize() const = 0;  // cbMinimize
    virtual void SetMinimize(bool on) = 0;
    virtual bool Auto() const = 0;  // cbAutoStart
    virtual void SetAuto(bool on) = 0;
    virtual bool Time() const = 0;  // cbTime
    virtual void SetTime(bool on) = 0;
    virtual bool WriteFile() const = 0;  // cbWriteFile
    virtual void SetWriteFile(bool on) = 0;
    virtual bool OverWrite() const = 0;  // cbOverWrite
    virtual void SetOverWrite(bool on) = 0;
};
