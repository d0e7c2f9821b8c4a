#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>

// The clocks logic reads, so tests can pin the moment. The wall clock gives the times people
// read; the monotonic reading measures how long something lasted, and is not moved when the
// system's clock is set (NTP at boot on a board without a battery steps it by hours).
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t MSecsSinceEpoch() const = 0;
    // Milliseconds from an arbitrary origin; only differences between two readings mean
    // anything.
    virtual int64_t MonotonicMSecs() const = 0;

    QDateTime LocalNow() const { return QDateTime::fromMSecsSinceEpoch(MSecsSinceEpoch()); }
};

class SystemClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    int64_t MonotonicMSecs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};
