#pragma once

#include <QDateTime>
#include <cstdint>

// The wall clock. Logic that stamps time takes one, so tests can pin the moment.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t MSecsSinceEpoch() const = 0;

    QDateTime LocalNow() const { return QDateTime::fromMSecsSinceEpoch(MSecsSinceEpoch()); }
};

class SystemClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
