/*
 * Drives PacketRecorder with fakes: FixedClock supplies a settable moment, FakeWindow plays the
 * options, the debug window and the warning banner while recording what reaches it, and m_waiting
 * stands for bytes waiting in the port, handed out by the read callback given to the recorder.
 * Each test sets the window's options, records packets, then flushes what is held for the end of
 * the event-loop turn, File().Flush() for the file and the sink's Flush() for the window, before
 * checking the file on disk and the window text. init builds a new window, sink and recorder per
 * test; the folder and clock stay for the whole run.
 */
#include "recording/PacketRecorder.h"

#include "TestFiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return msecs; }
    // Moved on as time passes, never stepped.
    int64_t MonotonicMSecs() const override { return msecs; }
    // Read as local time this gives the stamp 05:Mar:24-14:07:09 that the stamp test expects; the
    // daily-file test overwrites it before each packet.
    int64_t msecs = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch();
};

// Options are read from public fields, so a test can change mode or path between two packets and
// the next packet sees the change.
class FakeWindow final : public MainWindowOptions,
                         public DebugWindowView,
                         public OutputFileWarningView {
public:
    bool Debug() const override { return debug; }
    bool Raw() const override { return raw; }
    QString DataFile() const override { return path; }
    QString Start() const override { return {}; }
    QString End() const override { return {}; }
    bool StartMinimized() const override { return false; }
    bool Minimize() const override { return false; }
    bool Auto() const override { return false; }
    bool Time() const override { return time; }
    bool WriteFile() const override { return writeFile; }
    bool OverWrite() const override { return overWrite; }
    // Each call counts as one insertion, letting tests tell how many batches the sink delivered.
    void AppendText(const QString& text, bool) override {
        memo += text;
        ++insertions;
    }
    void ClearText() override { memo.clear(); }
    void ShowOutputFileWarning(const OutputFileWarning& shown) override { warning = shown; }
    void HideOutputFileWarning() override { warning.reset(); }

    // Defaults: file writing in append mode, no stamp, window on, raw off.
    bool writeFile = true, overWrite = false, time = false, debug = true, raw = false;
    QString path;
    QString memo;
    int insertions = 0;
    std::optional<OutputFileWarning> warning;
};

void CreateEmptyFile(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class TestPacketRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_window = std::make_unique<FakeWindow>();
        m_window->path = m_dir.filePath(QStringLiteral("data.txt"));
        m_settings = SettingsModel{};
        m_sink = std::make_unique<DebugWindowSink>(*m_window);
        m_recorder = std::make_unique<PacketRecorder>(
            m_settings, *m_window, *m_sink, m_clock,
            [this](int32_t count) {
                // Takes at most count bytes from the front; with fewer waiting, left() returns
                // them all and the port ends empty.
                const QByteArray taken = m_waiting.left(count);
                m_waiting.remove(0, taken.size());
                return taken;
            },
            QLocale(QLocale::English, QLocale::UnitedStates));
        m_recorder->File().SetWarningView(m_window.get());
    }

    void cleanup() {
        // The recorder goes before the sink it was built on; data.txt is removed because m_dir
        // outlives each test, so the next one starts with no file.
        m_recorder.reset();
        m_sink.reset();
        QFile::remove(m_window->path);
    }

    void appendNeverCreatesTheFile() {
        // Append mode with no file: the packet is dropped, the file stays absent and the warning
        // counts one unsaved packet.
        m_recorder->RecordPacket("lost");
        QCOMPARE(Written(), QByteArray("<missing>"));
        QVERIFY(m_window->warning);
        QCOMPARE(m_window->warning->notSaved, 1);
        // Once the file exists, later packets land and the warning is taken down.
        CreateEmptyFile(m_window->path);
        m_recorder->RecordPacket("first");
        m_recorder->RecordPacket("second");
        QCOMPARE(Written(), QByteArray("first\r\nsecond\r\n"));
        QVERIFY(!m_window->warning);
    }

    void overwriteKeepsOnlyTheNewestPacket() {
        m_window->overWrite = true;
        for (const char* packet : {"one", "two", "three"}) {
            m_recorder->RecordPacket(packet);
        }
        QCOMPARE(Written(), QByteArray("three\r\n"));
    }

    void bytesAreWrittenUnchanged() {
        m_window->overWrite = true;
        // The length 7 keeps the NUL byte and what follows; the file line is the packet's own CRLF
        // plus one more.
        const QByteArray packet("a\0b\xff\r\nc", 7);
        m_recorder->RecordPacket(packet);
        QCOMPARE(Written(), packet + "\r\n");
    }

    void stampPrecedesThePacketInFileAndWindow() {
        m_window->overWrite = true;
        m_window->time = true;
        m_recorder->RecordPacket("21.5");
        m_sink->Flush();
        // The file line ends in CRLF, the window line does not.
        QCOMPARE(Written(), QByteArray("05:Mar:24-14:07:09,21.5\r\n"));
        QCOMPARE(m_window->memo, QStringLiteral("05:Mar:24-14:07:09,21.5"));

        // Here nn gives the minutes, so 14:07:09 followed by a space.
        m_settings.DateTimeFormat = QStringLiteral("hh:nn:ss ");
        m_recorder->RecordPacket("x");
        QCOMPARE(Written(), QByteArray("14:07:09 x\r\n"));
    }

    // A file named by the date: each packet goes to the file of the moment it arrived (the
    // moment of its stamp), a new file begins with the first packet after midnight, and files
    // named so are made when missing, also in append mode.
    void dailyFilesFollowTheArrival_data() {
        QTest::addColumn<bool>("stamp");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QByteArray>("lastDay");
        QTest::addColumn<QByteArray>("firstDay");
        QTest::newRow("append") << false << false << QByteArray("a\r\nb\r\n")
                                << QByteArray("c\r\nd\r\n");
        QTest::newRow("append, stamped")
            << true << false << QByteArray("23:59:59.800 a\r\n23:59:59.999 b\r\n")
            << QByteArray("00:00:00.000 c\r\n00:00:00.200 d\r\n");
        QTest::newRow("overwrite") << false << true << QByteArray("b\r\n") << QByteArray("d\r\n");
    }
    void dailyFilesFollowTheArrival() {
        QFETCH(bool, stamp);
        QFETCH(bool, overwrite);
        QFETCH(QByteArray, lastDay);
        QFETCH(QByteArray, firstDay);
        m_window->time = stamp;
        m_window->overWrite = overwrite;
        // Milliseconds keep 23:59:59.999 and 00:00:00.000 apart in the stamped row.
        m_settings.DateTimeFormat = QStringLiteral("hh:nn:ss.zzz ");
        const QTemporaryDir dir;
        m_window->path = dir.filePath(QStringLiteral("scale-{yyyy-mm-dd}.txt"));
        const QDate lastDate(2024, 12, 31);
        const std::pair<QTime, const char*> packets[] = {{QTime(23, 59, 59, 800), "a"},
                                                         {QTime(23, 59, 59, 999), "b"},
                                                         {QTime(0, 0, 0, 0), "c"},
                                                         {QTime(0, 0, 0, 200), "d"}};
        for (const auto& [time, packet] : packets) {
            // Packets at hour 23 fall on 2024-12-31; the rest on 2025-01-01, so c is the first
            // packet of the new file.
            const QDate date = time.hour() == 23 ? lastDate : lastDate.addDays(1);
            m_clock.msecs = QDateTime(date, time).toMSecsSinceEpoch();
            m_recorder->RecordPacket(packet);  // all in one turn of the event loop
        }
        // One flush writes the held lines of both days to their own files.
        m_recorder->File().Flush();
        QCOMPARE(ReadFile(dir.filePath(QStringLiteral("scale-2024-12-31.txt"))), lastDay);
        QCOMPARE(ReadFile(dir.filePath(QStringLiteral("scale-2025-01-01.txt"))), firstDay);
        QVERIFY(!m_window->warning);
        QVERIFY(!QFile::exists(m_window->path));  // the pattern itself names no file
    }

    void unwritablePathLosesOnlyThatPacket() {
        m_window->overWrite = true;
        // The folder does not exist, so this write fails; the path is asked for again with the
        // next packet.
        m_window->path = m_dir.filePath(QStringLiteral("no/such/folder/data.txt"));
        m_recorder->RecordPacket("lost");
        m_window->path = m_dir.filePath(QStringLiteral("data.txt"));
        m_recorder->RecordPacket("kept");
        QCOMPARE(Written(), QByteArray("kept\r\n"));
    }

    void modesDecideWhatIsWrittenAndShown_data() {
        QTest::addColumn<bool>("writeFile");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("memo");
        // Columns: write to file, raw mode, window on, expected file bytes, expected window text.
        QTest::newRow("formatted") << true << false << true << QByteArray("p\r\n") << "p";
        QTest::newRow("formatted, window off")
            << true << false << false << QByteArray("p\r\n") << "";
        QTest::newRow("neither mode") << false << false << true << QByteArray() << "p";
        // In raw mode a packet is neither written nor shown; raw bytes reach the window only
        // through ShowRawData.
        QTest::newRow("raw") << false << true << true << QByteArray() << "";
    }

    void modesDecideWhatIsWrittenAndShown() {
        QFETCH(bool, writeFile);
        QFETCH(bool, raw);
        QFETCH(bool, debug);
        // The file exists up front, so an empty read means nothing was written rather than a
        // missing file.
        CreateEmptyFile(m_window->path);
        m_window->writeFile = writeFile;
        m_window->raw = raw;
        m_window->debug = debug;
        m_recorder->RecordPacket("p");
        m_sink->Flush();
        QTEST(Written(), "file");
        QTEST(m_window->memo, "memo");
    }

    void rawBytesAreShownOnlyWithRawModeAndWindowOn() {
        m_window->raw = true;
        m_window->writeFile = false;
        m_waiting = QByteArray("ab\r", 3);
        m_window->debug = false;
        // With the window off nothing is read, so the bytes stay for later.
        m_recorder->ShowRawData(3);
        QCOMPARE(m_waiting.size(), 3);  // left in the port

        m_window->debug = true;
        m_recorder->ShowRawData(3);
        // The CR ending the first read and the LF starting the second show as one newline, and
        // byte 0xe9 shows as é.
        m_waiting = QByteArray("\nc\xe9", 3);
        m_recorder->ShowRawData(3);
        m_sink->Flush();
        QCOMPARE(m_window->memo, QStringLiteral("ab\nc\u00e9"));
        QVERIFY(m_waiting.isEmpty());
        QVERIFY(!QFile::exists(m_window->path));
    }

    void linesOfOneTurnGoInWithOneInsertion() {
        m_window->writeFile = false;
        for (int i = 0; i < 1000; ++i) {
            m_recorder->RecordPacket(QByteArray::number(i));
        }
        // Nothing reaches the window while the turn is still running.
        QCOMPARE(m_window->insertions, 0);
        // QTRY lets the event loop run, after which all 1000 lines arrive in a single insertion.
        QTRY_COMPARE(m_window->insertions, 1);
        // Lines are joined with a newline and the last carries none.
        QVERIFY(m_window->memo.startsWith(QStringLiteral("0\n1\n2\n")));
        QVERIFY(m_window->memo.endsWith(QStringLiteral("998\n999")));
        m_recorder->RecordPacket("next");
        QTRY_COMPARE(m_window->insertions, 2);
        // The next batch is joined to the earlier text with a newline.
        QVERIFY(m_window->memo.endsWith(QStringLiteral("999\nnext")));
    }

    void pendingTextStaysBoundedInAFlood() {
        m_window->writeFile = false;
        const QByteArray packet(100, 'x');
        // 5000 packets of 100 characters make 500,000 characters, far beyond the sink's capacity.
        for (int i = 0; i < 5000; ++i) {
            m_recorder->RecordPacket(packet);
        }
        m_sink->Flush();
        // Older text is dropped so that between one and two capacities stay, always keeping the
        // newest packet.
        QVERIFY(m_window->memo.size() <= 2 * DebugWindowSink::kCapacity);
        QVERIFY(m_window->memo.size() >= DebugWindowSink::kCapacity);
        QVERIFY(m_window->memo.endsWith(QString::fromLatin1(packet)));
    }

private:
    // The output file once the lines waiting for the end of the turn are written.
    QByteArray Written() {
        // File lines wait for the end of the turn, so they are flushed before the file is read.
        m_recorder->File().Flush();
        return ReadFile(m_window->path);
    }

    QTemporaryDir m_dir;
    FixedClock m_clock;
    SettingsModel m_settings;
    // Bytes waiting in the fake port, taken by the recorder's read callback.
    QByteArray m_waiting;
    std::unique_ptr<FakeWindow> m_window;
    std::unique_ptr<DebugWindowSink> m_sink;
    std::unique_ptr<PacketRecorder> m_recorder;
};

QTEST_GUILESS_MAIN(TestPacketRecorder)
#include "tst_packetrecorder.moc"
