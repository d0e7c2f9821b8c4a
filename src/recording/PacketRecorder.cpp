#include "recording/PacketRecorder.h"

PacketRecorder::PacketRecorder(const SettingsModel& settings, const MainWindowOptions& options,
                               DebugWindowSink& debugWindow, const Clock& clock,
                               PortReader readPort, QLocale locale)
    : m_settings(settings),
      m_options(options),
      m_debugWindow(debugWindow),
      m_stamper(clock, locale),
      m_readPort(std::move(readPort)),
      m_file(debugWindow, clock, locale) {}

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

void PacketRecorder::WriteToFile(const QByteArray& str) {
    const QByteArrayView stamp =
        m_options.Time() ? m_stamper.StampBytes(m_settings.DateTimeFormat) : QByteArrayView();
    m_file.AddLine(m_options.DataFile(), m_options.OverWrite(), stamp, str);
}

void PacketRecorder::ShowRawData(int32_t count) {
    if (!m_options.Debug() || !m_options.Raw()) {
        return;
    }
    m_debugWindow.AddRaw(m_readPort(count));
}
