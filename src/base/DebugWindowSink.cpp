#include "base/DebugWindowSink.h"

#include <QTimer>

DebugWindowSink::DebugWindowSink(DebugWindowView& view, QObject* parent)
    : QObject(parent), m_view(view) {}

void DebugWindowSink::AddLine(const QString& line, bool scrollToEnd) {
    Append(StartsNewLine() ? u'\n' + line : line, scrollToEnd);
    m_lastWasLine = true;
    m_rawEndedWithCr = false;
}

void DebugWindowSink::AddPacketLine(const QString& stamp, const QByteArray& bytes) {
    m_packetLines.push_back({stamp, bytes, StartsNewLine()});
    m_packetLinesSize += m_packetLines.back().Size();
    // Lines the window would drop at once, wholly before its newest kCapacity + 1 characters,
    // are dropped here, before they cost a conversion.
    while (m_packetLinesSize - m_packetLines.front().Size() > kCapacity) {
        m_packetLinesSize -= m_packetLines.front().Size();
        m_packetLines.pop_front();
        m_pending.clear();
    }
    m_pendingScroll = true;
    m_lastWasLine = true;
    m_rawEndedWithCr = false;
    ScheduleFlush();
}

namespace {

// CR LF, LF or CR: each is one line break on screen.
QString WithLineFeeds(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    return normalized;
}

}  // namespace

void DebugWindowSink::AddEntry(const QString& entry) {
    AddLine(WithLineFeeds(entry), true);
}

void DebugWindowSink::AddNotice(const QString& stamp, const QString& text, LogPriority priority,
                                bool scrollToEnd) {
    m_view.LogNotice(text, priority);
    AddLine(WithLineFeeds(stamp + text), scrollToEnd);
}

void DebugWindowSink::AddRaw(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    // A CR LF pair is one line break on screen, also when the pair is split between chunks.
    QString text = QString::fromLatin1(bytes);
    if (m_rawEndedWithCr && text.front() == u'\n') {
        text.remove(0, 1);
    }
    m_rawEndedWithCr = text.endsWith(u'\r');
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (m_lastWasLine) {
        text.prepend(u'\n');
    }
    m_lastWasLine = false;
    Append(text, true);
}

void DebugWindowSink::Clear() {
    m_pending.clear();
    m_packetLines.clear();
    m_packetLinesSize = 0;
    m_pendingScroll = false;
    m_windowEmpty = true;
    m_lastWasLine = false;
    m_rawEndedWithCr = false;
    m_view.ClearText();
}

void DebugWindowSink::Flush() {
    m_flushScheduled = false;
    TakePacketLines();
    if (m_pending.isEmpty()) {
        return;
    }
    DropWhatTheWindowWouldDrop(kCapacity + 1);
    m_sinceFlush.start();
    QString text;
    text.swap(m_pending);
    const bool scroll = m_pendingScroll;
    m_pendingScroll = false;
    m_windowEmpty = false;
    m_view.AppendText(text, scroll);
}

bool DebugWindowSink::StartsNewLine() const {
    return !(m_windowEmpty && m_pending.isEmpty() && m_packetLines.empty());
}

void DebugWindowSink::TakePacketLines() {
    if (m_packetLines.empty()) {
        return;
    }
    m_pending.reserve(m_pending.size() + m_packetLinesSize);
    for (const PacketLine& line : m_packetLines) {
        if (line.startsNewLine) {
            m_pending += u'\n';
        }
        m_pending += line.stamp;
        m_pending += QLatin1StringView(line.bytes);
    }
    m_packetLines.clear();
    m_packetLinesSize = 0;
}

void DebugWindowSink::Append(const QString& text, bool scrollToEnd) {
    TakePacketLines();
    m_pending += text;
    m_pendingScroll = m_pendingScroll || scrollToEnd;
    if (m_pending.size() > 2 * kCapacity) {
        DropWhatTheWindowWouldDrop(kCapacity + 1);
    }
    ScheduleFlush();
}

// The window keeps at most kCapacity characters: after an insertion it drops its oldest text
// up to the end of the line that holds the excess. When the insertion itself is longer than
// that, the cut falls inside the inserted text, one character in at least, wherever the
// insertion starts; so the window ends up the same whether or not the front of the insertion
// beyond its last kCapacity + 1 characters is there. Keeping less would leave older lines of
// the window in front of newer ones, with the lines between them missing.
void DebugWindowSink::DropWhatTheWindowWouldDrop(qsizetype above) {
    if (m_pending.size() > above) {
        m_pending.remove(0, m_pending.size() - above);
    }
}

void DebugWindowSink::ScheduleFlush() {
    if (m_flushScheduled) {
        return;
    }
    m_flushScheduled = true;
    const qint64 sinceFlush = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushIntervalMs;
    const int delay = sinceFlush >= kFlushIntervalMs ? 0 : int(kFlushIntervalMs - sinceFlush);
    QTimer::singleShot(delay, Qt::PreciseTimer, this, &DebugWindowSink::Flush);
}
