#include "recording/PacketRecorder.h"

PacketRecorder::PacketRecorder(SettingsModel& settings, RecorderView& view,
                               DebugWindowSink& debugWindow, const Clock& clock,
                               PortReader readPort, QLocale locale)
    : m_settings(settings),
      m_view(view),
      m_debugWindow(debugWindow),
      m_stamper(clock, std::move(locale)),
      m_readPort(std::move(readPort)) {}

void PacketRecorder::ComDataPacket1Packet(const QByteArray& str) {
    m_view.SetLampKind(lkGreenLight);
    ++m_settings.PacketCount;
    m_settings.EmailSent = false;
    m_view.ShowPacketCount(m_settings.PacketCount);

    if (m_view.WriteFileChecked()) {
        WriteToFile(str);
    }
    if (m_view.DebugChecked() && !m_view.RawChecked()) {
        const QString text = QString::fromLatin1(str);
        m_debugWindow.AddLine(
            m_view.TimeChecked() ? m_stamper.Stamp(m_settings.DateTimeFormat) + text : text);
    }
}

// A file that cannot be opened or written loses this packet's line without a word; the next
// packet tries again from scratch.
void PacketRecorder::WriteToFile(const QByteArray& str) {
    m_line.clear();
    if (m_view.TimeChecked()) {
        m_line += m_stamper.Stamp(m_settings.DateTimeFormat).toUtf8();
    }
    m_line += str;
    m_line += "\r\n";
    m_file.WriteLine(m_view.OutputFilePath(), m_line, m_view.OverWriteChecked());
}

void PacketRecorder::ComPortRxChar(int32_t count) {
    if (!m_view.DebugChecked() || !m_view.RawChecked()) {
        return;
    }
    m_debugWindow.AddRaw(m_readPort(count));
}
