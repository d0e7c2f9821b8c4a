#pragma once

#include "app/Clock.h"

#include <QLocale>
#include <QString>
#include <cstdint>

// Expands the time stamp format for the current moment. Packets can arrive hundreds of
// thousands of times a second, so a stamp without milliseconds is expanded once per second and
// reused until the clock moves on to the next second or the format changes.
class TimeStamper {
public:
    explicit TimeStamper(const Clock& clock, QLocale locale = QLocale::system());

    QString Stamp(const QString& format);

private:
    const Clock& m_clock;
    QLocale m_locale;
    QString m_format;
    bool m_formatHasMilliseconds = false;
    int64_t m_second = -1;
    QString m_stamp;
};
