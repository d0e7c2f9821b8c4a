#pragma once

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "recording/DataFilePattern.h"
#include "recording/OutputFile.h"
#include "recording/TimeStamper.h"
#include "settings/MainWindowOptions.h"
#include "settings/SettingsModel.h"

#include <QByteArray>
#include <cstdint>
#include <functional>

// What happens to received data. In formatted mode every packet from the framer is written as
// one line to the output file and shown in the debug window; in raw mode the waiting bytes are
// read from the port and shown as they are. The options are read afresh for every packet or
// receive event, so a change takes effect at once.
class PacketRecorder {
public:
    using PortReader = std::function<QByteArray(int32_t count)>;

    PacketRecorder(const SettingsModel& settings, const MainWindowOptions& options,
                   DebugWindowSink& debugWindow, const Clock& clock, PortReader readPort,
                   QLocale locale = QLocale::system());

    // A packet from the framer: its text, byte for byte.
    void RecordPacket(const QByteArray& str);
    // Bytes waiting at the port in raw mode.
    void ShowRawData(int32_t count);

    // Warns before a packet is lost when the output file, as the options stand, could not be
    // written (in formatted mode only): missing in append mode, not a regular file, not
    // writable.
    void CheckOutputFile();
    // The remedy for a missing output file in append mode: creates it empty.
    void CreateOutputFile();

    // The packets' lines go to the file on Flush, at the end of the turn at the latest; see
    // OutputFile.
    OutputFile& File() { return m_file; }
    const OutputFile& File() const { return m_file; }

private:
    void WriteToFile(const QByteArray& str);

    const SettingsModel& m_settings;
    const MainWindowOptions& m_options;
    DebugWindowSink& m_debugWindow;
    const Clock& m_clock;
    TimeStamper m_stamper;
    DataFilePattern m_pattern;
    PortReader m_readPort;
    OutputFile m_file;
};
