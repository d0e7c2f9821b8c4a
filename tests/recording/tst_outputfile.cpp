/*
 * Tests OutputFile, which gathers the lines sent to each output path and writes them to disk, and
 * the OutputFileWriter that does the writing. FixedClock pins the wall clock to 14:07:09 on 5
 * March 2024, so every message starts with a known stamp. Screen stands in for both the warning
 * view and the debug window: each test reads the warning OutputFile shows and the text
 * DebugWindowSink passes on once flushed. init builds screen, sink and file afresh for every test
 * function and row. Faults that need root (a full disk, an immutable file, a read-only mount)
 * mount a ScratchFileSystem and skip the test when mounting fails.
 */
#include "recording/OutputFile.h"

#include "ScratchFileSystem.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        // The wall clock always reads this local moment, which shows as "14:07:09- " at the start
        // of each message.
        return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
    int64_t MonotonicMSecs() const override { return 0; }
};

// The warning on the main window and the debug window.
class Screen final : public OutputFileWarningView, public DebugWindowView {
public:
    // Keeps a copy of the last warning shown and drops it when hidden, so a test can check whether
    // a warning stands.
    void ShowOutputFileWarning(const OutputFileWarning& shown) override { warning = shown; }
    void HideOutputFileWarning() override { warning.reset(); }
    // Messages pile up in memo and are split on '\n' to count them.
    void AppendText(const QString& text, bool) override { memo += text; }
    void ClearText() override { memo.clear(); }

    std::optional<OutputFileWarning> warning;
    QString memo;
};

// What can be wrong at the output path, and how a user puts it right.
enum class Fault {
    // The file is removed before any line is sent.
    MissingFile,
    // The file is written once, then renamed to data.txt.1.
    RenamedAway,
    // The folder is removed together with the file.
    FolderDeleted,
    // A folder takes the file's name.
    FolderAtPath,
    // A FIFO takes the file's name; opening it to write would block with no reader.
    Fifo,
    // The file is marked immutable on an ext2 scratch mount.
    ImmutableFile,
    // The folder is reached through a read-only bind mount.
    ReadOnlyMount,
};

bool MakeFifo(const QString& path) {
    // The mode is reduced by the process umask.
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool IsFifo(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

unsigned ModeOf(const QString& path) {
    struct stat status {};
    // Keeps permission, setuid, setgid and sticky bits; 0 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QStringList FolderEntries(const QString& folder) {
    // Hidden and system entries are listed too, so any temporary file left beside the output shows
    // up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Writes until the file system is full.
bool FillUp(const QString& path) {
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray block(4096, 'f');
    // Stops at the first short write or failed flush, which is how a full disk shows itself;
    // reaching that point is the goal, so true is returned.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

}  // namespace

class TestOutputFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_screen = std::make_unique<Screen>();
        m_sink = std::make_unique<DebugWindowSink>(*m_screen);
        m_file = std::make_unique<OutputFile>(*m_sink, m_clock,
                                              QLocale(QLocale::English, QLocale::UnitedStates));
        m_file->SetWarningView(m_screen.get());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup() {
        ::alarm(0);
        // Destroyed in reverse order of construction: the file before the sink it was given, the
        // sink before the temporary folder.
        m_file.reset();
        m_sink.reset();
        m_dir.reset();
    }

    // The lines of one turn reach the file together, as they would one by one: in order, each
    // whole; overwrite leaves the newest; a change of path or mode takes effect with the next
    // packet.
    void aTurnsLinesMatchOneWritePerPacket_data() {
        QTest::addColumn<QList<QStringList>>("packets");  // file name, mode, stamp, text
        QTest::addColumn<QStringList>("expected");        // file name, content, ...
        // The stamp goes before the text, each line ends in \r\n, and "old\r\n" was in the file
        // before.
        QTest::newRow("append, stamped") << QList<QStringList>{{"a", "append", "09:", "1"},
                                                               {"a", "append", "09:", "2"},
                                                               {"a", "append", "", "3"}}
                                         << QStringList{"a", "old\r\n09:1\r\n09:2\r\n3\r\n"};
        // Each packet replaces the whole file, so only 3 remains.
        QTest::newRow("overwrite keeps the newest")
            << QList<QStringList>{{"a", "overwrite", "", "1"},
                                  {"a", "overwrite", "", "2"},
                                  {"a", "overwrite", "", "3"}}
            << QStringList{"a", "3\r\n"};
        // Each path keeps its own lines in order: a gets 1 and 3, b gets 2.
        QTest::newRow("path changes") << QList<QStringList>{{"a", "append", "", "1"},
                                                            {"b", "append", "", "2"},
                                                            {"a", "append", "", "3"}}
                                      << QStringList{"a", "old\r\n1\r\n3\r\n", "b", "old\r\n2\r\n"};
        // The overwrite drops "old" and 1, then the append adds 3 after 2.
        QTest::newRow("mode changes") << QList<QStringList>{{"a", "append", "", "1"},
                                                            {"a", "overwrite", "", "2"},
                                                            {"a", "append", "", "3"}}
                                      << QStringList{"a", "2\r\n3\r\n"};
    }

    void aTurnsLinesMatchOneWritePerPacket() {
        QFETCH(QList<QStringList>, packets);
        QFETCH(QStringList, expected);
        for (const char* name : {"a", "b"}) {
            // Both files start with a line, so an append shows what it kept and an overwrite shows
            // what it dropped.
            QVERIFY(WriteFile(m_dir->filePath(name), "old\r\n"));
        }
        for (const QStringList& packet : packets) {
            // The fields are path, overwrite flag, stamp and text; no Flush is called.
            m_file->AddLine(m_dir->filePath(packet[0]), packet[1] == "overwrite",
                            packet[2].toLatin1(), packet[3].toLatin1());
        }
        // Lines are written without a Flush, so this waits until the first expected file is right;
        // the rest are then compared at once.
        QTRY_COMPARE(ReadFile(m_dir->filePath(expected[0])), expected[1].toLatin1());
        for (qsizetype i = 0; i < expected.size(); i += 2) {
            QCOMPARE(ReadFile(m_dir->filePath(expected[i])), expected[i + 1].toLatin1());
        }
        QVERIFY(!m_screen->warning);
    }

    // Another program sees one open and one close per turn, however many packets it held, and
    // the file is closed again when the turn ends.
    void oneOpenPerTurn() {
        const QString path = m_dir->filePath(QStringLiteral("data.txt"));
        QVERIFY(WriteFile(path, QByteArray()));
        // Non-blocking, so take() returns as soon as no event is queued.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(path).constData(),
                                    IN_OPEN | IN_CLOSE_WRITE | IN_MODIFY) >= 0);
        QList<uint32_t> events;
        const auto take = [&] {
            alignas(inotify_event) char buffer[4096];
            // read returns -1 once the queue is empty, which ends the loop.
            for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    events << event->mask;
                    // Each event is a header followed by len bytes of name.
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            // Each close after writing marks one finished turn.
            return events.count(IN_CLOSE_WRITE);
        };
        for (int turn = 0; turn < 2; ++turn) {
            for (int i = 0; i < 100; ++i) {
                // 100 lines sent at once form one turn; 0 to 99 in the first turn, 100 to 199 in
                // the second.
                m_file->AddLine(path, false, {}, QByteArray::number(turn * 100 + i));
            }
            // Waits for this turn's close: 1 after the first turn, 2 after the second.
            QTRY_COMPARE(take(), turn + 1);
        }
        ::close(watch);
        // Any extra open or close in a turn, or a file left open, would change this sequence.
        QCOMPARE(events, (QList<uint32_t>{IN_OPEN, IN_MODIFY, IN_CLOSE_WRITE, IN_OPEN, IN_MODIFY,
                                          IN_CLOSE_WRITE}));
        QByteArray expected;
        for (int i = 0; i < 200; ++i) {
            expected += QByteArray::number(i) + "\r\n";
        }
        // All 200 lines arrive in order, each ending in \r\n.
        QCOMPARE(ReadFile(path), expected);
    }

    // Every fault is said once when it begins, shown with the number of packets lost while it
    // lasts, and said again when lines are written again.
    void failuresAreSaidUntilLinesAreWrittenAgain_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("createFile");  // the warning offers to create the file
        // The reasons are the system's error texts for each fault.
        const QString missing = QStringLiteral("No such file or directory");
        // Only a missing file in an existing folder in append mode offers to create the file.
        QTest::newRow("missing file, append") << Fault::MissingFile << false << missing << true;
        QTest::newRow("renamed away, append") << Fault::RenamedAway << false << missing << true;
        QTest::newRow("folder deleted, append")
            << Fault::FolderDeleted << false << missing << false;
        QTest::newRow("folder deleted, overwrite")
            << Fault::FolderDeleted << true << missing << false;
        QTest::newRow("folder at the path, append")
            << Fault::FolderAtPath << false << "Is a directory" << false;
        QTest::newRow("folder at the path, overwrite")
            << Fault::FolderAtPath << true << "Is a directory" << false;
        QTest::newRow("FIFO, append") << Fault::Fifo << false << "Not a regular file" << false;
        QTest::newRow("FIFO, overwrite") << Fault::Fifo << true << "Not a regular file" << false;
        QTest::newRow("immutable, append")
            << Fault::ImmutableFile << false << "Operation not permitted" << false;
        QTest::newRow("immutable, overwrite")
            << Fault::ImmutableFile << true << "Operation not permitted" << false;
        QTest::newRow("read-only mount, append")
            << Fault::ReadOnlyMount << false << "Read-only file system" << false;
        QTest::newRow("read-only mount, overwrite")
            << Fault::ReadOnlyMount << true << "Read-only file system" << false;
    }

    void failuresAreSaidUntilLinesAreWrittenAgain() {
        QFETCH(Fault, fault);
        QFETCH(bool, overwrite);
        QFETCH(QString, reason);
        QFETCH(bool, createFile);
        ::alarm(60);  // a write that blocks fails the test instead of holding it forever

        std::optional<ScratchFileSystem> scratch;
        QString folder = m_dir->filePath(QStringLiteral("logs"));
        // These two faults need ext2 (tmpfs lacks the immutable attribute) and a mount, so the
        // test is skipped without root.
        if (fault == Fault::ImmutableFile || fault == Fault::ReadOnlyMount) {
            scratch.emplace(ScratchFileSystem::Kind::Ext2, 1024);
            if (!scratch->IsMounted()) {
                QSKIP(qPrintable(scratch->Error()));
            }
            folder = scratch->FilePath(QStringLiteral("logs"));
        }
        QVERIFY(QDir().mkpath(folder));
        QString path = folder + QStringLiteral("/data.txt");
        // "kept" lets the later checks see whether the old content survived.
        QVERIFY(WriteFile(path, "kept\r\n"));
        switch (fault) {
            case Fault::MissingFile:
                QVERIFY(QFile::remove(path));
                break;
            case Fault::RenamedAway:
                // Written and flushed first, so "before" ends up in the file that is then renamed
                // away.
                m_file->AddLine(path, overwrite, {}, "before");
                m_file->Flush();
                QVERIFY(QFile::rename(path, path + QStringLiteral(".1")));
                break;
            case Fault::FolderDeleted:
                QVERIFY(QDir(folder).removeRecursively());
                break;
            case Fault::FolderAtPath:
                // The file is removed so the folder can take its name.
                QVERIFY(QFile::remove(path) && QDir().mkdir(path));
                break;
            case Fault::Fifo:
                QVERIFY(QFile::remove(path) && MakeFifo(path));
                break;
            case Fault::ImmutableFile:
                QVERIFY2(scratch->SetImmutable(path, true), qPrintable(scratch->Error()));
                break;
            case Fault::ReadOnlyMount:
                folder = scratch->BindReadOnly(folder);
                QVERIFY2(!folder.isEmpty(), qPrintable(scratch->Error()));
                // From here on the path points into the read-only bind mount.
                path = folder + QStringLiteral("/data.txt");
                break;
        }

        // Three turns of two packets each: 6 packets lost.
        for (int turn = 0; turn < 3; ++turn) {
            m_file->AddLine(path, overwrite, "09:", "lost");
            m_file->AddLine(path, overwrite, "09:", "lost too");
            m_file->Flush();
        }
        // Passes what OutputFile said on to the screen so it can be counted.
        m_sink->Flush();
        const QStringList said = m_screen->memo.split(u'\n', Qt::SkipEmptyParts);
        // Only one message, though the fault lasted three turns.
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(QStringLiteral("14:07:09- ")) && said[0].contains(path) &&
                     said[0].contains(reason),
                 qPrintable(said[0]));
        QVERIFY(m_screen->warning);
        QCOMPARE(m_screen->warning->notSaved, 6);
        QCOMPARE(m_screen->warning->path, path);
        QVERIFY2(m_screen->warning->Text().contains(reason), qPrintable(m_screen->warning->Text()));
        // The create remedy is only offered where the file alone is missing and append would not
        // create it.
        QCOMPARE(m_screen->warning->RemedyCaption(),
                 createFile ? QStringLiteral("Create file") : QString());
        // Summary gives the same text as the warning it shows.
        QCOMPARE(m_file->Summary(), m_screen->warning->Text());

        QByteArray before = "kept\r\n";
        switch (fault) {
            case Fault::MissingFile:
            case Fault::RenamedAway:
                QVERIFY(!QFile::exists(path));  // append mode never creates the file
                if (fault == Fault::RenamedAway) {
                    QCOMPARE(ReadFile(path + QStringLiteral(".1")),
                             QByteArray("kept\r\nbefore\r\n"));
                }
                // Create makes an empty file but writes nothing, so the warning stays until a line
                // is written, without the remedy; the file then starts empty.
                m_file->Create(path);
                QVERIFY(m_screen->warning);
                QCOMPARE(m_screen->warning->RemedyCaption(), QString());
                before.clear();
                break;
            case Fault::FolderDeleted:
                QVERIFY(QDir().mkpath(folder));
                // The folder and the file are made again with their old content.
                QVERIFY(WriteFile(path, before));
                break;
            case Fault::FolderAtPath:
                QVERIFY(QDir().rmdir(path) && WriteFile(path, before));
                break;
            case Fault::Fifo:
                QVERIFY(QFile::remove(path) && WriteFile(path, before));
                break;
            case Fault::ImmutableFile:
                // The immutable file kept its content through all the failed writes.
                QCOMPARE(ReadFile(path), before);
                QVERIFY(scratch->SetImmutable(path, false));
                break;
            case Fault::ReadOnlyMount:
                QVERIFY(scratch->MakeWritable(folder));
                break;
        }
        m_file->AddLine(path, overwrite, "09:", "saved");
        m_file->Flush();
        // Overwrite leaves only the new line; append adds it after what was in the file.
        QCOMPARE(ReadFile(path), overwrite ? QByteArray("09:saved\r\n") : before + "09:saved\r\n");
        QVERIFY(!m_screen->warning);
        QVERIFY(m_file->Summary().isEmpty());
        m_sink->Flush();
        const QStringList after = m_screen->memo.split(u'\n', Qt::SkipEmptyParts);
        // The second message says the file is written again and gives the count of 6 lost.
        QCOMPARE(after.size(), 2);
        QVERIFY2(after[1].contains(path) && after[1].contains(QStringLiteral("not saved: 6")),
                 qPrintable(after[1]));
    }

    // A warning is about one path: lines that reach another file leave it standing (they say
    // nothing about the first), and the line that ends it names the path written again.
    void aWarningEndsOnlyWhereItBegan_data() {
        QTest::addColumn<bool>("checked");  // the failure was found by a check, not a batch
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("notSaved");
        QTest::newRow("batch lost, append") << false << false << 1;
        QTest::newRow("batch lost, overwrite") << false << true << 1;
        // A check loses no packet, so the count stays 0.
        QTest::newRow("check, append") << true << false << 0;
    }

    void aWarningEndsOnlyWhereItBegan() {
        QFETCH(bool, checked);
        QFETCH(bool, overwrite);
        QFETCH(int, notSaved);
        // A folder where the file should be fails in both modes; removing it puts it right.
        const QString broken = m_dir->filePath(QStringLiteral("broken.txt"));
        const QString good = m_dir->filePath(QStringLiteral("good.txt"));
        // A folder at the file's path fails both modes.
        QVERIFY(QDir().mkdir(broken));
        QVERIFY(WriteFile(good, QByteArray()));
        if (checked) {
            // The failure is found either by Check or by losing one flushed packet.
            m_file->Check(broken, overwrite);
        } else {
            m_file->AddLine(broken, overwrite, {}, "lost");
            m_file->Flush();
        }
        // Writing to another path works but does not end the warning about broken.
        m_file->AddLine(good, overwrite, {}, "saved");
        m_file->Flush();
        QCOMPARE(ReadFile(good), QByteArray("saved\r\n"));
        QVERIFY(m_screen->warning);
        QCOMPARE(m_screen->warning->path, broken);
        QCOMPARE(m_screen->warning->notSaved, notSaved);
        QVERIFY(!m_file->Summary().isEmpty());
        m_sink->Flush();
        // The good file's success adds no message.
        QCOMPARE(m_screen->memo.split(u'\n', Qt::SkipEmptyParts).size(), 1);

        // Putting it right: the folder is replaced by an empty file.
        QVERIFY(QDir().rmdir(broken) && WriteFile(broken, QByteArray()));
        m_file->AddLine(broken, overwrite, {}, "back");
        m_file->Flush();
        QCOMPARE(ReadFile(broken), QByteArray("back\r\n"));
        QVERIFY(!m_screen->warning);
        m_sink->Flush();
        const QStringList said = m_screen->memo.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 2);
        // The exact text, with the path and the count lost before it was put right.
        QCOMPARE(said[1].trimmed(),
                 QStringLiteral("14:07:09- The output file %1 is written again. Packets not "
                                "saved: %2.")
                     .arg(broken)
                     .arg(notSaved));
    }

    // Before the first packet: what would fail is shown with nothing lost yet.
    void checkWarnsBeforeAPacketIsLost_data() {
        QTest::addColumn<QString>("setup");  // what is at the path
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QString>("warning");  // expected start of the warning's reason
        QTest::addColumn<bool>("createFile");
        // An existing file gives no warning.
        QTest::newRow("file") << "file" << false << "" << false;
        // Overwrite creates a missing file, so nothing would fail.
        QTest::newRow("missing, overwrite") << "" << true << "" << false;
        QTest::newRow("missing, append") << "" << false << "No such file or directory" << true;
        QTest::newRow("no folder, append")
            << "no folder" << false << "No such file or directory" << false;
        QTest::newRow("no folder, overwrite")
            << "no folder" << true << "No such file or directory" << false;
        // A FIFO is refused before it is opened to write.
        QTest::newRow("FIFO") << "fifo" << true << "Not a regular file" << false;
        QTest::newRow("folder") << "folder" << false << "Is a directory" << false;
    }

    void checkWarnsBeforeAPacketIsLost() {
        QFETCH(QString, setup);
        QFETCH(bool, overwrite);
        QFETCH(QString, warning);
        QFETCH(bool, createFile);
        ::alarm(60);
        QString path = m_dir->filePath(QStringLiteral("data.txt"));
        if (setup == "file") {
            QVERIFY(WriteFile(path, "kept"));
        } else if (setup == "no folder") {
            path = m_dir->filePath(QStringLiteral("gone/data.txt"));
        } else if (setup == "fifo") {
            QVERIFY(MakeFifo(path));
        } else if (setup == "folder") {
            QVERIFY(QDir().mkdir(path));
        }
        m_file->Check(path, overwrite);
        QCOMPARE(bool(m_screen->warning), !warning.isEmpty());
        if (m_screen->warning) {
            QVERIFY(m_screen->warning->reason.startsWith(warning));
            // Check loses no packet, so the count is 0.
            QCOMPARE(m_screen->warning->notSaved, 0);
            QCOMPARE(m_screen->warning->RemedyCaption().isEmpty(), !createFile);
        }
        if (setup == "fifo") {
            QVERIFY(IsFifo(path));  // reading it would block: nothing was written
        } else if (setup != "folder") {
            // Check creates nothing: an existing file keeps its content and a missing one is still
            // missing.
            QCOMPARE(ReadFile(path),
                     setup == "file" ? QByteArray("kept") : QByteArray("<missing>"));
        }
    }

    // A full disk never leaves a torn line, and overwrite keeps the previous line until the new
    // one is whole. The failed turn loses all of its packets, and nothing stays behind.
    void fullDiskNeverTearsTheFile_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("append") << false;
        QTest::newRow("overwrite") << true;
    }

    void fullDiskNeverTearsTheFile() {
        QFETCH(bool, overwrite);
        // A 64 KiB tmpfs is small enough to fill quickly.
        ScratchFileSystem disk(ScratchFileSystem::Kind::Tmpfs, 64);
        if (!disk.IsMounted()) {
            QSKIP(qPrintable(disk.Error()));
        }
        const QString path = disk.FilePath(QStringLiteral("data.txt"));
        const QString filler = disk.FilePath(QStringLiteral("filler"));
        QVERIFY(WriteFile(path, "first\r\n"));
        // The filler takes all the space left.
        QVERIFY(FillUp(filler));

        m_file->AddLine(path, overwrite, {}, "small");
        // A 3000- and a 9000-byte line cannot fit once the disk is full.
        m_file->AddLine(path, overwrite, {}, QByteArray(3000, 'a'));
        m_file->AddLine(path, overwrite, {}, QByteArray(9000, 'b'));
        m_file->Flush();
        // Neither a partial line nor a half-written replacement reached the file.
        QCOMPARE(ReadFile(path), QByteArray("first\r\n"));
        QVERIFY(m_screen->warning);
        QCOMPARE(m_screen->warning->reason, QStringLiteral("No space left on device"));
        // All three packets of the failed turn count as lost.
        QCOMPARE(m_screen->warning->notSaved, 3);
        // Only the two files remain, so no temporary file was left behind.
        QCOMPARE(FolderEntries(disk.FilePath({})), (QStringList{"data.txt", "filler"}));

        // Freeing the space is enough for the next line to be written.
        QVERIFY(QFile::remove(filler));
        m_file->AddLine(path, overwrite, {}, "next");
        m_file->Flush();
        QCOMPARE(ReadFile(path),
                 overwrite ? QByteArray("next\r\n") : QByteArray("first\r\nnext\r\n"));
        // A successful write removes the warning.
        QVERIFY(!m_screen->warning);
    }

    // A process file-size limit makes the write fail with a reason instead of ending the
    // process, and the file stays as it was. Run in a child: the limit is process-wide.
    void fileSizeLimitIsAnError_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("append") << false;
        QTest::newRow("overwrite") << true;
    }

    void fileSizeLimitIsAnError() {
        QFETCH(bool, overwrite);
        const QString path = m_dir->filePath(QStringLiteral("data.txt"));
        const QByteArray before(1000, 'x');
        QVERIFY(WriteFile(path, before));
        // The file-size limit applies to the whole process, so it is set only in a child.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            OutputFileWriter writer;
            // The file is 1000 bytes and the limit 1100, so both appending and replacing with 2000
            // bytes go past it.
            const rlimit limit{1100, 1100};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const QByteArray line(2000, 'y');
            const OutputFileError error =
                overwrite ? writer.Replace(path, line) : writer.Append(path, line);
            // The child passes only if the writer reports "File too large".
            const bool reported = error && error.reason == QStringLiteral("File too large");
            ::_exit(reported ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child ended by a signal rather than an exit shows the signal number.
        QVERIFY2(WIFEXITED(status),
                 qPrintable(QStringLiteral("ended by signal %1")
                                .arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(ReadFile(path), before);
        // The file is unchanged and nothing else was left in the folder.
        QCOMPARE(FolderEntries(m_dir->path()), QStringList{"data.txt"});
    }

    // Overwrite replaces the file by a new one; the file at the path must still be the same file
    // as far as anyone can tell: its mode, its other names, the link that leads to it. Where the
    // folder forbids a new file, it is written in place.
    void overwriteKeepsWhatTheFileIs_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mode") << "mode";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("second name") << "hard link";
        QTest::newRow("immutable folder") << "immutable folder";
    }

    void overwriteKeepsWhatTheFileIs() {
        QFETCH(QString, kind);
        std::optional<ScratchFileSystem> scratch;
        QString folder = m_dir->path();
        if (kind == "immutable folder") {
            scratch.emplace(ScratchFileSystem::Kind::Ext2, 1024);
            if (!scratch->IsMounted()) {
                QSKIP(qPrintable(scratch->Error()));
            }
            folder = scratch->FilePath(QStringLiteral("logs"));
            QVERIFY(QDir().mkpath(folder));
        }
        const QString target = folder + QStringLiteral("/data.txt");
        QString path = target;
        QVERIFY(WriteFile(target, "old\r\n"));
        // A mode other than the default, so a replacement file would show if it lost the mode.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        if (kind == "symlink") {
            path = folder + QStringLiteral("/link.txt");
            QVERIFY(QFile::link(target, path));
        } else if (kind == "hard link") {
            path = folder + QStringLiteral("/second.txt");
            // A second name for the same file; replacing the file at path would leave target with
            // the old text.
            QVERIFY(::link(QFile::encodeName(target).constData(),
                           QFile::encodeName(path).constData()) == 0);
        } else if (kind == "immutable folder") {
            // An immutable folder allows no new entry, so the file must be written in place.
            QVERIFY2(scratch->SetImmutable(folder, true), qPrintable(scratch->Error()));
        }

        m_file->AddLine(path, true, {}, "new");
        m_file->Flush();
        QVERIFY(!m_screen->warning);
        QCOMPARE(ReadFile(target), QByteArray("new\r\n"));
        // Both names read the new text, so they still lead to the same file.
        QCOMPARE(ReadFile(path), QByteArray("new\r\n"));
        QCOMPARE(ModeOf(target), 0640u);
        // The symbolic link is still a link and was not replaced by a plain file.
        QCOMPARE(QFileInfo(path).isSymLink(), kind == "symlink");
        if (scratch) {
            // The folder is made ordinary again before the scratch file system is detached.
            QVERIFY(scratch->SetImmutable(folder, false));
        }
    }

private:
    // Shared by every test; the OutputFile in init is built with it.
    FixedClock m_clock;
    std::unique_ptr<Screen> m_screen;
    std::unique_ptr<DebugWindowSink> m_sink;
    std::unique_ptr<OutputFile> m_file;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A core application without a GUI provides the event loop that QTRY_COMPARE needs.
QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
