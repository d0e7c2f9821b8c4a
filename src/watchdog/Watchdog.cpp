#include "watchdog/Watchdog.h"

#include "app/FormatDateTime.h"

namespace {
const QString kDateLineFormat = QStringLiteral("DDD DD MMM YYYY - HH:mm:ss");
}

Watchdog::Watchdog(SettingsModel& settings, const MainWindowOptions& options,
                   DebugWindowSink& debugWindow, Port port, Mail mail, const Clock& clock,
                   std::function<void(int milliseconds)> pause, QLocale locale)
    : m_settings(settings),
      m_options(options),
      m_debugWindow(debugWindow),
      m_port(std::move(port)),
      m_mail(std::move(mail)),
      m_clock(clock),
      m_pause(std::move(pause)),
      m_locale(std::move(locale)) {}

void Watchdog::Tick() {
    if (m_settings.PacketCount >= m_settings.WatchPackets) {
        m_settings.PacketCount = 0;
        m_settings.EmailSent = false;
        return;
    }
    NoteFailure();
    if (m_settings.RetryPort) {
        Reopen();  // an error from opening ends the tick here, alert included
    }
    if (m_settings.SendMail && !m_settings.EmailSent) {
        SendAlert();
    }
}

int32_t Watchdog::CountPacket() {
    m_settings.EmailSent = false;
    return ++m_settings.PacketCount;
}

void Watchdog::ConnectionChanged() {
    m_settings.EmailSent = false;
}

void Watchdog::NoteFailure() {
    if (OnFailure) {
        OnFailure(m_settings.PacketCount);
    }
    if (m_options.Debug() && !m_options.Raw()) {
        m_debugWindow.AddLine(Now(QStringLiteral("HH:mm:ss")) + QStringLiteral("- COM Port Error."),
                              false);
    }
}

void Watchdog::Reopen() {
    try {
        m_port.Close();
    } catch (const std::exception&) {
        m_debugWindow.AddLine(Now(kDateLineFormat) + QStringLiteral(" COM Port error."), false);
    }
    // The pause holds the thread on purpose: the device gets a moment to settle while closed.
    m_pause(kReopenPauseMs);
    m_port.Open();
}

// One alert per failure episode: a send already under way (an earlier tick's alert or a test
// email) is left to finish; if it fails, the next failing tick tries again.
void Watchdog::SendAlert() {
    if (m_mail.Sending && m_mail.Sending()) {
        return;
    }
    const QString separator = QStringLiteral("\n\r");
    m_mail.Post(Now(kDateLineFormat) + separator + QStringLiteral("Tallycord error.") + separator +
                QStringLiteral("Communication failed on ") + m_port.Name());
}

QString Watchdog::Now(const QString& format) const {
    return FormatDateTime(format, m_clock.LocalNow(), m_locale);
}
