/*
 * Expands the stamp format for the clock's reading only when its millisecond, or its second for
 * formats without milliseconds, has moved on; the UTF-8 bytes are converted at most once per
 * expansion.
 */
#include "recording/TimeStamper.h"

#include "base/FormatDateTime.h"
#include "recording/SameText.h"

TimeStamper::TimeStamper(const Clock& clock, QLocale locale)
    : m_clock(clock), m_locale(std::move(locale)) {}

const QString& TimeStamper::Stamp(const QString& format) {
    Refresh(format);
    return m_stamp;
}

const QByteArray& TimeStamper::StampBytes(const QString& format) {
    Refresh(format);
    if (!m_stampBytesValid) {
        m_stampBytes = m_stamp.toUtf8();
        m_stampBytesValid = true;
    }
    return m_stampBytes;
}

void TimeStamper::Refresh(const QString& format) {
    const int64_t now = m_clock.MSecsSinceEpoch();
    // Set before the early return, so Moment matches this call even when the stamp is reused.
    m_moment = now;
    if (!SameText(format, m_format)) {
        m_format = format;
        m_formatHasMilliseconds = format.contains(u'z', Qt::CaseInsensitive);
        m_expandedFor = INT64_MIN;
    }
    // Floor division keeps negative readings in their own second: -1 ms gives (-1 - 999) / 1000 =
    // -1, not 0.
    const int64_t unit =
        m_formatHasMilliseconds ? now : (now >= 0 ? now / 1000 : (now - 999) / 1000);
    if (unit == m_expandedFor) {
        return;
    }
    m_stamp = FormatDateTime(m_format, QDateTime::fromMSecsSinceEpoch(now), m_locale);
    m_stampBytesValid = false;
    m_expandedFor = unit;
}
