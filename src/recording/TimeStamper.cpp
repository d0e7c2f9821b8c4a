#include "recording/TimeStamper.h"

#include "app/FormatDateTime.h"

TimeStamper::TimeStamper(const Clock& clock, QLocale locale)
    : m_clock(clock), m_locale(std::move(locale)) {}

QString TimeStamper::Stamp(const QString& format) {
    const int64_t now = m_clock.MSecsSinceEpoch();
    const int64_t second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (format != m_format) {
        m_format = format;
        m_formatHasMilliseconds = format.contains(u'z', Qt::CaseInsensitive);
        m_second = -1;
    }
    if (m_formatHasMilliseconds || second != m_second) {
        m_stamp = FormatDateTime(m_format, QDateTime::fromMSecsSinceEpoch(now), m_locale);
        m_second = second;
    }
    return m_stamp;
}
