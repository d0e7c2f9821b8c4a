// Measures how fast received bytes become packets. Each case feeds the same stream of
// «START<seq>,<20 digits>END» CR LF packets in chunks of several sizes and checks that every
// packet arrived. Usage: packet_path [packet count], 1000000 by default.

#include "recording/PacketRecorder.h"
#include "serial/TComDataPacket.h"
#include "settings/MainWindowOptionValues.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

// The stream and what a correct receiver must see in it.
struct Stream {
    QByteArray bytes;
    int64_t packets = 0;
    int64_t payloadBytes = 0;  // packet texts without flags
};

struct Measurement {
    int64_t packets = 0;
    int64_t payloadBytes = 0;
    int64_t chunks = 0;
    double seconds = 0;
};

// Twenty digits per packet that change from packet to packet, as a device reading would.
QByteArray Reading(uint64_t seq) {
    uint64_t state = seq * 0x9E3779B97F4A7C15ull + 1;
    char digits[21];
    for (int i = 0; i < 20; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        digits[i] = static_cast<char>('0' + state % 10);
    }
    return QByteArray(digits, 20);
}

Stream MakeStream(int64_t packets) {
    Stream stream;
    stream.packets = packets;
    stream.bytes.reserve(packets * 40);
    for (int64_t seq = 1; seq <= packets; ++seq) {
        const QByteArray payload = QByteArray::number(seq) + ',' + Reading(uint64_t(seq));
        stream.payloadBytes += payload.size();
        stream.bytes += "START" + payload + "END\r\n";
    }
    return stream;
}

// Feeds the stream in chunks of chunkSize bytes (the last one shorter). The chunks point into
// the stream, so the measurement holds no allocation of the feeder's own.
Measurement FeedInChunks(const Stream& stream, qsizetype chunkSize,
                         const std::function<void(const QByteArray&)>& feed) {
    Measurement result;
    const auto begin = std::chrono::steady_clock::now();
    for (qsizetype offset = 0; offset < stream.bytes.size(); offset += chunkSize) {
        const qsizetype length = std::min(chunkSize, stream.bytes.size() - offset);
        feed(QByteArray::fromRawData(stream.bytes.constData() + offset, length));
        ++result.chunks;
    }
    const auto end = std::chrono::steady_clock::now();
    result.seconds = std::chrono::duration<double>(end - begin).count();
    return result;
}

// The framer alone, set up as the main window sets it up.
Measurement RunFramer(const Stream& stream, qsizetype chunkSize) {
    TComDataPacket framer;
    framer.setStartString("START");
    framer.setStopString("END");
    int64_t packets = 0;
    int64_t payloadBytes = 0;
    framer.OnPacket = [&](const QByteArray& str) {
        ++packets;
        payloadBytes += str.size();
    };
    Measurement result = FeedInChunks(stream, chunkSize,
                                      [&](const QByteArray& chunk) { framer.HandleChunk(chunk); });
    result.packets = packets;
    result.payloadBytes = payloadBytes;
    return result;
}

// What the recorder reads from the main window: formatted mode, stamp on, append, window off.
MainWindowOptionValues RecorderOptions(const QString& path) {
    MainWindowOptionValues options;
    options.SetWriteFile(true);
    options.SetTime(true);
    options.SetDebug(false);
    options.SetDataFile(path);
    return options;
}

// The debug window, which stays off.
class NoDebugWindow final : public DebugWindowView {
public:
    void AppendText(const QString&, bool) override {}
    void ClearText() override {}
};

// The framer and the packet recorder appending each stamped packet to a real file, with one
// open, write and close per chunk. The file's line count is the delivered count.
Measurement RunFramerAndRecorder(const Stream& stream, qsizetype chunkSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.txt"));
    {
        QFile create(path);
        create.open(QIODevice::WriteOnly);
    }
    const MainWindowOptionValues options = RecorderOptions(path);
    NoDebugWindow window;
    SettingsModel settings;
    SystemClock clock;
    DebugWindowSink sink(window);
    PacketRecorder recorder(
        settings, options, sink, clock, [](int32_t) { return QByteArray(); },
        QLocale(QLocale::English, QLocale::UnitedStates));
    TComDataPacket framer;
    framer.setStartString("START");
    framer.setStopString("END");
    framer.OnPacket = [&](const QByteArray& str) { recorder.RecordPacket(str); };
    Measurement result = FeedInChunks(stream, chunkSize, [&](const QByteArray& chunk) {
        framer.HandleChunk(chunk);
        recorder.File().Flush();  // one batch per read
    });
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray written = file.readAll();
    result.packets = written.count("\r\n");
    // Each line is the stamp, the packet text and CR LF; the stamp is the default format's
    // 19 characters («05:Mar:24-14:07:09,» in English).
    result.payloadBytes = written.size() - result.packets * (2 + 19);
    return result;
}

struct BenchCase {
    const char* name;
    Measurement (*run)(const Stream& stream, qsizetype chunkSize);
};

// Each case is one function; a later stage of the packet path is one more entry here.
constexpr BenchCase kCases[] = {
    {"framer", RunFramer},
    {"recorder", RunFramerAndRecorder},
};

constexpr qsizetype kChunkSizes[] = {1, 64, 4096};

bool Report(const BenchCase& benchCase, qsizetype chunkSize, const Stream& stream,
            const Measurement& m) {
    const bool complete = m.packets == stream.packets && m.payloadBytes == stream.payloadBytes;
    std::printf(
        "%-10s chunk %4lld B: %8lld packets in %7.3f s  %6.2f M packets/s  %7.4f µs/packet  "
        "(%lld chunks, %.1f ns/chunk)%s\n",
        benchCase.name, static_cast<long long>(chunkSize), static_cast<long long>(m.packets),
        m.seconds, double(m.packets) / m.seconds / 1e6, m.seconds * 1e6 / double(m.packets),
        static_cast<long long>(m.chunks), m.seconds * 1e9 / double(m.chunks),
        complete ? "" : "  MISMATCH");
    if (!complete) {
        std::printf("  expected %lld packets with %lld payload bytes, got %lld with %lld\n",
                    static_cast<long long>(stream.packets),
                    static_cast<long long>(stream.payloadBytes), static_cast<long long>(m.packets),
                    static_cast<long long>(m.payloadBytes));
    }
    return complete;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int64_t packets = 1'000'000;
    if (argc > 1) {
        bool ok = false;
        packets = QByteArray(argv[1]).toLongLong(&ok);
        if (!ok || packets <= 0) {
            std::fprintf(stderr, "usage: packet_path [packet count]\n");
            return 2;
        }
    }

    const Stream stream = MakeStream(packets);
    std::printf("%lld packets, %lld bytes\n", static_cast<long long>(stream.packets),
                static_cast<long long>(stream.bytes.size()));
    bool allComplete = true;
    for (const BenchCase& benchCase : kCases) {
        for (const qsizetype chunkSize : kChunkSizes) {
            const Measurement m = benchCase.run(stream, chunkSize);
            allComplete = Report(benchCase, chunkSize, stream, m) && allComplete;
        }
    }
    return allComplete ? 0 : 1;
}
