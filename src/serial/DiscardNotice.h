#pragma once

#include "serial/TComDataPacket.h"

#include <QString>
#include <cstdint>

// What the user reads when the framer discards bytes at a limit. The two causes need opposite
// remedies: a packet too long needs a higher MaxPacket, while bytes without a start flag mean a
// flag that does not match what the device sends, which no limit would mend; raising or
// removing MaxPacket for them would only keep more of what can never become a packet.
class DiscardNotice {
public:
    // maxPacket: the MaxPacket setting in force; startFlag: the start flag as the user wrote it.
    static QString Text(qsizetype count, TComDataPacket::DiscardReason reason, int32_t maxPacket,
                        const QString& startFlag);
};
