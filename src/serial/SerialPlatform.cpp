#include "serial/SerialPlatform.h"

#ifdef Q_OS_UNIX
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#endif

namespace SerialPlatform {

QString LockExclusively(QSerialPort& device) {
#ifdef Q_OS_UNIX
    const auto fd = static_cast<int>(device.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return {};
    }
    return QString::fromLocal8Bit(std::strerror(errno));
#else
    // Windows opens a communications device for one opener only.
    Q_UNUSED(device);
    return {};
#endif
}

std::optional<QSerialPort::StopBits> OneAndHalfStopBits() {
#ifdef Q_OS_WIN
    return QSerialPort::OneAndHalfStop;
#else
    // POSIX terminals know one or two stop bits only; QSerialPort would quietly send one.
    return std::nullopt;
#endif
}

bool LacksModemLines(QSerialPort::SerialPortError error) {
    // A pseudo terminal answers modem-line requests with ENOTTY, which QSerialPort reports as
    // an unsupported operation.
    return error == QSerialPort::UnsupportedOperationError;
}

bool GathersInDevice() {
#ifdef Q_OS_UNIX
    return true;
#else
    // Windows reads with overlapped requests that a read-buffer limit would cut into pieces.
    return false;
#endif
}

}  // namespace SerialPlatform
