#pragma once

#include "base/DebugWindowView.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>

// Everything shown in the debug window goes through here, in order. Text added during one turn
// of the event loop reaches the window in one insertion at the end of that turn, so a fast
// device cannot flood the window with one insertion per packet; while text keeps coming, the
// insertions come at most once per kFlushIntervalMs, and text the window would drop at once
// (all but its newest kCapacity characters) is never inserted.
class DebugWindowSink : public QObject {
    Q_OBJECT

public:
    explicit DebugWindowSink(DebugWindowView& view, QObject* parent = nullptr);

    // Adds a line; scrollToEnd brings it into view. For lines that the front end hears of in
    // another way as well (a CoreEvent, the output file's warning view); any other line that
    // is not packet data is a notice.
    void AddLine(const QString& line, bool scrollToEnd = true);
    // Adds stamp + text as a multi-line entry (see AddEntry), and hands the text at once to the
    // view's log (DebugWindowView::LogNotice): news that nothing else reports, which a front end
    // without a window must not lose.
    void AddNotice(const QString& stamp, const QString& text, LogPriority priority,
                   bool scrollToEnd = true);
    // Adds a packet's line, the stamp followed by the packet's bytes one character per byte,
    // and scrolls to the end. The line becomes text only when it goes into the window, and
    // not at all when newer lines push it out of the window before that.
    void AddPacketLine(const QString& stamp, const QByteArray& bytes);
    // Adds received bytes as they are, one character per byte, and scrolls to the end.
    void AddRaw(const QByteArray& bytes);
    // Adds a multi-line entry (CR LF, LF or CR separate its lines); scrolls to the end.
    void AddEntry(const QString& entry);
    // Empties the window, including text not yet inserted.
    void Clear();
    // Inserts pending text now.
    void Flush();

    // The most the window keeps; pending text beyond it is dropped from the front already here.
    static constexpr qsizetype kCapacity = 64 * 1024;
    // Shortest time between two insertions while text keeps coming; the screen gains nothing
    // from more, and each insertion costs the window a layout and a repaint.
    static constexpr int kFlushIntervalMs = 100;

private:
    // A packet's line as it came; shared with its owners, not copied.
    struct PacketLine {
        QString stamp;
        QByteArray bytes;
        bool startsNewLine = false;
        qsizetype Size() const { return qsizetype(startsNewLine) + stamp.size() + bytes.size(); }
    };

    bool StartsNewLine() const;
    void TakePacketLines();
    void Append(const QString& text, bool scrollToEnd);
    void DropWhatTheWindowWouldDrop(qsizetype above);
    void ScheduleFlush();

    DebugWindowView& m_view;
    QString m_pending;
    std::deque<PacketLine> m_packetLines;  // after m_pending, not yet text
    qsizetype m_packetLinesSize = 0;       // their characters
    bool m_pendingScroll = false;
    bool m_flushScheduled = false;
    QElapsedTimer m_sinceFlush;     // since the last insertion
    bool m_windowEmpty = true;      // nothing inserted since the last clear
    bool m_lastWasLine = false;     // the newest text was a line, not raw bytes
    bool m_rawEndedWithCr = false;  // a CR at the end of the last raw chunk, LF may follow
};
