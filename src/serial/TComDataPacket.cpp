#include "serial/TComDataPacket.h"

#include "serial/TComPort.h"

#include <algorithm>
#include <string_view>

namespace {

// Only a to z are folded: flags are byte strings, and no locale may decide what matches.
constexpr char Fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

qsizetype FindExact(QByteArrayView flag, QByteArrayView text) {
    const std::string_view haystack(text.data(), static_cast<size_t>(text.size()));
    const std::string_view needle(flag.data(), static_cast<size_t>(flag.size()));
    const size_t found = haystack.find(needle);
    return found == std::string_view::npos ? -1 : static_cast<qsizetype>(found);
}

qsizetype FindFolded(QByteArrayView flag, QByteArrayView text) {
    const qsizetype last = text.size() - flag.size();
    const char first = Fold(flag[0]);
    for (qsizetype i = 0; i <= last; ++i) {
        if (Fold(text[i]) != first) {
            continue;
        }
        qsizetype k = 1;
        while (k < flag.size() && Fold(text[i + k]) == Fold(flag[k])) {
            ++k;
        }
        if (k == flag.size()) {
            return i;
        }
    }
    return -1;
}

}  // namespace

TComDataPacket::TComDataPacket(QObject* parent) : QObject(parent) {
    m_link.OnRxBuf = [this](const QByteArray& bytes) { HandleChunk(bytes); };
    // Bytes of an earlier connection never join those of a new one: a packet cut off by a
    // pulled cable would otherwise be glued to the first packet after it.
    m_link.OnConn = [this](bool) { StartNewStream(); };
    m_link.OnDeviceReleased = [this] { StartNewStream(); };
}

TComDataPacket::~TComDataPacket() {
    setComPort(nullptr);
}

void TComDataPacket::setComPort(TComPort* port) {
    if (port == m_ComPort) {
        return;
    }
    if (m_ComPort != nullptr) {
        disconnect(m_ComPort, &TComPort::aboutToBeDestroyed, this, &TComDataPacket::PortDestroyed);
        m_ComPort->DetachLink(&m_link);
    }
    m_ComPort = port;
    if (port != nullptr) {
        connect(port, &TComPort::aboutToBeDestroyed, this, &TComDataPacket::PortDestroyed);
        port->AttachLink(&m_link);
    }
}

void TComDataPacket::PortDestroyed() {
    setComPort(nullptr);
}

// Each setter stores the new value before the reset, so a discard handler that looks at the
// framer, or changes the value again, sees the new one and is not overwritten afterwards.
void TComDataPacket::setCaseInsensitive(bool value) {
    if (value == m_CaseInsensitive) {
        return;
    }
    m_CaseInsensitive = value;
    ResetBuffer();
}

void TComDataPacket::setStartString(const QByteArray& value) {
    if (value == m_StartString) {
        return;
    }
    m_StartString = value;
    ResetBuffer();
}

void TComDataPacket::setStopString(const QByteArray& value) {
    if (value == m_StopString) {
        return;
    }
    m_StopString = value;
    ResetBuffer();
}

void TComDataPacket::setSize(int32_t value) {
    if (value == m_Size) {
        return;
    }
    m_Size = value;
    ResetBuffer();
}

// The buffer is emptied before OnDiscard runs: a handler that resets again, changes a flag or
// feeds bytes then finds a consistent, empty framer instead of recursing over the same bytes,
// and nothing of it survives a handler that throws.
void TComDataPacket::ResetBuffer() {
    if (Pending().isEmpty()) {
        return;
    }
    QByteArray discarded = Buffer();
    m_buffer.clear();
    m_head = 0;
    m_inPacket = false;
    RaiseDiscard(discarded);
}

void TComDataPacket::StartNewStream() {
    m_limitEpisode = false;
    ResetBuffer();
}

void TComDataPacket::HandleChunk(const QByteArray& chunk) {
    if (!HasStopRule()) {
        RaisePacket(chunk);
        return;
    }
    Append(chunk);
    ScanBuffer();
}

QByteArray TComDataPacket::Buffer() const {
    return m_head == 0 ? m_buffer : m_buffer.mid(m_head);
}

bool TComDataPacket::HasStopRule() const {
    return m_Size > 0 || !m_StopString.isEmpty() || bool(OnCustomStop);
}

QByteArrayView TComDataPacket::Pending() const {
    return QByteArrayView(m_buffer).sliced(m_head);
}

void TComDataPacket::Append(const QByteArray& chunk) {
    if (m_head > 0 && m_head >= m_buffer.size() - m_head) {
        m_buffer.remove(0, m_head);
        m_head = 0;
    }
    m_buffer.append(chunk);
}

void TComDataPacket::Consume(qsizetype count) {
    m_head += count;
    if (m_head < m_buffer.size()) {
        return;
    }
    // Everything is used up: start over at the front, keeping the allocation when it is ours.
    if (m_buffer.isDetached()) {
        m_buffer.resize(0);
    } else {
        m_buffer.clear();
    }
    m_head = 0;
}

// Nothing that points into the buffer is kept across a handler call: a handler may reset the
// buffer, change a flag or feed more bytes, and each step reads the state afresh.
void TComDataPacket::ScanBuffer() {
    try {
        for (;;) {
            if (!m_inPacket) {
                FindStart();
            }
            if (!m_inPacket || !FindEnd()) {
                break;
            }
        }
    } catch (...) {
        CheckLimit();
        throw;
    }
    CheckLimit();
}

// Bytes waiting for a start flag: all of them go but the tail that may be the beginning of a
// start flag whose other bytes have not arrived yet; none of the others can ever begin a packet.
// Whatever MaxBufferSize says they are kept below kWaitingLimit, or else a flag that never
// comes would have the buffer keep, and every read search again, all that the device sends. A
// packet that has begun (only after a handler raised) goes whole.
void TComDataPacket::CheckLimit() {
    const qsizetype pending = Pending().size();
    if (m_inPacket) {
        if (m_MaxBufferSize > 0 && pending >= m_MaxBufferSize) {
            DiscardAtLimit(pending, DiscardReason::PacketTooLong);
        }
        return;
    }
    if (pending >= WaitingLimit()) {
        DiscardAtLimit(pending - StartFlagPrefixAtEnd(), DiscardReason::NoStartFlag);
    }
}

qsizetype TComDataPacket::WaitingLimit() const {
    return m_MaxBufferSize > 0 ? std::min<qsizetype>(m_MaxBufferSize, kWaitingLimit)
                               : kWaitingLimit;
}

// The length of the longest end of the buffer that is the beginning of the start flag (shorter
// than the flag: a whole flag would have been found).
qsizetype TComDataPacket::StartFlagPrefixAtEnd() const {
    if (OnCustomStart) {
        return 0;
    }
    const QByteArrayView pending = Pending();
    for (qsizetype length = std::min(m_StartString.size() - 1, pending.size()); length > 0;
         --length) {
        if (Find(QByteArrayView(m_StartString).first(length), pending.last(length)) == 0) {
            return length;
        }
    }
    return 0;
}

// Removes count bytes from the front, leaves the packet that had begun, and reports them: as a
// discard, and as lost at a limit when they follow a packet or a fresh stream.
void TComDataPacket::DiscardAtLimit(qsizetype count, DiscardReason reason) {
    m_inPacket = false;
    if (count <= 0) {
        return;
    }
    const bool firstOfEpisode = !m_limitEpisode;
    m_limitEpisode = true;
    QByteArray discarded;
    if (OnDiscard) {
        discarded = Pending().first(count).toByteArray();
    }
    Consume(count);
    if (firstOfEpisode && OnLimitDiscard) {
        const auto handler = OnLimitDiscard;
        handler(count, reason);
    }
    if (!discarded.isEmpty()) {
        RaiseDiscard(discarded);
    }
}

void TComDataPacket::FindStart() {
    const int32_t pos = RaiseCustomStart();
    if (pos > 0) {
        DiscardBefore(pos);
        return;
    }
    if (pos != -1) {
        return;
    }
    if (m_StartString.isEmpty()) {
        m_inPacket = true;
        return;
    }
    const qsizetype found = Find(m_StartString, Pending());
    if (found >= 0) {
        DiscardBefore(found + 1);
    }
}

// pos counts from 1; a position beyond the end discards everything that is there.
void TComDataPacket::DiscardBefore(qsizetype pos) {
    m_inPacket = true;
    const qsizetype count = std::min(pos - 1, Pending().size());
    if (count <= 0) {
        return;
    }
    if (!OnDiscard) {
        Consume(count);
        return;
    }
    const QByteArray discarded = Pending().first(count).toByteArray();
    Consume(count);
    RaiseDiscard(discarded);
}

// Returns whether the scan should look for another packet. A packet that does not end within
// MaxBufferSize bytes is discarded from its first byte up to that limit, whether its end has
// arrived or not, so the outcome does not depend on how the bytes were split into chunks: it is
// the one of a stream fed byte by byte.
bool TComDataPacket::FindEnd() {
    const qsizetype length = FindPacketLength();
    const bool limited = m_MaxBufferSize > 0;
    if (limited &&
        (length > m_MaxBufferSize || (length < 0 && Pending().size() >= m_MaxBufferSize))) {
        DiscardAtLimit(m_MaxBufferSize, DiscardReason::PacketTooLong);
        return true;
    }
    if (length < 0) {
        return false;
    }
    m_inPacket = false;
    m_limitEpisode = false;
    const QByteArray packet = OnPacket ? StripFlags(Pending().first(length)) : QByteArray();
    Consume(length);
    RaisePacket(packet);
    // A custom stop that cuts an empty buffer would cut it again and again for ever.
    return length > 0;
}

// The length of the packet at the front of the buffer, or -1 while its end has not arrived.
qsizetype TComDataPacket::FindPacketLength() {
    const int32_t pos = RaiseCustomStop();
    const qsizetype available = Pending().size();
    if (pos > 0) {
        return std::min<qsizetype>(pos, available);
    }
    if (pos != -1) {
        return -1;
    }
    if (m_Size > 0 && available >= m_Size) {
        return m_Size;
    }
    // The stop flag is searched behind the start flag, so the two may share bytes.
    const qsizetype skip = m_StartString.size();
    if (available <= skip) {
        return -1;
    }
    const qsizetype found = Find(m_StopString, Pending().sliced(skip));
    return found < 0 ? -1 : skip + found + m_StopString.size();
}

QByteArray TComDataPacket::StripFlags(QByteArrayView packet) const {
    if (m_IncludeStrings) {
        return packet.toByteArray();
    }
    const qsizetype startLength = m_StartString.size();
    if (Find(m_StartString, packet.first(std::min(startLength, packet.size()))) == 0) {
        packet = packet.sliced(startLength);
    }
    // Only a stop flag whose first occurrence ends the packet is removed; a packet cut by size
    // or by a handler keeps a stop flag that lies inside it.
    const qsizetype stopLength = m_StopString.size();
    const qsizetype stop = Find(m_StopString, packet);
    if (stop >= 0 && stop == packet.size() - stopLength) {
        packet = packet.chopped(stopLength);
    }
    return packet.toByteArray();
}

// Index of the first occurrence of flag in text, or -1; an empty flag is never found.
qsizetype TComDataPacket::Find(QByteArrayView flag, QByteArrayView text) const {
    if (flag.isEmpty() || flag.size() > text.size()) {
        return -1;
    }
    return m_CaseInsensitive ? FindFolded(flag, text) : FindExact(flag, text);
}

// Each raiser calls a copy of the handler, so a handler that replaces or clears itself does
// not destroy the callable that is still running.
void TComDataPacket::RaiseDiscard(const QByteArray& str) {
    if (!OnDiscard) {
        return;
    }
    const auto handler = OnDiscard;
    handler(str);
}

void TComDataPacket::RaisePacket(const QByteArray& str) {
    if (!OnPacket) {
        return;
    }
    const auto handler = OnPacket;
    handler(str);
}

int32_t TComDataPacket::RaiseCustomStart() {
    int32_t pos = -1;
    if (OnCustomStart) {
        const auto handler = OnCustomStart;
        handler(Buffer(), pos);
    }
    return pos;
}

int32_t TComDataPacket::RaiseCustomStop() {
    int32_t pos = -1;
    if (OnCustomStop) {
        const auto handler = OnCustomStop;
        handler(Buffer(), pos);
    }
    return pos;
}
