#pragma once

#include "publishing/LoggerState.h"

#include <QByteArray>
#include <QString>

// What the core hands to whatever publishes the packets beyond the output file: every packet
// in arrival order, and every change of the logger's state. Neither call may block or fail:
// the output file and the alerts go on whatever becomes of what is published.
class PacketPublishing {
public:
    virtual ~PacketPublishing() = default;

    // A packet as the framer gave it, without flags or stamp; port is the serial port's name.
    virtual void PublishPacket(const QByteArray& packet, const QString& port) = 0;
    // Called when the state changes; a repeat of the current state is ignored.
    virtual void PublishState(LoggerState state, const QString& port) = 0;
};
