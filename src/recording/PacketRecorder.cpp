#include "recording/PacketRecorder.h"

PacketRecorder::PacketRecorder(const SettingsModel& settings, const MainWindowOptions& options,
                               DebugWindowSink& debugWindow, const Clock& clock,
                               PortReader readPort, QLocale locale)
    : m_settings(settings),
      m_options(options),
      m_debugWindow(debugWindow),
      m_stamper(clock, std::move(locale)),
      m_readPort(std::move(readPort)) {}

void PacketRecorder::RecordPacket(const QByteArray& str) {
    if (m_options.WriteFile()) {
        WriteToFile(str);
    }
    if (m_options.Debug() && !m_options.Raw()) {
        const QString text = QString::fromLatin1(str);
        m_debugWindow.AddLine(m_options.Time() ? m_stamper.Stamp(m_settings.DateTimeFormat) + text
                                               : text);
    }
}

// A file that cannot be opened or written loses this packet's line without a word; the next
// packet tries again from scratch.
void PacketRecorder::WriteToFile(const QByteArray& str) {
    m_line.clear();
    if (m_options.Time()) {
        m_line += m_stamper.Stamp(m_settings.DateTimeFormat).toUtf8();
    }
    m_line += str;
    m_line += "\r\n";
    m_file.WriteLine(m_options.DataFile(), m_line, m_options.OverWrite());
}

void PacketRecorder::ShowRawData(int32_t count) {
    if (!m_options.Debug() || !m_options.Raw()) {
        return;
    }
    m_debugWindow.AddRaw(m_readPort(count));
}
