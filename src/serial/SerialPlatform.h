#pragma once

#include <QSerialPort>
#include <QString>
#include <optional>

// What differs between systems in driving a serial device.
namespace SerialPlatform {

// Makes an open device exclusive to this opener. On POSIX, QSerialPort's lock file only
// covers openers that use the same name, and TIOCEXCL does not stop a privileged process, so
// the device itself is locked as well; a second opener, by any name, is refused. Returns an
// empty text on success and the reason otherwise.
QString LockExclusively(QSerialPort& device);

// The device's stop-bit setting for 1.5 stop bits, when the system can send them.
std::optional<QSerialPort::StopBits> OneAndHalfStopBits();

// True when a failed modem-line request only means that the device has no modem lines (a
// pseudo terminal), not that the device failed.
bool LacksModemLines(QSerialPort::SerialPortError error);

// Stops QSerialPort from reading the device, and from waking the event loop for it, until
// ResumeReading: received bytes wait in the device's own queue meanwhile. False where that
// cannot be done; QSerialPort then goes on reading into its buffer.
bool PauseReading(QSerialPort& device);
void ResumeReading(QSerialPort& device);

}  // namespace SerialPlatform
