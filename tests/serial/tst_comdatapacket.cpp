/*
 * Tests the framer TComDataPacket, which cuts the byte stream read from a serial port into packets
 * between a start flag and a stop flag or after a size, under a byte limit. Each case configures a
 * fresh framer through Setup, then feeds it chunks with HandleChunk. EventLog takes over OnDiscard
 * and OnPacket and, after every chunk, adds the buffer and whether the framer is inside a packet,
 * so one list holds discards, packets and states in the order they happened. Further cases check
 * that the result does not depend on chunking, limit reports through OnLimitDiscard and
 * DiscardNotice, memory under endless noise, the custom start and stop handlers, throwing and
 * re-entrant handlers, and the link to a TComPort.
 */
#include "serial/DiscardNotice.h"
#include "serial/TComDataPacket.h"
#include "serial/TComPort.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include "HeapInUse.h"
#endif

namespace {

// Framer settings for one case; the flags default to the ones the main window uses.
struct Setup {
    QByteArray start = "START";
    QByteArray stop = "END";
    // Zero is no size rule; a size counts from the first byte of the start flag, so 7 with "START"
    // leaves two bytes of payload.
    int32_t size = 0;
    bool includeStrings = false;
    bool caseInsensitive = false;
    // Zero or negative lifts the limit for a packet that has begun, but bytes waiting for a start
    // flag are still discarded at 1024.
    int32_t maxBufferSize = 1024;

    // Applied to a framer whose buffer is still empty; propertyChange shows that changing a flag
    // or the size while bytes are buffered discards them.
    void ApplyTo(TComDataPacket& framer) const {
        framer.setStartString(start);
        framer.setStopString(stop);
        framer.setSize(size);
        framer.setIncludeStrings(includeStrings);
        framer.setCaseInsensitive(caseInsensitive);
        framer.setMaxBufferSize(maxBufferSize);
    }
};

// The prefixes keep discards, packets and states apart in a single list, so a wrong order shows up
// in a failed comparison.
QByteArray D(const QByteArray& text) {
    return "D " + text;
}
QByteArray P(const QByteArray& text) {
    return "P " + text;
}
QByteArray Waiting(const QByteArray& buffer) {
    return "| waiting: " + buffer;
}
QByteArray InPacket(const QByteArray& buffer) {
    return "| in packet: " + buffer;
}

// Records discards and packets in order, and the framer's state after each chunk.
class EventLog {
public:
    // The constructor replaces OnDiscard and OnPacket, so a handler set afterwards replaces the
    // logging one unless it calls it, as throwingHandler does; the lambdas capture this, so the
    // log must outlive every call into the framer.
    explicit EventLog(TComDataPacket& framer) : m_framer(framer) {
        framer.OnDiscard = [this](const QByteArray& str) { events << D(str); };
        framer.OnPacket = [this](const QByteArray& str) { events << P(str); };
    }

    // One state entry follows each chunk, so the count of Waiting and InPacket entries equals the
    // count of chunks fed.
    void Feed(const QByteArrayList& chunks) {
        for (const QByteArray& chunk : chunks) {
            m_framer.HandleChunk(chunk);
            NoteState();
        }
    }

    // Also called on its own after a setter, ResetBuffer or a port call, to record the state those
    // leave behind.
    void NoteState() {
        events << (m_framer.InPacket() ? InPacket(m_framer.Buffer()) : Waiting(m_framer.Buffer()));
    }

    QByteArrayList events;

private:
    TComDataPacket& m_framer;
};

using Install = std::function<void(TComDataPacket&, EventLog&)>;
using Reason = TComDataPacket::DiscardReason;

// A report of bytes discarded at a limit, readable in a failed comparison.
QByteArray Limit(qsizetype count, Reason reason) {
    // Only two reasons are told apart here; any reason other than PacketTooLong prints as "no
    // start flag".
    return (reason == Reason::PacketTooLong ? "too long " : "no start flag ") +
           QByteArray::number(count);
}

// Built from pointer and length because a plain literal would end at its first NUL byte.
QByteArray Bytes(const char* data, qsizetype size) {
    return QByteArray(data, size);
}

}  // namespace

// Registration lets QTest::addColumn and QFETCH carry Setup values in the data tables.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Install)

class TestComDataPacket : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each _data slot fills the table that QtTest runs, row by row, through the slot of the same
    // name.
    void framing_data();
    void framing();
    void propertyChange_data();
    void propertyChange();
    void emptyStartStringKeepsFramerInPacket();
    void resetOfEmptyBufferKeepsInPacket();
    void resetEmptiesBufferWhenDiscardThrows();
    void customStart_data();
    void customStart();
    void customStartAloneIsNoStopRule();
    void customStop_data();
    void customStop();
    void customStopOnEmptyBufferEnds();
    void throwingHandler_data();
    void throwingHandler();
    void reentrantHandler_data();
    void reentrantHandler();
    void outcomeIndependentOfChunking_data();
    void outcomeIndependentOfChunking();
    void limitDiscardReportedOncePerEpisode();
    void discardAtLimit_data();
    void discardAtLimit();
    void noiseKeepsBufferBounded_data();
    void noiseKeepsBufferBounded();
    void newConnectionIsNewStream();
    void comPortMovesTheLink();
    void halfPacketSurvivesDetach();
    void portDestructionClearsComPort();
    void destructionDropsBufferSilently();
};

void TestComDataPacket::framing_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("expected");

    // The defaults: "START" and "END", no size, flags stripped, case-sensitive, 1024-byte limit.
    const Setup flags;
    const Setup caseless{.caseInsensitive = true};
    // x1024 reaches the limit exactly and x1023 stays one byte below it.
    const QByteArray x1024(1024, 'x');
    const QByteArray x1023(1023, 'x');

    // The junk before the flag is discarded when the flag is found; both flags are stripped from
    // the packet and nothing is left waiting.
    QTest::newRow("junk before the start flag") << flags << QByteArrayList{"xxSTARTabcEND"}
                                                << QByteArrayList{D("xx"), P("abc"), Waiting("")};
    // "xxSTA" holds no whole flag and waits; the next chunk completes START, so "xx" goes, and the
    // buffer keeps the flag and the partial "EN" until the third chunk completes the stop flag.
    QTest::newRow("flags split across chunks")
        << flags << QByteArrayList{"xxSTA", "RTabcEN", "D"}
        << QByteArrayList{Waiting("xxSTA"), D("xx"), InPacket("STARTabcEN"), P("abc"), Waiting("")};
    QTest::newRow("two packets in one chunk") << flags << QByteArrayList{"STARTaENDSTARTbEND"}
                                              << QByteArrayList{P("a"), P("b"), Waiting("")};
    // Once inside a packet only the stop flag counts, so a second START is payload.
    QTest::newRow("start flag inside a packet") << flags << QByteArrayList{"STARTabcSTARTdefEND"}
                                                << QByteArrayList{P("abcSTARTdef"), Waiting("")};
    // A stop flag before any start flag is junk and is discarded with the byte after it.
    QTest::newRow("stop flag before the start flag")
        << flags << QByteArrayList{"ENDxSTARTyEND"}
        << QByteArrayList{D("ENDx"), P("y"), Waiting("")};
    QTest::newRow("empty packet") << flags << QByteArrayList{"STARTEND"}
                                  << QByteArrayList{P(""), Waiting("")};
    // Bytes behind a stop flag wait and are reported as a discard only when the next start flag
    // arrives.
    QTest::newRow("line break waits for the next start")
        << flags << QByteArrayList{"STARTabcEND\r\n", "STARTdefEND"}
        << QByteArrayList{P("abc"), Waiting("\r\n"), D("\r\n"), P("def"), Waiting("")};
    // Flags and payload containing NUL bytes are matched and delivered like any other bytes.
    QTest::newRow("NUL is an ordinary byte")
        << Setup{.start = Bytes("\0S", 2), .stop = Bytes("E\0", 2)}
        << QByteArrayList{Bytes("x\0Sa\0bE\0", 8)}
        << QByteArrayList{D("x"), P(Bytes("a\0b", 3)), Waiting("")};

    QTest::newRow("case-insensitive flags")
        << caseless << QByteArrayList{"startABCend"} << QByteArrayList{P("ABC"), Waiting("")};
    // Flags match without regard to case, but the payload keeps the case it arrived in.
    QTest::newRow("case-insensitive delivers received case")
        << caseless << QByteArrayList{"xxsTaRtAbCeNd"}
        << QByteArrayList{D("xx"), P("AbC"), Waiting("")};
    QTest::newRow("case-sensitive by default")
        << flags << QByteArrayList{"startABCend"} << QByteArrayList{Waiting("startABCend")};
    // '[' and '{' differ only in the bit that separates upper- and lower-case ASCII letters, yet
    // they must not match; only letters fold.
    QTest::newRow("case folding leaves brackets alone")
        << Setup{.start = "[", .stop = "]", .caseInsensitive = true} << QByteArrayList{"{a}[b]"}
        << QByteArrayList{D("{a}"), P("b"), Waiting("")};
    // Bytes above ASCII are never folded, so "\xE4x" does not match the start flag "\xC4X" and
    // everything waits.
    QTest::newRow("case folding leaves non-ASCII alone")
        << Setup{.start = "\xC4X", .caseInsensitive = true} << QByteArrayList{"\xE4xaEND"}
        << QByteArrayList{Waiting("\xE4xaEND")};

    // With no start flag the framer is inside a packet from the outset, and every stop flag ends
    // one packet and starts the next.
    QTest::newRow("empty start flag") << Setup{.start = ""} << QByteArrayList{"abcENDdefEND"}
                                      << QByteArrayList{P("abc"), P("def"), InPacket("")};
    // "de" left behind the stop flag is already a packet's beginning and is joined by "f" from the
    // next chunk.
    QTest::newRow("empty start flag, bytes behind a stop flag begin the next packet")
        << Setup{.start = ""} << QByteArrayList{"abcENDde", "fEND"}
        << QByteArrayList{P("abc"), InPacket("de"), P("def"), InPacket("")};
    // With no stop flag and no size there is no rule to end a packet, so each chunk is delivered
    // whole, junk and flags included.
    QTest::newRow("empty stop flag delivers every chunk")
        << Setup{.stop = ""} << QByteArrayList{"xxSTARTabc", "yyEND"}
        << QByteArrayList{P("xxSTARTabc"), Waiting(""), P("yyEND"), Waiting("")};
    // The stop flag is sought only behind the start flag: the "BC" overlapping "AB" at index 1 is
    // skipped, the one at index 4 ends the packet "Cx".
    QTest::newRow("stop flag overlapping the start flag")
        << Setup{.start = "AB", .stop = "BC"} << QByteArrayList{"ABCxBC"}
        << QByteArrayList{P("Cx"), Waiting("")};
    // "#a##b#": the start at 0 and stop at 2 frame "a"; the next start at 3 and stop at 5 frame
    // "b".
    QTest::newRow("same start and stop flag")
        << Setup{.start = "#", .stop = "#"} << QByteArrayList{"#a##b#"}
        << QByteArrayList{P("a"), P("b"), Waiting("")};

    // The first 10 bytes "STARTaENDS" make the packet; only the start flag is stripped since END
    // is not at the end, and "TARTbEND" then waits without a start flag.
    QTest::newRow("size cuts before the stop flag")
        << Setup{.size = 10} << QByteArrayList{"STARTaENDSTARTbEND"}
        << QByteArrayList{P("aENDS"), Waiting("TARTbEND")};
    // Whichever rule ends the packet first wins; here END comes at byte 9, below the size 10.
    QTest::newRow("stop flag before the size")
        << Setup{.size = 10} << QByteArrayList{"STARTaEND"} << QByteArrayList{P("a"), Waiting("")};
    // "STARTab" is exactly 7 bytes, so the size alone ends the packet.
    QTest::newRow("size without a stop flag")
        << Setup{.size = 7} << QByteArrayList{"STARTab"} << QByteArrayList{P("ab"), Waiting("")};
    // After "x" is discarded, "STARTab" and "STARTcd" each fill the 7 bytes and become two
    // packets.
    QTest::newRow("size as the only stop rule")
        << Setup{.stop = "", .size = 7} << QByteArrayList{"xSTARTabSTARTcd"}
        << QByteArrayList{D("x"), P("ab"), P("cd"), Waiting("")};

    // With IncludeStrings the packet keeps both flags; junk before the start is still discarded.
    QTest::newRow("flags included")
        << Setup{.includeStrings = true} << QByteArrayList{"xxSTARTabcEND"}
        << QByteArrayList{D("xx"), P("STARTabcEND"), Waiting("")};

    // 1024 bytes without a start flag reach the limit and are discarded in one go.
    QTest::newRow("limit reached without a start flag")
        << flags << QByteArrayList{x1024} << QByteArrayList{D(x1024), Waiting("")};
    QTest::newRow("one byte below the limit stays")
        << flags << QByteArrayList{x1023} << QByteArrayList{Waiting(x1023)};
    // 600 + 424 = 1024, so the limit is reached in the second chunk and the discard holds the
    // bytes of both.
    QTest::newRow("limit counts bytes of several chunks")
        << flags << QByteArrayList{x1023.left(600), x1024.left(424)}
        << QByteArrayList{Waiting(x1023.left(600)), D(x1024), Waiting("")};
    // 1021 bytes plus "STA" reach 1024; the tail that may begin the flag is kept, the rest
    // discarded, and the next chunk completes START.
    QTest::newRow("start flag split by the limit is kept")
        << flags << QByteArrayList{x1023.left(1021) + "STA", "RTabcEND"}
        << QByteArrayList{D(x1023.left(1021)), Waiting("STA"), P("abc"), Waiting("")};
    // "STAX" cannot begin the flag, so no tail is kept and all 1024 bytes go.
    QTest::newRow("only a beginning of the start flag is kept at the limit")
        << flags << QByteArrayList{x1023.left(1020) + "STAX"}
        << QByteArrayList{D(x1023.left(1020) + "STAX"), Waiting("")};
    // 1020 x plus "xsta" make 1024; "sta" is kept as a caseless flag beginning and completed by
    // "rt".
    QTest::newRow("case-insensitive beginning kept at the limit")
        << Setup{.caseInsensitive = true} << QByteArrayList{x1023.left(1020) + "xsta", "rtaend"}
        << QByteArrayList{D(x1023.left(1021)), Waiting("sta"), P("a"), Waiting("")};
    // START plus 1019 bytes make 1024 with no stop flag; the unfinished packet is discarded whole
    // and the next chunk is framed from scratch.
    QTest::newRow("unfinished packet discarded whole at the limit")
        << flags << QByteArrayList{"START" + QByteArray(1019, 'y'), "STARTzEND"}
        << QByteArrayList{D("START" + QByteArray(1019, 'y')), Waiting(""), P("z"), Waiting("")};
    // One byte less, 1023, and the unfinished packet stays buffered.
    QTest::newRow("unfinished packet below the limit stays")
        << flags << QByteArrayList{"START" + QByteArray(1018, 'y')}
        << QByteArrayList{InPacket("START" + QByteArray(1018, 'y'))};
    // The first 1024 bytes, START plus 1019 z, are discarded; the other 1500 - 1019 = 481 z and
    // "ENDab" then wait for a start flag, their END being junk.
    QTest::newRow("packet longer than the limit is discarded though its end arrived")
        << flags << QByteArrayList{"START" + QByteArray(1500, 'z') + "ENDab"}
        << QByteArrayList{D("START" + QByteArray(1019, 'z')),
                          Waiting(QByteArray(481, 'z') + "ENDab")};
    // 5 + 1016 + 3 = 1024: the limit counts both flags, and a packet of exactly that length is
    // delivered.
    QTest::newRow("packet as long as the limit is delivered")
        << flags << QByteArrayList{"START" + QByteArray(1016, 'z') + "END"}
        << QByteArrayList{P(QByteArray(1016, 'z')), Waiting("")};
    // No limit on packets; bytes that wait for a start flag are still kept below 1024.
    QTest::newRow("no limit keeps a packet that has begun")
        << Setup{.maxBufferSize = 0} << QByteArrayList{"START" + QByteArray(5000, 'y')}
        << QByteArrayList{InPacket("START" + QByteArray(5000, 'y'))};
    // A negative limit behaves exactly like zero.
    QTest::newRow("negative limit is no limit")
        << Setup{.maxBufferSize = -1} << QByteArrayList{"START" + QByteArray(5000, 'y')}
        << QByteArrayList{InPacket("START" + QByteArray(5000, 'y'))};
    // The 1024-byte bound on noise holds even when packets have no limit.
    QTest::newRow("no limit, noise below 1024 bytes waits")
        << Setup{.maxBufferSize = 0} << QByteArrayList{x1023} << QByteArrayList{Waiting(x1023)};
    QTest::newRow("no limit, noise of 1024 bytes is discarded")
        << Setup{.maxBufferSize = 0} << QByteArrayList{x1023, "x"}
        << QByteArrayList{Waiting(x1023), D(x1024), Waiting("")};
    // At the noise bound the flag beginning "STA" is kept just as at a packet limit.
    QTest::newRow("no limit, start flag split by the noise limit is kept")
        << Setup{.maxBufferSize = 0} << QByteArrayList{x1023.left(1021) + "STA", "RTabcEND"}
        << QByteArrayList{D(x1023.left(1021)), Waiting("STA"), P("abc"), Waiting("")};
    // A limit above 1024 does not raise the bound for bytes without a start flag.
    QTest::newRow("higher limit, noise still discarded at 1024 bytes")
        << Setup{.maxBufferSize = 4096} << QByteArrayList{x1024}
        << QByteArrayList{D(x1024), Waiting("")};
}

// Setup is applied before EventLog exists, so no setter can log a discard.
void TestComDataPacket::framing() {
    QFETCH(Setup, setup);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, expected);

    TComDataPacket framer;
    setup.ApplyTo(framer);
    EventLog log(framer);
    log.Feed(chunks);

    QCOMPARE(log.events, expected);
}

// Every packet of a stream comes out the same however the port splits the stream into chunks:
// each stream is fed whole, in chunks of many fixed sizes, and split in two at every byte.
void TestComDataPacket::outcomeIndependentOfChunking_data() {
    QTest::addColumn<int32_t>("maxBufferSize");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("packets");

    const QByteArray line = "START17,21.5END\r\n";
    QByteArray many;
    QByteArrayList manyPackets;
    // 120 packets make a stream far above 1024 bytes, so chunk and limit boundaries fall at many
    // places; each "\r\n" waits and is dropped at the next START.
    for (int i = 0; i < 120; ++i) {
        many += "START" + QByteArray::number(i) + ",21.5END\r\n";
        manyPackets << QByteArray::number(i) + ",21.5";
    }
    QTest::newRow("packets with line breaks") << 1024 << many << manyPackets;
    // 1021 noise bytes put the 1024-byte bound inside the start flag, between "STA" and "RT".
    QTest::newRow("start flag across the limit behind noise")
        << 1024 << QByteArray(1021, 'x') + "STARTabcEND" << QByteArrayList{"abc"};
    // 700 copies of "xSTAR" give 3500 bytes in which almost every tail could begin the flag.
    QTest::newRow("long noise full of start flag beginnings")
        << 1024 << QByteArray("xSTAR").repeated(700) + "STARTokEND" << QByteArrayList{"ok"};
    // 5 + 1016 + 3 = 1024, the longest packet still delivered.
    QTest::newRow("packet exactly as long as the limit")
        << 1024 << "START" + QByteArray(1016, 'y') + "END\r\n" + line
        << QByteArrayList{QByteArray(1016, 'y'), "17,21.5"};
    // 1017 bytes make 1025, so that packet is discarded and only the following line gets through.
    QTest::newRow("packet one byte longer than the limit")
        << 1024 << "START" + QByteArray(1017, 'y') + "END\r\n" + line << QByteArrayList{"17,21.5"};
    // Whether the long packet comes byte by byte or in one write, it is discarded and its rest,
    // including END, only waits for the next start flag.
    QTest::newRow("long packet in small pieces or one write")
        << 1024 << line + "START" + QByteArray(4000, 'y') + "END\r\n" + line
        << QByteArrayList{"17,21.5", "17,21.5"};
    // After the first 1024 bytes are discarded, the START inside the rest is taken as a new start
    // flag and frames "b".
    QTest::newRow("start flag inside a long packet behind the limit")
        << 1024 << "START" + QByteArray(1100, 'a') + "STARTbEND" << QByteArrayList{"b"};
    // With no limit the 5000-byte packet is delivered; with 4096 below, the 4000-byte one is.
    QTest::newRow("no limit keeps long packets")
        << 0 << "START" + QByteArray(5000, 'y') + "END" + line
        << QByteArrayList{QByteArray(5000, 'y'), "17,21.5"};
    QTest::newRow("a larger limit keeps longer packets")
        << 4096 << "START" + QByteArray(4000, 'y') + "END" + line
        << QByteArrayList{QByteArray(4000, 'y'), "17,21.5"};
}

void TestComDataPacket::outcomeIndependentOfChunking() {
    QFETCH(int32_t, maxBufferSize);
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, packets);

    // A fresh framer per chunking keeps one run's leftovers out of the next; only packets are
    // compared, so discards may differ in shape.
    auto framed = [&](const QByteArrayList& chunks) {
        TComDataPacket framer;
        Setup{.maxBufferSize = maxBufferSize}.ApplyTo(framer);
        QByteArrayList delivered;
        framer.OnPacket = [&](const QByteArray& str) { delivered << str; };
        for (const QByteArray& chunk : chunks) {
            framer.HandleChunk(chunk);
        }
        return delivered;
    };
    // Small and prime sizes shift the boundaries through the flags, and 1023, 1024 and 1025 put
    // them around the limit.
    for (const qsizetype size : {1, 2, 3, 5, 7, 16, 64, 100, 1000, 1023, 1024, 1025, 4096}) {
        QByteArrayList chunks;
        // The last chunk is shorter when the size does not divide the stream length.
        for (qsizetype at = 0; at < stream.size(); at += size) {
            chunks << stream.mid(at, size);
        }
        QVERIFY2(framed(chunks) == packets, qPrintable(QStringLiteral("chunks of %1").arg(size)));
    }
    // Splits at 0 and at the end feed an empty chunk, which must not change the outcome.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        QVERIFY2(framed({stream.left(split), stream.mid(split)}) == packets,
                 qPrintable(QStringLiteral("split at %1").arg(split)));
    }
}

// A device that sends packets longer than the limit is reported when the first of them is
// discarded, again only after a packet got through, with the bytes of that discard; the rest of
// a packet too long waits for a start flag and is part of the same report.
void TestComDataPacket::limitDiscardReportedOncePerEpisode() {
    // Each long packet is 5 + 1500 + 5 = 1510 bytes, over the 1024 limit.
    const QByteArray longPacket = "START" + QByteArray(1500, 'y') + "END\r\n";
    // The second long packet follows the first with no packet between, and the trailing 3000 bytes
    // follow the third long packet with no start flag; neither raises a report of its own.
    const QByteArray stream =
        longPacket + longPacket + "STARTokEND" + longPacket + QByteArray(3000, 'x');
    // Chunk sizes from single bytes to the whole stream, with two either side of the limit.
    for (const qsizetype size :
         {qsizetype(1), qsizetype(37), qsizetype(1024), qsizetype(1025), stream.size()}) {
        TComDataPacket framer;
        Setup{}.ApplyTo(framer);
        QByteArrayList reports;
        framer.OnLimitDiscard = [&](qsizetype count, Reason why) { reports << Limit(count, why); };
        for (qsizetype at = 0; at < stream.size(); at += size) {
            framer.HandleChunk(stream.mid(at, size));
        }
        // One report for the first long packet and one for the third, after "ok" got through; each
        // counts the 1024 bytes discarded at the limit.
        QCOMPARE(reports, (QByteArrayList{"too long 1024", "too long 1024"}));
    }
    TComDataPacket framer;
    Setup{}.ApplyTo(framer);
    QByteArrayList reports;
    framer.OnLimitDiscard = [&](qsizetype count, Reason why) { reports << Limit(count, why); };
    // One chunk of 2000 noise bytes gives one report of all 2000.
    framer.HandleChunk(QByteArray(2000, 'x'));
    // A new stream starts a new episode, so the next noise is reported again.
    framer.StartNewStream();
    framer.HandleChunk(QByteArray(1030, 'x'));
    QCOMPARE(reports, (QByteArrayList{"no start flag 2000", "no start flag 1030"}));
}

// A packet that does not end within the limit and bytes that never hold a start flag are told
// apart, and so is the advice: a higher MaxPacket for the one, the start flag for the other, so
// that a mistyped flag is not "mended" by removing the limit.
void TestComDataPacket::discardAtLimit_data() {
    QTest::addColumn<int32_t>("maxBufferSize");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("reports");
    QTest::addColumn<QStringList>("noticeHas");

    const QByteArray x2000(2000, 'x');
    // A packet too long gets advice about MaxPacket and the 1024-byte span from its start.
    const QStringList tooLong{"raise MaxPacket", "within 1024 bytes of its start"};
    // Noise gets advice about the start flag and the [ComPort] section, and says the limit is no
    // remedy.
    const QStringList noStartFlag{"no start flag \"START\"", "Start in the [ComPort] section",
                                  "MaxPacket does not change this"};

    QTest::newRow("packet longer than the limit")
        << 1024 << QByteArrayList{"START" + QByteArray(2000, 'y') + "END"}
        << QByteArrayList{"too long 1024"} << tooLong;
    // The 1976 bytes behind the limit wait for a start flag within the same episode and bring no
    // second report.
    QTest::newRow("rest of a packet too long is no second report")
        << 1024 << QByteArrayList{"START" + QByteArray(3000, 'y')}
        << QByteArrayList{"too long 1024"} << tooLong;
    // Noise is reported with the count of bytes discarded, 2000, whatever limit is set.
    QTest::newRow("noise with the default limit")
        << 1024 << QByteArrayList{x2000} << QByteArrayList{"no start flag 2000"} << noStartFlag;
    QTest::newRow("noise with no limit")
        << 0 << QByteArrayList{x2000} << QByteArrayList{"no start flag 2000"} << noStartFlag;
    QTest::newRow("noise with a negative limit")
        << -1 << QByteArrayList{x2000} << QByteArrayList{"no start flag 2000"} << noStartFlag;
    QTest::newRow("noise with a limit above the bytes kept waiting")
        << 100'000 << QByteArrayList{x2000} << QByteArrayList{"no start flag 2000"} << noStartFlag;
    // 600 + 600 = 1200 bytes cross 1024 in the second read and are reported together.
    QTest::newRow("noise gathered over reads")
        << 0 << QByteArrayList{x2000.left(600), x2000.left(600)}
        << QByteArrayList{"no start flag 1200"} << noStartFlag;
    // The trailing "STA" is kept as a flag beginning, so only the 1500 bytes before it are
    // counted.
    QTest::newRow("noise keeps the beginning of a start flag")
        << 0 << QByteArrayList{x2000.left(1500) + "STA"} << QByteArrayList{"no start flag 1500"}
        << noStartFlag;
    // Without a limit, or with one above the packet, a long packet gives no report at all.
    QTest::newRow("no limit keeps a long packet")
        << 0 << QByteArrayList{"START" + QByteArray(5000, 'y')} << QByteArrayList{}
        << QStringList{};
    QTest::newRow("a limit above the bytes kept waiting keeps a long packet")
        << 100'000 << QByteArrayList{"START" + QByteArray(5000, 'y') + "END"} << QByteArrayList{}
        << QStringList{};
}

void TestComDataPacket::discardAtLimit() {
    QFETCH(int32_t, maxBufferSize);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, reports);
    QFETCH(QStringList, noticeHas);

    TComDataPacket framer;
    Setup{.maxBufferSize = maxBufferSize}.ApplyTo(framer);
    QByteArrayList reported;
    QStringList notices;
    // The notice gets the count, the reason, the 1024 limit and the start flag text, as a caller
    // showing it would pass them.
    framer.OnLimitDiscard = [&](qsizetype count, Reason why) {
        reported << Limit(count, why);
        notices << DiscardNotice::Text(count, why, 1024, QStringLiteral("START"));
    };
    for (const QByteArray& chunk : chunks) {
        framer.HandleChunk(chunk);
    }

    QCOMPARE(reported, reports);
    for (const QString& notice : std::as_const(notices)) {
        for (const QString& part : noticeHas) {
            QVERIFY2(notice.contains(part), qPrintable(notice));
        }
        // Each says only its own remedy.
        const bool tooLong = noticeHas.contains(QStringLiteral("raise MaxPacket"));
        // Exactly one of the two remedies appears in each notice.
        QVERIFY2(notice.contains(QStringLiteral("Start in the [ComPort]")) != tooLong,
                 qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("raise MaxPacket")) == tooLong, qPrintable(notice));
    }
}

// A device that never sends the start flag (or a flag typed wrong) must not make the framer keep
// what it sends, whatever the packet limit: only the tail that may begin the flag stays. The
// noise ends with the flag's first bytes, whose last ones come in the next read.
void TestComDataPacket::noiseKeepsBufferBounded_data() {
    // Limits from none to far above the noise kept; the bound on waiting bytes must hold for all
    // of them.
    QTest::addColumn<int32_t>("maxBufferSize");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::newRow("no limit") << 0 << false;
    QTest::newRow("negative limit is no limit") << -1 << false;
    QTest::newRow("no limit, case-insensitive") << 0 << true;
    QTest::newRow("default limit") << 1024 << false;
    QTest::newRow("limit far above the noise kept") << 100'000'000 << false;
}

void TestComDataPacket::noiseKeepsBufferBounded() {
    QFETCH(int32_t, maxBufferSize);
    QFETCH(bool, caseInsensitive);

    TComDataPacket framer;
    Setup{.caseInsensitive = caseInsensitive, .maxBufferSize = maxBufferSize}.ApplyTo(framer);
    QByteArrayList packets;
    framer.OnPacket = [&](const QByteArray& str) { packets << str; };

    // Beginnings of the flag all over the noise, so that the tail kept is never trivially empty.
    const QByteArray noise = Bytes("STAR\0sta\r\nSTA-ST", 16).repeated(4096 / 16);
    // 50 MiB in 4096-byte reads is 12800 calls to HandleChunk.
    constexpr qsizetype kNoiseBytes = 50 * 1024 * 1024;
    const qsizetype chunks = kNoiseBytes / noise.size();
#ifdef Q_OS_LINUX
    // HeapInUse exists only for Linux; elsewhere the bound is checked by buffer size alone.
    const size_t heapBefore = HeapInUse();
#endif
    // After each read, what waits for a start flag is below 1024 bytes.
    for (qsizetype i = 0; i < chunks; ++i) {
        framer.HandleChunk(noise);
        // Checked after every read, so a buffer growing and shrinking again would still fail.
        if (framer.Buffer().size() >= 1024) {
            QFAIL(qPrintable(QStringLiteral("%1 bytes wait after %2 reads")
                                 .arg(framer.Buffer().size())
                                 .arg(i + 1)));
        }
    }
    // The kept tail may include earlier pattern bytes, but must end with this read's flag
    // beginning.
    framer.HandleChunk("xSTA");
    QVERIFY(framer.Buffer().endsWith("xSTA"));
#ifdef Q_OS_LINUX
    const size_t heapAfter = HeapInUse();
    // Feeding 50 MiB must leave the heap less than 1 MiB larger.
    QVERIFY2(
        heapAfter < heapBefore + 1024 * 1024,
        qPrintable(QStringLiteral("heap grew by %1 bytes").arg(qint64(heapAfter - heapBefore))));
#endif
    // The pattern never holds a whole START, not even across read boundaries or when case is
    // ignored.
    QVERIFY(packets.isEmpty());

    // The flag whose first bytes ended the noise is found when the rest arrives.
    framer.HandleChunk("RTokEND");
    QCOMPARE(packets, QByteArrayList{"ok"});
    QCOMPARE(framer.Buffer(), QByteArray());
}

// Opening or closing the port starts a new stream: a packet cut off by the old connection is
// dropped instead of being joined to the first packet of the new one.
void TestComDataPacket::newConnectionIsNewStream() {
    // The expected log shows the half packet dropped at OpenPort whatever the path names.
    TComPort port;
    port.setPort(QStringLiteral("/nonexistent/tallycord-port"));
    TComDataPacket framer;
    Setup{}.ApplyTo(framer);
    EventLog log(framer);
    // Linking the framer lets OpenPort and ClosePort start a new stream in it.
    framer.setComPort(&port);

    log.Feed({"STARTcut-in-the-mid"});
    port.OpenPort();
    // OpenPort is not a chunk, so the state after it is recorded by hand.
    log.NoteState();
    log.Feed({"STARTafterEND", "STARTcut"});
    port.ClosePort();
    log.NoteState();
    QCOMPARE(log.events, (QByteArrayList{InPacket("STARTcut-in-the-mid"), D("STARTcut-in-the-mid"),
                                         Waiting(""), P("after"), Waiting(""), InPacket("STARTcut"),
                                         D("STARTcut"), Waiting("")}));
    // The framer is detached before the test ends.
    framer.setComPort(nullptr);
}

void TestComDataPacket::propertyChange_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Install>("change");
    QTest::addColumn<bool>("resets");

    const Setup flags;
    // set turns a setter's member pointer and a value, captured by copy, into an Install for the
    // table.
    const auto set = [](auto setter, auto value) {
        return Install([=](TComDataPacket& f, EventLog&) { (f.*setter)(value); });
    };
    using F = TComDataPacket;
    // Setting the value already in force keeps the half packet.
    QTest::newRow("same StartString")
        << flags << set(&F::setStartString, QByteArray("START")) << false;
    QTest::newRow("new StartString")
        << flags << set(&F::setStartString, QByteArray("BEGIN")) << true;
    // With case ignored, "start" differs from "START" only in case, yet counts as a new flag and
    // resets.
    QTest::newRow("StartString differing in case only, case-insensitive")
        << Setup{.caseInsensitive = true} << set(&F::setStartString, QByteArray("start")) << true;
    QTest::newRow("same StopString") << flags << set(&F::setStopString, QByteArray("END")) << false;
    QTest::newRow("new StopString") << flags << set(&F::setStopString, QByteArray("END\n")) << true;
    QTest::newRow("same Size") << flags << set(&F::setSize, 0) << false;
    QTest::newRow("new Size") << flags << set(&F::setSize, 20) << true;
    QTest::newRow("same CaseInsensitive") << flags << set(&F::setCaseInsensitive, false) << false;
    QTest::newRow("new CaseInsensitive") << flags << set(&F::setCaseInsensitive, true) << true;
    // IncludeStrings changes only what a packet holds when delivered, so the buffer is kept.
    QTest::newRow("IncludeStrings") << flags << set(&F::setIncludeStrings, true) << false;
    // A limit lower than the 7 bytes buffered discards nothing when set.
    QTest::newRow("MaxBufferSize below the buffer")
        << flags << set(&F::setMaxBufferSize, 3) << false;
    QTest::newRow("ResetBuffer") << flags << Install([](F& f, EventLog&) { f.ResetBuffer(); })
                                 << true;
}

// Each row starts from the half packet "STARTab"; a reset discards it whole and leaves the framer
// waiting.
void TestComDataPacket::propertyChange() {
    QFETCH(Setup, setup);
    QFETCH(Install, change);
    QFETCH(bool, resets);

    TComDataPacket framer;
    setup.ApplyTo(framer);
    EventLog log(framer);
    log.Feed({"STARTab"});
    change(framer, log);
    log.NoteState();

    const QByteArrayList expected =
        resets ? QByteArrayList{InPacket("STARTab"), D("STARTab"), Waiting("")}
               : QByteArrayList{InPacket("STARTab"), InPacket("STARTab")};
    QCOMPARE(log.events, expected);
}

// With no start flag the framer stays inside a packet after "abcEND", with an empty buffer.
void TestComDataPacket::emptyStartStringKeepsFramerInPacket() {
    TComDataPacket framer;
    framer.setStopString("END");
    EventLog log(framer);
    log.Feed({"abcEND"});
    framer.setStartString("START");  // the buffer is empty, so nothing is reset
    log.NoteState();
    log.Feed({"xxSTARTabcEND"});

    // The start flag is not at the packet's beginning, so it stays in the packet.
    const QByteArrayList expected{P("abc"), InPacket(""), InPacket(""), P("xxSTARTabc"),
                                  Waiting("")};
    QCOMPARE(log.events, expected);
}

// Resetting an empty buffer discards nothing and, with no start flag, the framer stays inside a
// packet.
void TestComDataPacket::resetOfEmptyBufferKeepsInPacket() {
    TComDataPacket framer;
    framer.setStopString("END");
    EventLog log(framer);
    log.Feed({"abcEND"});
    framer.ResetBuffer();
    log.NoteState();

    QCOMPARE(log.events, (QByteArrayList{P("abc"), InPacket(""), InPacket("")}));
}

// OnDiscard throws on every call, yet the buffer must already be emptied.
void TestComDataPacket::resetEmptiesBufferWhenDiscardThrows() {
    TComDataPacket framer;
    framer.setStartString("START");
    framer.setStopString("END");
    QByteArrayList discarded;
    framer.OnDiscard = [&](const QByteArray& str) {
        discarded << str;
        throw std::runtime_error("discard failed");
    };

    framer.HandleChunk("STARTab");
    // The exception leaves ResetBuffer, but the buffer is empty and the framer waiting.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, framer.ResetBuffer());
    QCOMPARE(framer.Buffer(), QByteArray());
    QVERIFY(!framer.InPacket());

    framer.HandleChunk("xxSTA");
    // The new stop flag is kept even though the discard it caused threw.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, framer.setStopString("STOP"));
    QCOMPARE(framer.StopString(), QByteArray("STOP"));
    QCOMPARE(framer.Buffer(), QByteArray());
    // Both discards reached the handler before it threw.
    QCOMPARE(discarded, (QByteArrayList{"STARTab", "xxSTA"}));
}

// The handler's position counts from 1: 3 skips the two bytes "xy" and starts the packet at "D".
void TestComDataPacket::customStart_data() {
    QTest::addColumn<int32_t>("pos");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("begins at 3") << 3 << QByteArray("xyDATA")
                                 << QByteArrayList{D("xy"), InPacket("DATA")};
    QTest::newRow("begins at 1") << 1 << QByteArray("xyDATA") << QByteArrayList{InPacket("xyDATA")};
    // 4 discards "xyS" although a whole START follows: the position overrides the flag search.
    QTest::newRow("position overrides the start flag")
        << 4 << QByteArray("xySTARTab") << QByteArrayList{D("xyS"), InPacket("TARTab")};
    // A position beyond the buffer discards all of it and leaves the framer inside an empty
    // packet.
    QTest::newRow("beyond the buffer")
        << 100 << QByteArray("xyDATA") << QByteArrayList{D("xyDATA"), InPacket("")};
    // 0, and values below -1, leave the buffer waiting without the flag search.
    QTest::newRow("0 skips the start flag search")
        << 0 << QByteArray("xySTARTab") << QByteArrayList{Waiting("xySTARTab")};
    QTest::newRow("below -1 skips the start flag search")
        << -2 << QByteArray("xySTARTab") << QByteArrayList{Waiting("xySTARTab")};
    // -1, the value the handler is given, lets the start flag search run as without a handler.
    QTest::newRow("-1 lets the start flag search run")
        << -1 << QByteArray("xySTARTab") << QByteArrayList{D("xy"), InPacket("STARTab")};
}

void TestComDataPacket::customStart() {
    QFETCH(int32_t, pos);
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArrayList, expected);

    TComDataPacket framer;
    Setup{}.ApplyTo(framer);
    EventLog log(framer);
    QByteArrayList seen;
    // The handler receives the whole buffer and a position of -1 to overwrite.
    framer.OnCustomStart = [&](const QByteArray& str, int32_t& handlerPos) {
        QCOMPARE(handlerPos, -1);
        seen << str;
        handlerPos = pos;
    };
    log.Feed({chunk});

    QCOMPARE(log.events, expected);
    QCOMPARE(seen, QByteArrayList{chunk});
}

// With no stop flag or size each chunk passes through whole, so the custom start handler is never
// asked.
void TestComDataPacket::customStartAloneIsNoStopRule() {
    TComDataPacket framer;
    framer.setStartString("START");
    bool called = false;
    framer.OnCustomStart = [&](const QByteArray&, int32_t&) { called = true; };
    EventLog log(framer);
    log.Feed({"xxSTARTab"});

    QCOMPARE(log.events, (QByteArrayList{P("xxSTARTab"), Waiting("")}));
    QVERIFY(!called);
}

// The stop position counts bytes from the buffer's start, start flag included: 7 on "STARTabcd"
// gives "STARTab", delivered as "ab".
void TestComDataPacket::customStop_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int32_t>("pos");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArrayList>("expected");

    // With OnCustomStop assigned the chunks are buffered even without a stop flag or size.
    const Setup noStop{.stop = ""};
    // Assigning OnCustomStop makes the framer buffer packets even with neither a stop flag nor a
    // size.
    QTest::newRow("first n bytes, start flag stripped")
        << noStop << 7 << QByteArray("xSTARTabcd")
        << QByteArrayList{D("x"), P("ab"), Waiting("cd")};
    // A position past the end takes the whole buffer as the packet.
    QTest::newRow("beyond the buffer takes all")
        << noStop << 100 << QByteArray("STARTabcd") << QByteArrayList{P("abcd"), Waiting("")};
    QTest::newRow("0 means no end yet")
        << noStop << 0 << QByteArray("STARTabcd") << QByteArrayList{InPacket("STARTabcd")};
    // Below -1 the packet stays open even though END is in the buffer.
    QTest::newRow("below -1 means no end yet")
        << Setup{} << -5 << QByteArray("STARTabEND") << QByteArrayList{InPacket("STARTabEND")};
    QTest::newRow("-1 without stop flag or size means no end")
        << noStop << -1 << QByteArray("STARTabcd") << QByteArrayList{InPacket("STARTabcd")};
    QTest::newRow("-1 lets the stop flag decide")
        << Setup{} << -1 << QByteArray("STARTabENDcd") << QByteArrayList{P("ab"), Waiting("cd")};
    QTest::newRow("-1 lets the size decide") << Setup{.size = 7} << -1 << QByteArray("STARTabcd")
                                             << QByteArrayList{P("ab"), Waiting("cd")};
    // 10 bytes end exactly with END, which is stripped like a found stop flag.
    QTest::newRow("stop flag at the cut is stripped")
        << Setup{} << 10 << QByteArray("STARTabENDcd") << QByteArrayList{P("ab"), Waiting("cd")};
    // 8 bytes end inside END, so "E" stays in the packet and "ND" waits.
    QTest::newRow("stop flag cut in half stays")
        << Setup{} << 8 << QByteArray("STARTabENDcd") << QByteArrayList{P("abE"), Waiting("NDcd")};
    // 11 bytes reach past END, so it is payload and only "d" waits.
    QTest::newRow("stop flag inside the cut stays")
        << Setup{} << 11 << QByteArray("STARTabENDcd") << QByteArrayList{P("abENDc"), Waiting("d")};
}

void TestComDataPacket::customStop() {
    QFETCH(Setup, setup);
    QFETCH(int32_t, pos);
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArrayList, expected);

    TComDataPacket framer;
    setup.ApplyTo(framer);
    EventLog log(framer);
    QByteArrayList seen;
    // The handler sees the buffer from the start flag on, after the junk has gone.
    framer.OnCustomStop = [&](const QByteArray& str, int32_t& handlerPos) {
        QCOMPARE(handlerPos, -1);
        seen << str;
        handlerPos = pos;
    };
    log.Feed({chunk});

    QCOMPARE(log.events, expected);
    QVERIFY(!seen.isEmpty());
    QVERIFY2(seen.first().startsWith("START"), seen.first().constData());
}

// A handler that names a position on an empty buffer would otherwise be asked again and again.
void TestComDataPacket::customStopOnEmptyBufferEnds() {
    // No flags: position 3 yields "abc" and "def", then "g" as the rest; asked once more on the
    // empty buffer it gives one empty packet and stops.
    TComDataPacket framer;
    framer.OnCustomStop = [](const QByteArray&, int32_t& pos) { pos = 3; };
    EventLog log(framer);
    log.Feed({"abcdefg", "hi"});

    const QByteArrayList expected{P("abc"),    P("def"), P("g"), P(""),
                                  Waiting(""), P("hi"),  P(""),  Waiting("")};
    QCOMPARE(log.events, expected);
}

void TestComDataPacket::throwingHandler_data() {
    QTest::addColumn<QByteArray>("thrower");
    QTest::addColumn<int32_t>("maxBufferSize");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArrayList>("expected");

    // After the exception a second chunk «STARTcEND» shows that nothing was lost.
    QTest::newRow("packet handler, rest kept")
        << QByteArray("packet") << 1024 << QByteArray("STARTaENDSTARTbEND")
        << QByteArrayList{P("a"), Waiting("STARTbEND"), P("b"), P("c"), Waiting("")};
    // After "a" the handler throws, but the 10 bytes behind still reach the limit 10 and are
    // discarded before the exception leaves HandleChunk.
    QTest::newRow("packet handler, limit still checked")
        << QByteArray("packet") << 10 << QByteArray("STARTaEND") + QByteArray(10, 'x')
        << QByteArrayList{P("a"), D(QByteArray(10, 'x')), Waiting(""), P("c"), Waiting("")};
    // The discard of "xx" throws, but the packet stays buffered and is delivered with the next
    // chunk.
    QTest::newRow("discard handler, packet kept")
        << QByteArray("discard") << 1024 << QByteArray("xxSTARTabEND")
        << QByteArrayList{D("xx"), InPacket("STARTabEND"), P("ab"), P("c"), Waiting("")};
    // The custom start handler throws, and the 9 bytes are still discarded at the limit 9.
    QTest::newRow("custom start handler, limit still checked")
        << QByteArray("customStart") << 9 << QByteArray(9, 'x')
        << QByteArrayList{D(QByteArray(9, 'x')), Waiting(""), P("c"), Waiting("")};
    // The custom stop throws once; the next chunk is appended, its START is payload, and END
    // closes "abSTARTc".
    QTest::newRow("custom stop handler")
        << QByteArray("customStop") << 1024 << QByteArray("STARTab")
        << QByteArrayList{InPacket("STARTab"), P("abSTARTc"), Waiting("")};
}

void TestComDataPacket::throwingHandler() {
    QFETCH(QByteArray, thrower);
    QFETCH(int32_t, maxBufferSize);
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArrayList, expected);

    TComDataPacket framer;
    Setup{.maxBufferSize = maxBufferSize}.ApplyTo(framer);
    EventLog log(framer);
    bool armed = true;
    // Throws only the first time the named handler runs; later calls behave normally.
    const auto throwOnce = [&](const QByteArray& handler) {
        if (armed && handler == thrower) {
            armed = false;
            throw std::runtime_error("handler failed");
        }
    };
    // Copies of EventLog's handlers are called first, so the log keeps its order.
    const auto onDiscard = framer.OnDiscard;
    const auto onPacket = framer.OnPacket;
    framer.OnDiscard = [&](const QByteArray& str) {
        onDiscard(str);
        throwOnce("discard");
    };
    framer.OnPacket = [&](const QByteArray& str) {
        onPacket(str);
        throwOnce("packet");
    };
    framer.OnCustomStart = [&](const QByteArray&, int32_t&) { throwOnce("customStart"); };
    framer.OnCustomStop = [&](const QByteArray&, int32_t&) { throwOnce("customStop"); };

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, framer.HandleChunk(chunk));
    // A cleared flag proves the chosen handler ran and threw.
    QVERIFY(!armed);
    log.NoteState();
    log.Feed({"STARTcEND"});

    QCOMPARE(log.events, expected);
}

void TestComDataPacket::reentrantHandler_data() {
    QTest::addColumn<Install>("install");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("expected");

    // The reset inside the packet handler discards everything still buffered, so "b" is never
    // delivered.
    QTest::newRow("packet handler resets the buffer")
        << Install([](TComDataPacket& f, EventLog& log) {
               f.OnPacket = [&](const QByteArray& str) {
                   log.events << P(str);
                   f.ResetBuffer();
               };
           })
        << QByteArrayList{"STARTaENDSTARTbENDxx"}
        << QByteArrayList{P("a"), D("STARTbENDxx"), Waiting("")};
    // A new start flag resets and discards the rest; the next chunk is then framed with "<".
    QTest::newRow("packet handler changes the start flag")
        << Install([](TComDataPacket& f, EventLog& log) {
               f.OnPacket = [&](const QByteArray& str) {
                   log.events << P(str);
                   f.setStartString("<");
               };
           })
        << QByteArrayList{"STARTaENDSTARTbEND", "x<cEND"}
        << QByteArrayList{P("a"), D("STARTbEND"), Waiting(""), D("x"), P("c"), Waiting("")};
    // The nested bytes are appended behind "STARTbEND" and framed after it, so the delivery order
    // stays as received.
    QTest::newRow("packet handler feeds more bytes")
        << Install([](TComDataPacket& f, EventLog& log) {
               f.OnPacket = [&](const QByteArray& str) {
                   log.events << P(str);
                   if (str == "a") {
                       f.HandleChunk("STARTnestedEND");
                   }
               };
           })
        << QByteArrayList{"STARTaENDSTARTbEND"}
        << QByteArrayList{P("a"), P("b"), P("nested"), Waiting("")};
    // The running closure is replaced during its own call; its captures must still be readable,
    // and the second packet goes to the new handler.
    QTest::newRow("packet handler replaces itself") << Install([](TComDataPacket& f,
                                                                  EventLog& log) {
        auto tag = std::make_shared<QByteArray>("first ");
        f.OnPacket = [&f, &log, tag](const QByteArray& str) {
            f.OnPacket = [&log](const QByteArray& later) { log.events << P(later); };
            log.events << P(*tag + str);  // the running handler must still be whole
        };
    }) << QByteArrayList{"STARTaENDSTARTbEND"} << QByteArrayList{P("first a"), P("b"), Waiting("")};
    // The reset after discarding "xx" discards the packet that follows, flags and all.
    QTest::newRow("discard handler resets the buffer")
        << Install([](TComDataPacket& f, EventLog& log) {
               f.OnDiscard = [&](const QByteArray& str) {
                   log.events << D(str);
                   f.ResetBuffer();
               };
           })
        << QByteArrayList{"xxSTARTabEND"} << QByteArrayList{D("xx"), D("STARTabEND"), Waiting("")};
    // After the reset, 3 lies beyond the empty buffer, so the framer is inside an empty packet;
    // the next chunk joins it as "abcdef".
    QTest::newRow("custom start empties the buffer")
        << Install([](TComDataPacket& f, EventLog&) {
               f.OnCustomStart = [&](const QByteArray&, int32_t& pos) {
                   f.ResetBuffer();
                   pos = 3;
               };
           })
        << QByteArrayList{"xyDATAEND", "abcdefEND"}
        << QByteArrayList{D("xyDATAEND"), InPacket(""), P("abcdef"), InPacket("")};
    // After the reset, 5 lies beyond the empty buffer, so an empty packet is delivered.
    QTest::newRow("custom stop empties the buffer") << Install([](TComDataPacket& f, EventLog&) {
        f.OnCustomStop = [&](const QByteArray&, int32_t& pos) {
            f.ResetBuffer();
            pos = 5;
        };
    }) << QByteArrayList{"STARTabc"} << QByteArrayList{D("STARTabc"), P(""), Waiting("")};
}

void TestComDataPacket::reentrantHandler() {
    QFETCH(Install, install);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, expected);

    TComDataPacket framer;
    Setup{}.ApplyTo(framer);
    EventLog log(framer);
    // The table's handlers go in after EventLog, replacing its logging handler where they set the
    // same one.
    install(framer, log);
    log.Feed(chunks);

    QCOMPARE(log.events, expected);
}

void TestComDataPacket::comPortMovesTheLink() {
    TComPort first;
    TComPort second;
    TComDataPacket framer;

    // Linking the framer gives the port a receive link.
    framer.setComPort(&first);
    QCOMPARE(framer.ComPort(), &first);
    QVERIFY(first.HasReceiveLink());

    framer.setComPort(&first);  // the same port again changes nothing
    QVERIFY(first.HasReceiveLink());

    // Moving to another port removes the first port's link.
    framer.setComPort(&second);
    QVERIFY(!first.HasReceiveLink());
    QVERIFY(second.HasReceiveLink());

    // Null detaches and leaves neither port linked.
    framer.setComPort(nullptr);
    QCOMPARE(framer.ComPort(), nullptr);
    QVERIFY(!second.HasReceiveLink());
}

// Detaching and relinking the same port keep the half packet, so it is completed by "cEND".
void TestComDataPacket::halfPacketSurvivesDetach() {
    TComPort port;
    TComDataPacket framer;
    Setup{}.ApplyTo(framer);
    EventLog log(framer);
    framer.setComPort(&port);
    log.Feed({"xxSTARTab"});

    framer.setComPort(nullptr);
    QVERIFY(!port.HasReceiveLink());
    framer.setComPort(&port);
    QVERIFY(port.HasReceiveLink());
    log.Feed({"cEND"});

    QCOMPARE(log.events, (QByteArrayList{D("xx"), InPacket("STARTab"), P("abc"), Waiting("")}));
}

// Destroying a linked port clears the framer's pointer without touching its buffer.
void TestComDataPacket::portDestructionClearsComPort() {
    TComDataPacket framer;
    Setup{}.ApplyTo(framer);
    EventLog log(framer);
    auto port = std::make_unique<TComPort>();
    framer.setComPort(port.get());
    log.Feed({"STARTab"});

    port.reset();
    QCOMPARE(framer.ComPort(), nullptr);

    TComPort next;
    // The half packet survives the move to a new port.
    framer.setComPort(&next);
    QVERIFY(next.HasReceiveLink());
    log.Feed({"cEND"});
    QCOMPARE(log.events, (QByteArrayList{InPacket("STARTab"), P("abc"), Waiting("")}));
}

// Destroying the framer reports no discard for the bytes still waiting and removes its link from
// the port.
void TestComDataPacket::destructionDropsBufferSilently() {
    TComPort port;
    QByteArrayList discarded;
    {
        TComDataPacket framer;
        Setup{}.ApplyTo(framer);
        framer.OnDiscard = [&](const QByteArray& str) { discarded << str; };
        framer.setComPort(&port);
        framer.HandleChunk("xxSTA");
        QCOMPARE(framer.Buffer(), QByteArray("xxSTA"));
    }
    QVERIFY(discarded.isEmpty());
    QVERIFY(!port.HasReceiveLink());
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included here.
QTEST_GUILESS_MAIN(TestComDataPacket)
#include "tst_comdatapacket.moc"
