#pragma once

#include <QByteArray>
#include <cstdint>

// The bytes the simulated device sends: packets made from a template in which "{seq}" stands
// for the packet's sequence number, optionally with garbage bytes in front of each packet.
class PacketPattern {
public:
    // The template may hold the escapes \r \n \t \\ and \xHH.
    PacketPattern(const QByteArray& packetTemplate, int garbageBytes);

    // Appends packet number seq (its garbage first) to out.
    void AppendPacket(uint64_t seq, QByteArray& out);

    static QByteArray Unescape(const QByteArray& text);

private:
    QByteArray m_before;  // template text before {seq}
    QByteArray m_after;   // after it; empty placeholder means no number
    bool m_hasSeq = false;
    int m_garbageBytes;
    uint32_t m_garbageState = 0x2545F491u;
};
