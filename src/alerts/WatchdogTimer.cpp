/*
 * Wraps a precise QTimer whose ticks call OnTimer when it is set; SetInterval and SetEnabled store
 * only a changed value, and Restart then either stops the timer or starts it afresh.
 */
#include "alerts/WatchdogTimer.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int64_t kLongestInterval = std::numeric_limits<int>::max();
}

WatchdogTimer::WatchdogTimer(QObject* parent) : QObject(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (OnTimer) {
            OnTimer();
        }
    });
}

uint32_t WatchdogTimer::IntervalForSeconds(int32_t seconds) {
    if (seconds <= 0) {
        return 0;
    }
    // Widening to 64 bits before multiplying keeps the product from overflowing: 3,000,000 s gives
    // 3,000,000,000 ms, which is held at 2,147,483,647.
    return static_cast<uint32_t>(std::min(int64_t{seconds} * 1000, kLongestInterval));
}

void WatchdogTimer::SetInterval(uint32_t milliseconds) {
    if (milliseconds == m_interval) {
        return;
    }
    m_interval = milliseconds;
    Restart();
}

void WatchdogTimer::SetEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    Restart();
}

void WatchdogTimer::Restart() {
    if (!m_enabled || m_interval == 0) {
        m_timer.stop();
        return;
    }
    // m_interval is unsigned and can exceed what QTimer::start takes as an int, so it is capped
    // before the cast.
    m_timer.start(static_cast<int>(std::min(int64_t{m_interval}, kLongestInterval)));
}
