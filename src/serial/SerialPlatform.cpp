#include "serial/SerialPlatform.h"

#ifdef Q_OS_UNIX
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#endif

namespace SerialPlatform {

QString LockExclusively(SerialDevice& device) {
#ifdef Q_OS_UNIX
    const auto fd = static_cast<int>(device.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return {};
    }
    return QString::fromLocal8Bit(std::strerror(errno));
#else
    // Windows opens a communications device for one opener only (Wine does not enforce it).
    Q_UNUSED(device);
    return {};
#endif
}

std::optional<SerialDevice::StopBits> OneAndHalfStopBits() {
#ifdef Q_OS_WIN
    return SerialDevice::OneAndHalfStop;
#else
    // POSIX terminals know one or two stop bits only; QSerialPort would quietly send one.
    return std::nullopt;
#endif
}

bool LacksModemLines(SerialDevice::SerialPortError error) {
    // A pseudo terminal answers modem-line requests with ENOTTY, which QSerialPort reports as
    // an unsupported operation.
    return error == SerialDevice::UnsupportedOperationError;
}

}  // namespace SerialPlatform
