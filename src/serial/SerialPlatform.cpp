#include "serial/SerialPlatform.h"

#include <QSocketNotifier>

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

namespace {

// QSerialPort reads a POSIX device when the read notifier it keeps as a child fires; it finds
// that notifier's state again each time it looks, so switching it off and on is safe.
QSocketNotifier* ReadNotifier(QSerialPort& device) {
#ifdef Q_OS_UNIX
    const auto notifiers = device.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier* notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read &&
            notifier->socket() == qintptr(device.handle())) {
            return notifier;
        }
    }
#else
    // Windows reads with overlapped requests that no notifier of this kind stands for.
    Q_UNUSED(device);
#endif
    return nullptr;
}

}  // namespace

bool PauseReading(QSerialPort& device) {
    QSocketNotifier* notifier = ReadNotifier(device);
    if (notifier == nullptr || !notifier->isEnabled()) {
        return false;
    }
    notifier->setEnabled(false);
    return true;
}

void ResumeReading(QSerialPort& device) {
    if (QSocketNotifier* notifier = ReadNotifier(device)) {
        notifier->setEnabled(true);
    }
}

}  // namespace SerialPlatform
