#pragma once

#include "base/Exception.h"

#include <QString>
#include <cstdint>

// The serial port's failure numbers. Each has a fixed text; both reach the port's error hook
// (OnException) and the message of EComPort.
enum class ComPortError : int {
    OpenFailed = 1,
    WriteFailed = 2,
    ReadFailed = 3,
    InvalidAsync = 4,
    PurgeFailed = 5,
    AsyncCheck = 6,
    SetStateFailed = 7,
    SetTimeoutsFailed = 8,
    SetupCommFailed = 9,
    ClearCommFailed = 10,
    ModemStatusFailed = 11,
    EscapeCommFailed = 12,
    TransmitCharFailed = 13,
    SetWhileConnected = 14,
    EnumPortsFailed = 15,
    StoreFailed = 16,
    LoadFailed = 17,
    LinkRegistrationFailed = 18,
    LedStateWithPort = 19,
    ThreadCreated = 20,
    WaitFailed = 21,
    ReceiveLinkAttached = 22,
    RegistryError = 23,
    PortNotOpen = 24,
};

// "Unable to open com port" for 1, "Port Not Open" for 24, and so on.
QString ComPortErrorText(ComPortError error);

// A serial port error raised as an exception (only the lamp raises one). It carries the number
// and the operating system's code, -1 when there is none.
class EComPort : public Exception {
public:
    explicit EComPort(ComPortError error, int64_t osCode = -1)
        : Exception(ComPortErrorText(error)), m_error(error), m_osCode(osCode) {}

    ComPortError Error() const noexcept { return m_error; }
    int Code() const noexcept { return static_cast<int>(m_error); }
    int64_t OsCode() const noexcept { return m_osCode; }

private:
    ComPortError m_error;
    int64_t m_osCode;
};
