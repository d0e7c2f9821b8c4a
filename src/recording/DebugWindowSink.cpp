/*
 * Gathers text for the debug window and passes it on in one AppendText per event-loop turn. Lines
 * and raw chunks are added to m_pending, Append trims it and schedules a zero-delay Flush, and
 * Flush hands over everything with one scroll decision. m_lastWasLine and m_rawEndedWithCr keep
 * raw output and whole lines on separate screen lines.
 */
#include "recording/DebugWindowSink.h"

#include <QTimer>

DebugWindowSink::DebugWindowSink(DebugWindowView& view, QObject* parent)
    : QObject(parent), m_view(view) {}

void DebugWindowSink::AddLine(const QString& line, bool scrollToEnd) {
    // The very first text after construction or Clear gets no leading '\n'; anything later does.
    const bool startsNewLine = !(m_windowEmpty && m_pending.isEmpty());
    Append(startsNewLine ? u'\n' + line : line, scrollToEnd);
    m_lastWasLine = true;
    // A line ends any CR LF pair that a raw chunk left open.
    m_rawEndedWithCr = false;
}

void DebugWindowSink::AddEntry(const QString& entry) {
    QString normalized = entry;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    AddLine(normalized, true);
}

void DebugWindowSink::AddRaw(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    // A CR LF pair is one line break on screen, also when the pair is split between chunks.
    QString text = QString::fromLatin1(bytes);
    // For example, the chunk "a\r" followed by "\nb" becomes "a\n" then "b", one break and not
    // two.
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
    m_pendingScroll = false;
    m_windowEmpty = true;
    m_lastWasLine = false;
    m_rawEndedWithCr = false;
    m_view.ClearText();
}

void DebugWindowSink::Flush() {
    m_flushScheduled = false;
    if (m_pending.isEmpty()) {
        return;
    }
    QString text;
    text.swap(m_pending);
    const bool scroll = m_pendingScroll;
    m_pendingScroll = false;
    m_windowEmpty = false;
    m_view.AppendText(text, scroll);
}

void DebugWindowSink::Append(const QString& text, bool scrollToEnd) {
    m_pending += text;
    m_pendingScroll = m_pendingScroll || scrollToEnd;
    // The window would drop the front anyway; keeping it here would only cost memory and time.
    if (m_pending.size() > 2 * kCapacity) {
        // The cut falls on the first line break within the newest kCapacity characters; when there
        // is none, exactly the last kCapacity characters are kept.
        const qsizetype cut = m_pending.indexOf(u'\n', m_pending.size() - kCapacity);
        m_pending.remove(0, cut < 0 ? m_pending.size() - kCapacity : cut);
    }
    ScheduleFlush();
}

void DebugWindowSink::ScheduleFlush() {
    if (m_flushScheduled) {
        return;
    }
    m_flushScheduled = true;
    // m_flushScheduled lets every append in one turn share one timer shot.
    QTimer::singleShot(0, this, &DebugWindowSink::Flush);
}
