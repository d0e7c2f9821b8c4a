#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class TComPort;

// Brings a vanished serial device back without waiting for the watchdog. While the port counts
// as connected but holds no device (unplugged, missing or refused when it was opened), it looks
// once a second for the device's path and re-opens the port whenever the path is there; a
// name under /dev/serial/by-id/ thus follows the same device to its new ttyUSBn. Nothing runs
// while the device is present or the port is closed.
class DeviceReturnWatch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    explicit DeviceReturnWatch(TComPort& port, QObject* parent = nullptr);

    // Starts looking, when the port is connected without a device; otherwise does nothing.
    void Start();
    void Stop();
    bool IsWaiting() const { return m_poll.isActive(); }

    // The port holds its device again (re-opened here, or by someone else meanwhile).
    std::function<void()> OnDeviceBack;
    // A look found no device yet: refusal is why the device did not open
    // (TComPort::DeviceRefusal), empty when its path is not there.
    std::function<void(const QString& refusal)> OnStillAbsent;
    // Re-opening raised an error (not a missing device: something outside the device layer);
    // the watch stops, and the watchdog's own re-open is left to try again.
    std::function<void(const QString& message)> OnReopenError;

private:
    void Check();
    void Back();
    void StillAbsent(const QString& refusal);

    TComPort& m_port;
    QTimer m_poll;
};
