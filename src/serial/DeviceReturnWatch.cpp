#include "serial/DeviceReturnWatch.h"

#include "base/Exception.h"
#include "serial/SerialPlatform.h"
#include "serial/TComPort.h"

DeviceReturnWatch::DeviceReturnWatch(TComPort& port, QObject* parent)
    : QObject(parent), m_port(port) {
    m_poll.setInterval(kPollInterval);
    connect(&m_poll, &QTimer::timeout, this, &DeviceReturnWatch::Check);
}

void DeviceReturnWatch::Start() {
    if (m_port.Connected() && !m_port.HasDevice()) {
        m_poll.start();
    }
}

void DeviceReturnWatch::Stop() {
    m_poll.stop();
}

void DeviceReturnWatch::Check() {
    if (!m_port.Connected()) {
        Stop();
        return;
    }
    if (m_port.HasDevice()) {
        Back();
        return;
    }
    // A path that is not there is not worth an open; a path that is there may still refuse
    // (its permissions are set a moment after it appears, another program holds it), and is
    // tried again next time.
    if (!SerialPlatform::DeviceExists(m_port.Port())) {
        StillAbsent(QString());
        return;
    }
    try {
        m_port.ClosePort();
        m_port.OpenPort();
    } catch (const std::exception& error) {
        Stop();
        if (OnReopenError) {
            OnReopenError(ExceptionMessage(error));
        }
        return;
    }
    if (m_port.HasDevice()) {
        Back();
        return;
    }
    StillAbsent(m_port.DeviceRefusal());
}

void DeviceReturnWatch::StillAbsent(const QString& refusal) {
    if (OnStillAbsent) {
        OnStillAbsent(refusal);
    }
}

void DeviceReturnWatch::Back() {
    Stop();
    if (OnDeviceBack) {
        OnDeviceBack();
    }
}
