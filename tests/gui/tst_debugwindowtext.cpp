// The debug window as the main window fills it: DebugWindowSink in front of a QPlainTextEdit
// with the capped insertion.

#include "HeapInUse.h"
#include "base/DebugWindowSink.h"
#include "gui/DebugWindowText.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kCapacity = int(DebugWindowSink::kCapacity);

class Memo final : public DebugWindowView {
public:
    void AppendText(const QString& text, bool scrollToEnd) override {
        AppendToDebugWindow(edit, text, scrollToEnd, kCapacity);
        ++insertions;
    }
    void ClearText() override { edit.clear(); }

    QPlainTextEdit edit;
    int insertions = 0;
};

QString Line(int number, int width, QChar fill = u'x') {
    return QStringLiteral("%1,").arg(number).leftJustified(width, fill);
}

// Lines numbered from `first` on must follow each other without a gap up to `last`.
bool Unbroken(const QString& text, int last) {
    const QStringList lines = text.split(u'\n');
    int expected = last - int(lines.size()) + 1;
    for (const QString& line : lines) {
        if (line.section(u',', 0, 0).toInt() != expected++) {
            return false;
        }
    }
    return true;
}

}  // namespace

class TestDebugWindowText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A burst within one turn goes in as one insertion, shortened by the sink to what the window
    // keeps anyway; the window must end up exactly as if the whole burst had gone in. A burst of
    // packets' lines (stamp, then bytes shown one character per byte, é among them) must end the
    // same as the same lines added as text.
    void burstEndsAsIfInsertedWhole_data() {
        QTest::addColumn<int>("linesBefore");
        QTest::addColumn<int>("widthBefore");
        QTest::addColumn<int>("burstLines");
        QTest::addColumn<int>("burstWidth");
        QTest::addColumn<bool>("packets");
        for (const bool packets : {false, true}) {
            const char* kind = packets ? "packets: " : "text: ";
            auto row = [&](const char* name) {
                return &QTest::newRow(
                    qPrintable(QString::fromLatin1(kind) + QLatin1StringView(name)));
            };
            *row("empty window, burst beyond twice the capacity")
                << 0 << 30 << 6000 << 30 << packets;
            *row("full window, burst beyond twice the capacity")
                << 3000 << 30 << 6000 << 30 << packets;
            *row("full window, burst a little over the capacity")
                << 3000 << 30 << 2200 << 30 << packets;
            *row("some lines, burst under the capacity") << 10 << 30 << 1000 << 30 << packets;
            // The 131st line of 1001 characters takes the burst just past twice the capacity, and
            // the short lines in the window are the ones a cut too far into the burst would keep.
            *row("short lines, then a burst of long ones") << 6000 << 10 << 131 << 1000 << packets;
            *row("lines longer than the capacity") << 5 << 30 << 3 << 70000 << packets;
        }
    }
    void burstEndsAsIfInsertedWhole() {
        QFETCH(int, linesBefore);
        QFETCH(int, widthBefore);
        QFETCH(int, burstLines);
        QFETCH(int, burstWidth);
        QFETCH(bool, packets);
        Memo memo;
        DebugWindowSink sink(memo);
        QPlainTextEdit reference;
        QString before;
        for (int n = 1; n <= linesBefore; ++n) {
            sink.AddLine(Line(n, widthBefore));
            before += (n > 1 ? QStringLiteral("\n") : QString()) + Line(n, widthBefore);
        }
        sink.Flush();
        AppendToDebugWindow(reference, before, true, kCapacity);
        QString burst;
        for (int n = linesBefore + 1; n <= linesBefore + burstLines; ++n) {
            const QString line = Line(n, burstWidth, packets ? u'\u00e9' : u'x');
            if (packets) {
                const QString stamp = QStringLiteral("%1,").arg(n);
                sink.AddPacketLine(stamp, line.mid(stamp.size()).toLatin1());
            } else {
                sink.AddLine(line);
            }
            burst += (n > 1 ? QStringLiteral("\n") : QString()) + line;
        }
        sink.Flush();
        AppendToDebugWindow(reference, burst, true, kCapacity);

        QCOMPARE(memo.edit.toPlainText(), reference.toPlainText());
        QVERIFY(memo.edit.document()->characterCount() <= kCapacity + 1);
        if (burstWidth < kCapacity) {
            QVERIFY(Unbroken(memo.edit.toPlainText(), linesBefore + burstLines));
        }
    }

    // Raw bytes without line breaks: the window keeps the newest characters of the run.
    void longRawRunKeepsItsNewestCharacters() {
        Memo memo;
        DebugWindowSink sink(memo);
        sink.AddLine(QStringLiteral("older line"));
        sink.Flush();
        QByteArray raw;
        for (int i = 0; i < 3 * kCapacity; ++i) {
            raw += char('a' + i % 26);
        }
        sink.AddRaw(raw);
        sink.Flush();
        QCOMPARE(memo.edit.toPlainText(), QString::fromLatin1(raw.right(kCapacity - 1)));
    }

    // A week of lines must not pile up behind the capped text: the window keeps no undo history.
    void nothingAccumulatesBehindTheText() {
        Memo memo;
        for (int round = 0; round < 50; ++round) {
            QString text;
            for (int n = 0; n < 500; ++n) {
                text += u'\n' + Line(round * 500 + n, 40);
            }
            memo.AppendText(text, true);
        }
        QTextDocument& document = *memo.edit.document();
        QVERIFY(document.characterCount() <= kCapacity + 1);
        QCOMPARE(document.availableUndoSteps(), 0);
        QVERIFY(!memo.edit.isUndoRedoEnabled());
    }

    // A mail server that stays down adds a failure entry at every failing tick. Each costs the
    // window memory until it is full; from then on every entry pushes older ones out and the
    // heap stays where it is.
    void failureEntriesStopCostingMemoryOnceTheWindowIsFull() {
        Memo memo;
        memo.edit.resize(600, 300);
        memo.edit.show();
        const QString entry = QStringLiteral(
            "\nWed 16 Dec 2026 - 08:28:39 Socket Error # 10061\nConnection refused.Unable to send "
            "email");
        size_t atStart = 0;
        size_t whenFull = 0;
        constexpr int kFull = 1000;  // well past the capacity
        constexpr int kMore = 1000;
        for (int n = 0; n < kFull + kMore; ++n) {
            if (n == 100) {
                atStart = HeapInUse();
            }
            if (n == kFull) {
                whenFull = HeapInUse();
            }
            memo.AppendText(entry, true);
            QCoreApplication::processEvents();  // laid out and painted, as on screen
        }
        const auto filling = static_cast<long long>(whenFull) - static_cast<long long>(atStart);
        const auto full = static_cast<long long>(HeapInUse()) - static_cast<long long>(whenFull);
        qInfo("heap: %.0f bytes per entry while the window fills, %.1f once it is full",
              double(filling) / (kFull - 100), double(full) / kMore);
        QVERIFY(memo.edit.document()->characterCount() <= kCapacity + 1);
        QVERIFY2(full < 50 * kMore, qPrintable(QString::number(full)));
    }

    // A steady stream is shown at a bounded rate, in order, and the last line always arrives.
    void steadyStreamIsPacedAndComplete() {
        Memo memo;
        DebugWindowSink sink(memo);
        int next = 1;
        QTimer feed;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            for (int i = 0; i < 20; ++i) {
                sink.AddLine(Line(next++, 30));
            }
        });
        QElapsedTimer elapsed;
        elapsed.start();
        feed.start(1);
        QTest::qWait(600);
        feed.stop();
        const int last = next - 1;
        QTRY_VERIFY(memo.edit.toPlainText().endsWith(Line(last, 30)));
        const qint64 ms = elapsed.elapsed();
        QVERIFY2(memo.insertions <= ms / DebugWindowSink::kFlushIntervalMs + 2,
                 qPrintable(QStringLiteral("%1 insertions in %2 ms").arg(memo.insertions).arg(ms)));
        QVERIFY(Unbroken(memo.edit.toPlainText(), last));

        // After a quiet spell the next line goes in at the end of its own turn.
        QTest::qWait(DebugWindowSink::kFlushIntervalMs * 2);
        const int insertions = memo.insertions;
        sink.AddLine(QStringLiteral("%1,after the pause").arg(last + 1));
        QCoreApplication::processEvents();
        QCOMPARE(memo.insertions, insertions + 1);
        QVERIFY(memo.edit.toPlainText().endsWith(QStringLiteral("after the pause")));
    }
};

QTEST_MAIN(TestDebugWindowText)
#include "tst_debugwindowtext.moc"
