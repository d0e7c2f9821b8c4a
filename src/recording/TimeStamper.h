#pragma once

#include "base/Clock.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <cstdint>

// Expands the time stamp format for the current moment. Packets can arrive hundreds of
// thousands of times a second, so the stamp is expanded at most once per millisecond, and once
// per second when the format shows no milliseconds; it is reused until the clock moves on that
// far or the format changes.
class TimeStamper {
public:
    explicit TimeStamper(const Clock& clock, QLocale locale = QLocale::system());

    // The stamp as text, for the debug window.
    const QString& Stamp(const QString& format);
    // The same stamp as the bytes of a file line (UTF-8).
    const QByteArray& StampBytes(const QString& format);
    // The clock's reading behind the last stamp asked for.
    int64_t Moment() const { return m_moment; }

private:
    void Refresh(const QString& format);

    const Clock& m_clock;
    QLocale m_locale;
    QString m_format;
    bool m_formatHasMilliseconds = false;
    int64_t m_expandedFor = INT64_MIN;  // the millisecond or second of m_stamp
    int64_t m_moment = 0;
    QString m_stamp;
    QByteArray m_stampBytes;
    bool m_stampBytesValid = false;
};
