/*
 * Turns each ComPortError number into the fixed English text that EComPort's constructor passes on
 * as its exception message. The switch has one case per enumerator, so an enumerator added to the
 * header also needs a case here; without one, its text comes out empty.
 */
#include "serial/ComPortError.h"

QString ComPortErrorText(ComPortError error) {
    switch (error) {
        case ComPortError::OpenFailed:
            return QStringLiteral("Unable to open com port");
        case ComPortError::WriteFailed:
            return QStringLiteral("WriteFile function failed");
        case ComPortError::ReadFailed:
            return QStringLiteral("ReadFile function failed");
        case ComPortError::InvalidAsync:
            return QStringLiteral("Invalid Async parameter");
        case ComPortError::PurgeFailed:
            return QStringLiteral("PurgeComm function failed");
        case ComPortError::AsyncCheck:
            return QStringLiteral("Unable to get async status");
        case ComPortError::SetStateFailed:
            return QStringLiteral("SetCommState function failed");
        case ComPortError::SetTimeoutsFailed:
            return QStringLiteral("SetCommTimeouts failed");
        case ComPortError::SetupCommFailed:
            return QStringLiteral("SetupComm function failed");
        case ComPortError::ClearCommFailed:
            return QStringLiteral("ClearCommError function failed");
        case ComPortError::ModemStatusFailed:
            return QStringLiteral("GetCommModemStatus function failed");
        case ComPortError::EscapeCommFailed:
            return QStringLiteral("EscapeCommFunction function failed");
        case ComPortError::TransmitCharFailed:
            return QStringLiteral("TransmitCommChar function failed");
        // SetWhileConnected, LedStateWithPort and ThreadCreated stand for calls the port refuses,
        // not for failed system functions, so their texts state the rule instead of naming a
        // function.
        case ComPortError::SetWhileConnected:
            return QStringLiteral("Cannot set property while connected");
        case ComPortError::EnumPortsFailed:
            return QStringLiteral("EnumPorts function failed");
        case ComPortError::StoreFailed:
            return QStringLiteral("Failed to store settings");
        case ComPortError::LoadFailed:
            return QStringLiteral("Failed to load settings");
        case ComPortError::LinkRegistrationFailed:
            return QStringLiteral("Link (un)registration failed");
        case ComPortError::LedStateWithPort:
            return QStringLiteral("Cannot change led state if ComPort is selected");
        case ComPortError::ThreadCreated:
            return QStringLiteral("Cannot wait for event if event thread is created");
        case ComPortError::WaitFailed:
            return QStringLiteral("WaitForEvent method failed");
        case ComPortError::ReceiveLinkAttached:
            return QStringLiteral("A component is linked to OnRxBuf event");
        case ComPortError::RegistryError:
            return QStringLiteral("Registry error");
        // PortNotOpen is the highest number, 24; an EComPort's Code() hands these same numbers
        // back as int.
        case ComPortError::PortNotOpen:
            return QStringLiteral("Port Not Open");
    }
    // Reached only by a value outside the enumerators, such as static_cast<ComPortError>(0) or 25.
    // The empty text then becomes the message of any EComPort built from that value.
    return QString();
}
