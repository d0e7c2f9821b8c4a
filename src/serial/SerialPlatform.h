#pragma once

#include <QString>
#include <optional>
#include "serial/SerialDevice.h"

// What differs between systems in driving a serial device.
namespace SerialPlatform {

// Makes an open device exclusive to this opener. On POSIX, QSerialPort's lock file only
// covers openers that use the same name, and TIOCEXCL does not stop a privileged process, so
// the device itself is locked as well; a second opener, by any name, is refused. Returns an
// empty text on success and the reason otherwise.
QString LockExclusively(SerialDevice& device);

// The device's stop-bit setting for 1.5 stop bits, when the system can send them.
std::optional<SerialDevice::StopBits> OneAndHalfStopBits();

// What the user can do about a device that refused to open for want of permission, where the
// system tells: on Linux, joining the group that may use the device. Empty otherwise.
QString PermissionRemedy(const QString& port);

// True when the system has a device by the port's name now: a device path that exists on
// POSIX, a defined DOS device name ("COM5") on Windows.
bool DeviceExists(const QString& port);

// True when a failed modem-line request only means that the device has no modem lines (a
// pseudo terminal), not that the device failed.
bool LacksModemLines(SerialDevice::SerialPortError error);

// Stops QSerialPort from reading the device, and from waking the event loop for it, until
// ResumeReading: received bytes wait in the device's own queue meanwhile. False where that
// cannot be done; QSerialPort then goes on reading into its buffer.
bool PauseReading(SerialDevice& device);
void ResumeReading(SerialDevice& device);

// Reads, without waiting, what waits in a device whose reading is paused, and appends it to
// `into`: until a read comes back shorter than a terminal's line buffer (the queue is empty
// then) or `limit` bytes were read. The read notification stays off. False when the device
// failed: the caller resumes reading, and the device's own read then finds the failure and
// reports it as it always does.
bool ReadPaused(SerialDevice& device, QByteArray& into, qint64 limit);

}  // namespace SerialPlatform
