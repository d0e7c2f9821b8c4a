#pragma once

#include "serial/TComLink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <cstdint>
#include <functional>

class TComPort;

// Cuts the byte stream of a serial port into packets: a packet begins at a start flag (or where
// OnCustomStart says) and ends at a stop flag, after a fixed size, or where OnCustomStop says.
// Bytes that cannot become part of a packet leave through OnDiscard. Everything runs on the
// caller's thread; handlers run synchronously inside the chunk that completed them and may
// change properties, reset the buffer or feed bytes re-entrantly.
class TComDataPacket : public QObject {
    Q_OBJECT

public:
    explicit TComDataPacket(QObject* parent = nullptr);
    ~TComDataPacket() override;

    TComDataPacket(const TComDataPacket&) = delete;
    TComDataPacket& operator=(const TComDataPacket&) = delete;

    // The port whose received bytes the framer takes; not owned. The buffer and the in-packet
    // state survive a change, so a half-received packet outlives detaching and re-attaching.
    TComPort* ComPort() const { return m_ComPort; }
    void setComPort(TComPort* port);

    // Flags are matched without regard to the case of a to z (no other byte is folded).
    bool CaseInsensitive() const { return m_CaseInsensitive; }
    void setCaseInsensitive(bool value);

    // The packet text keeps its start and stop flags.
    bool IncludeStrings() const { return m_IncludeStrings; }
    void setIncludeStrings(bool value) { m_IncludeStrings = value; }

    // The longest packet, from the first byte of its start flag to the last of its stop flag;
    // a longer one is discarded from its beginning up to this many bytes. 0 or less means no
    // limit. Bytes that wait for a start flag are kept below it and below kWaitingLimit
    // whatever it says, so that no setting lets a stream without start flags fill the memory.
    static constexpr qsizetype kWaitingLimit = 1024;
    int32_t MaxBufferSize() const { return m_MaxBufferSize; }
    void setMaxBufferSize(int32_t value) { m_MaxBufferSize = value; }

    // Empty means that a packet may begin at any byte.
    const QByteArray& StartString() const { return m_StartString; }
    void setStartString(const QByteArray& value);

    // Empty means that there is no stop flag.
    const QByteArray& StopString() const { return m_StopString; }
    void setStopString(const QByteArray& value);

    // Fixed packet length counted from the packet's first byte; 0 or less means none.
    int32_t Size() const { return m_Size; }
    void setSize(int32_t value);

    std::function<void(const QByteArray& str)> OnDiscard;
    std::function<void(const QByteArray& str)> OnPacket;
    // str is the whole buffer; pos arrives as -1 and the handler leaves its decision in it.
    std::function<void(const QByteArray& str, int32_t& pos)> OnCustomStart;
    std::function<void(const QByteArray& str, int32_t& pos)> OnCustomStop;
    // Why bytes were discarded at a limit: a packet began and did not end within
    // MaxBufferSize bytes, or kWaitingLimit bytes (or MaxBufferSize, if lower) came without a
    // start flag among them.
    enum class DiscardReason { PacketTooLong, NoStartFlag };
    // Bytes were discarded at a limit, with their number and why; raised for the first such
    // discard after a packet, a reset or the start of a new stream only, so a device that keeps
    // sending long packets, or never the start flag, is reported once until a packet gets
    // through again. The rest of a packet too long, which waits for the next start flag, is part
    // of the same report.
    std::function<void(qsizetype count, DiscardReason reason)> OnLimitDiscard;

    // Reports a non-empty buffer through OnDiscard and empties it; an empty buffer is left
    // alone, in-packet state included.
    void ResetBuffer();

    // A new byte stream begins (the port was opened, closed or lost its device): what is left of
    // the old one is discarded.
    void StartNewStream();

    // Takes one chunk of received bytes, as the port's receive link delivers it.
    void HandleChunk(const QByteArray& chunk);

    bool InPacket() const { return m_inPacket; }
    QByteArray Buffer() const;

private:
    bool HasStopRule() const;
    QByteArrayView Pending() const;
    void Append(const QByteArray& chunk);
    void Consume(qsizetype count);
    void ScanBuffer();
    void CheckLimit();
    qsizetype WaitingLimit() const;
    qsizetype StartFlagPrefixAtEnd() const;
    void DiscardAtLimit(qsizetype count, DiscardReason reason);
    void FindStart();
    void DiscardBefore(qsizetype pos);
    bool FindEnd();
    qsizetype FindPacketLength();
    QByteArray StripFlags(QByteArrayView packet) const;
    qsizetype Find(QByteArrayView flag, QByteArrayView text) const;
    void PortDestroyed();

    void RaiseDiscard(const QByteArray& str);
    void RaisePacket(const QByteArray& str);
    int32_t RaiseCustomStart();
    int32_t RaiseCustomStop();

    TComLink m_link;
    TComPort* m_ComPort = nullptr;
    QByteArray m_StartString;
    QByteArray m_StopString;
    int32_t m_MaxBufferSize = 1024;
    int32_t m_Size = 0;
    bool m_IncludeStrings = false;
    bool m_CaseInsensitive = false;
    bool m_inPacket = false;
    bool m_limitEpisode = false;  // a discard at a limit since the last packet or new stream
    // Received bytes not yet delivered or discarded are m_buffer from m_head on. Cutting a
    // packet only moves m_head; the dead front is dropped lazily when new bytes arrive, so a
    // burst of packets does not shift the rest of the buffer once per packet.
    QByteArray m_buffer;
    qsizetype m_head = 0;
};
