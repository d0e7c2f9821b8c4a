#pragma once

#include <QString>

// What a logger is doing, as a dashboard watching the whole fleet sees it.
enum class LoggerState {
    Receiving,     // packets arrive
    Silent,        // the watchdog's tick failed: the moment an alert would go
    Waiting,       // the device is gone and the port waits for it to come back
    Disconnected,  // the user disconnected, or the port could not be opened
};

inline QString LoggerStateName(LoggerState state) {
    switch (state) {
        case LoggerState::Receiving:
            return QStringLiteral("receiving");
        case LoggerState::Silent:
            return QStringLiteral("silent");
        case LoggerState::Waiting:
            return QStringLiteral("waiting");
        case LoggerState::Disconnected:
            break;
    }
    return QStringLiteral("disconnected");
}
