/*
 * Holds each main window option in a plain field with a fixed default, so that the options
 * interface can be read and set without any controls. The only link between fields is the radio
 * group: SetRaw(true) clears WriteFile, and SetWriteFile(true) clears Raw.
 */
#pragma once

#include "settings/EditableMainWindowOptions.h"

// The main window's options as plain values, for code that runs without the window.
// cbRaw and cbWriteFile form one radio group: turning one on turns the other off.
class MainWindowOptionValues : public EditableMainWindowOptions {
public:
    bool Debug() const override { return m_debug; }
    void SetDebug(bool on) override { m_debug = on; }
    bool Raw() const override { return m_raw; }
    // Turning raw off leaves WriteFile as it was, so both modes can end up off.
    void SetRaw(bool on) override {
        m_raw = on;
        if (on) {
            m_writeFile = false;
        }
    }
    QString DataFile() const override { return m_dataFile; }
    void SetDataFile(const QString& path) override { m_dataFile = path; }
    QString Start() const override { return m_start; }
    void SetStart(const QString& flag) override { m_start = flag; }
    QString End() const override { return m_end; }
    void SetEnd(const QString& flag) override { m_end = flag; }
    bool StartMinimized() const override { return m_startMinimized; }
    void SetStartMinimized(bool on) override { m_startMinimized = on; }
    bool Minimize() const override { return m_minimize; }
    void SetMinimize(bool on) override { m_minimize = on; }
    bool Auto() const override { return m_auto; }
    void SetAuto(bool on) override { m_auto = on; }
    bool Time() const override { return m_time; }
    void SetTime(bool on) override { m_time = on; }
    bool WriteFile() const override { return m_writeFile; }
    void SetWriteFile(bool on) override {
        m_writeFile = on;
        if (on) {
            m_raw = false;
        }
    }
    bool OverWrite() const override { return m_overWrite; }
    void SetOverWrite(bool on) override { m_overWrite = on; }

private:
    // Defaults: Debug, Raw and Time are on and every other switch is off, the flags are START and
    // END, and the data file is empty. Raw on with WriteFile off already fits the radio group.
    bool m_debug = true;
    bool m_raw = true;
    QString m_dataFile;
    QString m_start = QStringLiteral("START");
    QString m_end = QStringLiteral("END");
    bool m_startMinimized = false;
    bool m_minimize = false;
    bool m_auto = false;
    bool m_time = true;
    bool m_writeFile = false;
    bool m_overWrite = false;
};
