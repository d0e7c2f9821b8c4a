#include "recording/PacketRecorder.h"

PacketRecorder::PacketRecorder(SettingsModel& settings, RecorderView& view,
                               DebugWindowSink& debugWindow, const Clock& clock,
                               PortReader readPort, QLocale locale)
    : m_settings(settings),
      m_view(view),
      m_debugWindow(debugWindow),
      m_stamper(clock, locale),
      m_readPort(std::move(readPort)),
      m_file(debugWindow, clock, locale) {}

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

void PacketRecorder::WriteToFile(const QByteArray& str) {
    const QByteArrayView stamp =
        m_view.TimeChecked() ? m_stamper.StampBytes(m_settings.DateTimeFormat) : QByteArrayView();
    m_file.AddLine(m_view.OutputFilePath(), m_view.OverWriteChecked(), stamp, str);
}

void PacketRecorder::ComPortRxChar(int32_t count) {
    if (!m_view.DebugChecked() || !m_view.RawChecked()) {
        return;
    }
    m_debugWindow.AddRaw(m_readPort(count));
}
