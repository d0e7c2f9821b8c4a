#pragma once

#include "settings/MainWindowOptions.h"

// The main window's options as the settings file loads them. A setter behaves like the user
// changing the control, so it runs the control's click handler with its usual reaction.
class EditableMainWindowOptions : public MainWindowOptions {
public:
    virtual void SetDebug(bool on) = 0;
    virtual void SetRaw(bool on) = 0;
    virtual void SetDataFile(const QString& path) = 0;
    virtual void SetStart(const QString& flag) = 0;
    virtual void SetEnd(const QString& flag) = 0;
    virtual void SetStartMinimized(bool on) = 0;
    virtual void SetMinimize(bool on) = 0;
    virtual void SetAuto(bool on) = 0;
    virtual void SetTime(bool on) = 0;
    virtual void SetWriteFile(bool on) = 0;
    virtual void SetOverWrite(bool on) = 0;
};
