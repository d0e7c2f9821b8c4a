#include "recording/PacketRecorder.h"

PacketRecorder::PacketRecorder(const SettingsModel& settings, const MainWindowOptions& options,
                               DebugWindowSink& debugWindow, const Clock& clock,
                               PortReader readPort, QLocale locale)
    : m_settings(settings),
      m_options(options),
      m_debugWindow(debugWindow),
      m_clock(clock),
      m_stamper(clock, locale),
      m_pattern(locale),
      m_readPort(std::move(readPort)),
      m_file(debugWindow, clock, locale) {}

void PacketRecorder::RecordPacket(const QByteArray& str) {
    if (m_options.WriteFile()) {
        WriteToFile(str);
    }
    if (m_options.Debug() && !m_options.Raw()) {
        m_debugWindow.AddPacketLine(
            m_options.Time() ? m_stamper.Stamp(m_settings.DateTimeFormat) : QString(), str);
    }
}

// A path with date/time specifiers in braces names the file by the packet's arrival, the same
// moment as its stamp, so no packet is split from its day; such files are made when missing.
void PacketRecorder::WriteToFile(const QByteArray& str) {
    const bool stamped = m_options.Time();
    const QByteArrayView stamp =
        stamped ? m_stamper.StampBytes(m_settings.DateTimeFormat) : QByteArrayView();
    const QString path = m_options.DataFile();
    if (!m_pattern.Expands(path)) {
        m_file.AddLine(path, m_options.OverWrite(), stamp, str);
        return;
    }
    const int64_t arrival = stamped ? m_stamper.Moment() : m_clock.MSecsSinceEpoch();
    m_file.AddLine(m_pattern.PathFor(path, arrival), m_options.OverWrite(), stamp, str, true);
}

// A file named by the date is the one of this moment, and made when missing, as in overwrite
// mode: only its folder must let it be made.
void PacketRecorder::CheckOutputFile() {
    if (!m_options.WriteFile()) {
        return;
    }
    const QString path = m_options.DataFile();
    const bool pattern = DataFilePattern::IsPattern(path);
    m_file.Check(pattern ? m_pattern.PathFor(path, m_clock.MSecsSinceEpoch()) : path,
                 m_options.OverWrite() || pattern);
}

void PacketRecorder::CreateOutputFile() {
    const QString path = m_options.DataFile();
    m_file.Create(DataFilePattern::IsPattern(path)
                      ? m_pattern.PathFor(path, m_clock.MSecsSinceEpoch())
                      : path);
}

void PacketRecorder::ShowRawData(int32_t count) {
    if (!m_options.Debug() || !m_options.Raw()) {
        return;
    }
    m_debugWindow.AddRaw(m_readPort(count));
}
