// device-sim: writes packets to a serial device or pseudo terminal, as a measuring device
// would, at a chosen rate and in a chosen pattern.
#include "PacketPattern.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Parse overwrites every field, so these defaults only mirror the option defaults.
struct Options {
    QString device;
    uint64_t count = 1000;  // 0: without end
    uint64_t firstSeq = 1;
    QByteArray packetTemplate = "START{seq},21.5END\\r\\n";
    int garbage = 0;
    int chunk = 0;              // bytes per write; 0: a whole packet (or batch) per write
    int64_t chunkPauseUs = 0;   // between the writes of one packet
    int64_t packetPauseUs = 0;  // between packets
    double rate = 0;            // packets per second; 0: no pacing
    bool fullSpeed = false;     // batch packets into large writes, no pauses
    int baud = 0;               // set this speed on a real serial device
    bool quiet = false;
};

// The monotonic clock keeps pacing unaffected by changes to the wall clock.
int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sleeps until an absolute deadline. After a signal, the loop sleeps again toward the same
// deadline, so no drift builds up.
void SleepUntilNs(int64_t deadline) {
    timespec ts{};
    ts.tv_sec = deadline / 1000000000;
    ts.tv_nsec = deadline % 1000000000;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// A zero or negative pause does nothing.
void SleepUs(int64_t us) {
    if (us > 0) {
        SleepUntilNs(NowNs() + us * 1000);
    }
}

// write may take only part of the buffer, so it loops. EINTR retries, while zero or an error
// prints a message and fails.
bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::fprintf(stderr, "device-sim: write failed: %s\n", std::strerror(errno));
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// With a chunk size set, the bytes go out in pieces of that size, with chunkPauseUs between pieces
// but not before the first. For example, 23 bytes at chunk 10 are written as 10, 10 and 3 with two
// pauses.
bool WriteChunked(int fd, const QByteArray& bytes, const Options& options) {
    if (options.chunk <= 0) {
        return WriteAll(fd, bytes.constData(), bytes.size());
    }
    for (qsizetype at = 0; at < bytes.size(); at += options.chunk) {
        if (at > 0) {
            SleepUs(options.chunkPauseUs);
        }
        const qsizetype n = std::min<qsizetype>(options.chunk, bytes.size() - at);
        if (!WriteAll(fd, bytes.constData() + at, n)) {
            return false;
        }
    }
    return true;
}

void MakeRaw(int fd, int baud) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return;  // not a terminal: a plain file or pipe is fine too
    }
    ::cfmakeraw(&tio);
    if (baud > 0) {
        ::cfsetspeed(&tio, static_cast<speed_t>(baud));
    }
    ::tcsetattr(fd, TCSANOW, &tio);
}

// Returns false only on a wrong number of positional arguments, since QCommandLineParser::process
// itself exits on --help or an unknown option. Values that do not parse become 0: "--count abc"
// sends without end.
bool Parse(const QCoreApplication& app, Options& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes packets to a serial device or pseudo terminal, like a measuring device.\n"
        "Example: device-sim /tmp/pty-a --count 100 --rate 10 --garbage 3"));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("device"),
        QStringLiteral("Serial device, pseudo terminal or file to write."));
    const QCommandLineOption count({"n", "count"}, "Packets to send; 0 sends without end.", "n",
                                   "1000");
    const QCommandLineOption first("first-seq", "Sequence number of the first packet.", "n", "1");
    const QCommandLineOption packet(
        {"t", "template"},
        "Packet template; {seq} is the sequence number; escapes \\r \\n \\t \\0 \\xHH \\\\.",
        "text", "START{seq},21.5END\\r\\n");
    const QCommandLineOption garbage(
        {"g", "garbage"}, "Garbage bytes (letters, digits) before each packet.", "n", "0");
    const QCommandLineOption chunk({"c", "chunk"}, "Bytes per write; 0 writes each packet whole.",
                                   "n", "0");
    const QCommandLineOption chunkPause("chunk-pause-us", "Pause between chunks of a packet.", "us",
                                        "0");
    const QCommandLineOption packetPause("packet-pause-us", "Pause after each packet.", "us", "0");
    const QCommandLineOption rate({"r", "rate"},
                                  "Packets per second, paced evenly; 0 means no pacing.", "n", "0");
    const QCommandLineOption fullSpeed({"f", "full-speed"},
                                       "Send as fast as the device takes it, in 64 KiB writes.");
    const QCommandLineOption baud("baud", "Line speed to set on a real serial device.", "n", "0");
    const QCommandLineOption quiet({"q", "quiet"}, "No summary at the end.");
    parser.addOptions({count, first, packet, garbage, chunk, chunkPause, packetPause, rate,
                       fullSpeed, baud, quiet});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "device-sim: give exactly one device (see --help)\n");
        return false;
    }
    options.device = parser.positionalArguments().front();
    options.count = parser.value(count).toULongLong();
    options.firstSeq = parser.value(first).toULongLong();
    options.packetTemplate = parser.value(packet).toLocal8Bit();
    options.garbage = parser.value(garbage).toInt();
    options.chunk = parser.value(chunk).toInt();
    options.chunkPauseUs = parser.value(chunkPause).toLongLong();
    options.packetPauseUs = parser.value(packetPause).toLongLong();
    options.rate = parser.value(rate).toDouble();
    options.fullSpeed = parser.isSet(fullSpeed);
    options.baud = parser.value(baud).toInt();
    options.quiet = parser.isSet(quiet);
    return true;
}

// Each packet is appended to batch. At full speed, packets gather until the batch reaches 64 KiB
// or the last packet; otherwise each packet is written alone. Pacing sleeps to the absolute time
// start + i/rate, so slow writes do not add delay: at rate 10, packet 25 is due 2.5 s after start,
// and packet 0 goes at once.
bool Run(int fd, const Options& options, uint64_t& sentPackets, uint64_t& sentBytes) {
    PacketPattern pattern(options.packetTemplate, options.garbage);
    QByteArray batch;
    constexpr qsizetype kBatchBytes = 64 * 1024;
    // The extra 1024 bytes leave room for the packet that pushes the batch past 64 KiB.
    batch.reserve(kBatchBytes + 1024);
    const int64_t start = NowNs();
    for (uint64_t i = 0; options.count == 0 || i < options.count; ++i) {
        pattern.AppendPacket(options.firstSeq + i, batch);
        // Never true when count is 0, so an endless full-speed run writes only whole 64 KiB
        // batches.
        const bool last = options.count != 0 && i + 1 == options.count;
        if (options.fullSpeed) {
            if (batch.size() < kBatchBytes && !last) {
                continue;
            }
        } else if (options.rate > 0) {
            SleepUntilNs(start + int64_t(double(i) * 1e9 / options.rate));
        }
        if (!WriteChunked(fd, batch, options)) {
            return false;
        }
        sentBytes += uint64_t(batch.size());
        // Counts every packet written so far, including those sent together in one batch.
        sentPackets = i + 1;
        batch.clear();
        if (!options.fullSpeed) {
            // packetPauseUs adds to the rate pacing; at full speed both are skipped.
            SleepUs(options.packetPauseUs);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("device-sim"));
    Options options;
    if (!Parse(app, options)) {
        return 2;
    }
    // O_CREAT and O_APPEND let a plain file serve as the device; O_NOCTTY keeps a terminal from
    // becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(options.device).constData(),
                          O_WRONLY | O_NOCTTY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "device-sim: cannot open %s: %s\n", qPrintable(options.device),
                     std::strerror(errno));
        return 1;
    }
    MakeRaw(fd, options.baud);

    uint64_t packets = 0;
    uint64_t bytes = 0;
    const int64_t start = NowNs();
    const bool ok = Run(fd, options, packets, bytes);
    // Wait until the device has sent everything before closing it.
    ::tcdrain(fd);
    ::close(fd);
    // The elapsed time includes the drain, so the rate shown is what the device took.
    const double seconds = double(NowNs() - start) / 1e9;
    if (!options.quiet) {
        std::fprintf(stderr, "device-sim: %llu packets, %llu bytes in %.3f s (%.0f packets/s)\n",
                     static_cast<unsigned long long>(packets),
                     static_cast<unsigned long long>(bytes), seconds,
                     seconds > 0 ? double(packets) / seconds : 0.0);
    }
    // Exit status 0 on success, 1 when opening or writing failed, and 2 for bad arguments.
    return ok ? 0 : 1;
}
