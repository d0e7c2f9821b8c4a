#pragma once

// The device layer under TComPort: Qt's serial port on POSIX systems, the system's own
// communications functions on Windows. Both offer the same interface.
#ifdef _WIN32
#include "serial/WinSerialDevice.h"
using SerialDevice = WinSerialDevice;
#else
#include <QSerialPort>
using SerialDevice = QSerialPort;
#endif
