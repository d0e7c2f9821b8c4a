/*
 * Builds the message shown when the framer discards bytes, choosing the remedy by reason: a packet
 * too long points the user at MaxPacket, and any other reason points at the start flag.
 */
#include "serial/DiscardNotice.h"

QString DiscardNotice::Text(qsizetype count, TComDataPacket::DiscardReason reason,
                            int32_t maxPacket, const QString& startFlag) {
    if (reason == TComDataPacket::DiscardReason::PacketTooLong) {
        return QStringLiteral(
                   "%1 bytes discarded: no packet ended within %2 bytes of its start. For longer "
                   "packets raise MaxPacket in the [ComPort] section of the settings file.")
            .arg(count)
            .arg(maxPacket);
    }
    // For 40 bytes and the flag "AB", this begins: 40 bytes discarded: no start flag "AB" among
    // them.
    return QStringLiteral(
               "%1 bytes discarded: no start flag \"%2\" among them. Check that the start flag "
               "(Start in the [ComPort] section of the settings file) is what the device sends; "
               "MaxPacket does not change this.")
        .arg(count)
        .arg(startFlag);
}
