#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

// The watchdog's periodic timer. Giving the interval or the enabled flag a new value restarts the
// countdown, so the next tick comes one full interval later; giving either the value it already
// has leaves the running countdown alone. An interval of 0 never ticks.
class WatchdogTimer : public QObject {
    Q_OBJECT

public:
    explicit WatchdogTimer(QObject* parent = nullptr);

    // The interval for a number of seconds. Seconds of 0 or less give 0 (the watchdog is off);
    // intervals beyond what the timer can count (about 24.8 days) are held at that limit rather
    // than wrapped round to a short interval.
    static uint32_t IntervalForSeconds(int32_t seconds);

    uint32_t Interval() const { return m_interval; }
    void SetInterval(uint32_t milliseconds);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    // Milliseconds until the next tick, -1 when none is due.
    int RemainingTime() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

    std::function<void()> OnTimer;

private:
    void Restart();

    QTimer m_timer;
    uint32_t m_interval = 0;
    bool m_enabled = false;
};
