#include "serial/SerialPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif
#ifdef Q_OS_LINUX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace SerialPlatform {

QString LockExclusively(SerialDevice& device) {
#ifdef Q_OS_UNIX
    const auto fd = static_cast<int>(device.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return {};
    }
    const int error = errno;
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    // The system's text for a lock held elsewhere says nothing of a lock.
    return error == EWOULDBLOCK ? reason + QStringLiteral(" (another program holds the device)")
                                : reason;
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

#ifdef Q_OS_LINUX
namespace {

bool InGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count) {
        return false;
    }
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace
#endif

QString PermissionRemedy(const QString& port) {
#ifdef Q_OS_LINUX
    // Serial devices belong to a group (dialout on Debian) whose members may use them; a user
    // who joins it needs a new login, or the service a restart, before it counts.
    struct stat status = {};
    if (::stat(QFile::encodeName(port).constData(), &status) != 0) {
        return {};
    }
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    if ((status.st_mode & groupReadWrite) != groupReadWrite || status.st_gid == 0 ||
        InGroup(status.st_gid)) {
        return {};
    }
    const group* owner = ::getgrgid(status.st_gid);
    if (owner == nullptr) {
        return {};
    }
    const passwd* user = ::getpwuid(::geteuid());
    return QStringLiteral(
               "add the user %1 to the group %2, which owns the device, and start the program "
               "again")
        .arg(user != nullptr ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid()),
             QString::fromLocal8Bit(owner->gr_name));
#else
    Q_UNUSED(port);
    return {};
#endif
}

bool DeviceExists(const QString& port) {
#ifdef Q_OS_WIN
    // A port name is a DOS device name, not a file: ask for its target.
    wchar_t target[1024];
    return !port.isEmpty() &&
           QueryDosDeviceW(reinterpret_cast<const wchar_t*>(port.utf16()), target, 1024) != 0;
#else
    return QFileInfo::exists(port);
#endif
}

bool LacksModemLines(SerialDevice::SerialPortError error) {
    // A pseudo terminal answers modem-line requests with ENOTTY, which QSerialPort reports as
    // an unsupported operation.
    return error == SerialDevice::UnsupportedOperationError;
}

namespace {

// QSerialPort reads a POSIX device when the read notifier it keeps as a child fires; it finds
// that notifier's state again each time it looks, so switching it off and on is safe.
QSocketNotifier* ReadNotifier(SerialDevice& device) {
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

bool PauseReading(SerialDevice& device) {
    QSocketNotifier* notifier = ReadNotifier(device);
    if (notifier == nullptr || !notifier->isEnabled()) {
        return false;
    }
    notifier->setEnabled(false);
    return true;
}

void ResumeReading(SerialDevice& device) {
    if (QSocketNotifier* notifier = ReadNotifier(device)) {
        notifier->setEnabled(true);
    }
}

bool ReadPaused(SerialDevice& device, QByteArray& into, qint64 limit) {
#ifdef Q_OS_UNIX
    // Reading through QSerialPort would switch its read notification back on, and each switch
    // costs the event loop a wake-up; the device was opened non-blocking, so this never waits.
    // One read of a terminal returns at most its line buffer less one byte.
    constexpr qint64 kTerminalReadMax = 4095;
    // The chunk lives on the stack: a heap buffer of this size, taken and given back at every
    // read, would have the allocator grow and trim the heap each time.
    const auto fd = static_cast<int>(device.handle());
    char chunk[16384];
    for (qint64 total = 0; total < limit;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // A terminal read with no minimum count returns 0 bytes when the queue is empty.
        into.append(chunk, n);
        total += n;
        if (n < kTerminalReadMax) {
            break;
        }
    }
    return true;
#else
    // Reading is never paused here.
    Q_UNUSED(device);
    Q_UNUSED(into);
    Q_UNUSED(limit);
    return true;
#endif
}

}  // namespace SerialPlatform
