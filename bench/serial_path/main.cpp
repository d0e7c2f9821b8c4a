// Measures the whole receive path over a real pseudo-terminal pair: device-sim writes numbered
// packets into one end of a socat pair, TComPort reads the other end, the framer cuts packets
// and the packet recorder writes each one, with its time stamp, to a file. `cat` reading a pair
// into a file is the reference, measured in the same run. Lost packets are found from the
// sequence numbers in the output files.
//
// Cases: the highest rate with the debug window off and on (formatted mode, an offscreen
// QPlainTextEdit fed through DebugWindowSink with the window's capped insertion), and the CPU
// taken at a paced 3 Mbaud rate (8,400 packets/s) with the window off and on and at 115,200
// baud (334 packets/s). The runs with the window report the longest gap between the ticks of a
// 10 ms timer, which tells whether the event loop stayed responsive; the paced runs report how
// long after its last byte was written into the device each packet's line had been written to
// the file (the paced packets are written by a thread of the benchmark itself, on the same
// clock).
//
// With MQTT on (a mosquitto broker started by the benchmark on a free port, QoS 1, JSON), the
// paced 3 Mbaud case records to the file and publishes every packet, while the pipeline a user
// would otherwise write, `cat <port> | mosquitto_pub -l -q 1 -t <topic>`, reads the reference
// pair; a subscriber to each topic counts what the broker delivered. That run's CPU is the
// whole process's but the paced writer's, since the publisher's network thread works for the
// path too, and it lasts until the broker has acknowledged every packet.
//
// The last line sums it up as ratios to cat:
// RATIO full/cat=<x> debug/cat=<y> cpu3M/cat=<a> cpu3M_debug/cat=<b> cpu115k/cat=<c>
//       floor115k/cat=<f> lost=<n> latency_ms_max=<m> mqtt3M_lost=<k> cpu3M_mqtt/pipe=<p>
// where the floor is a bare event-loop timer at the port's gathering interval that reads and
// appends, the least that a reader which batches on this event loop costs; lost counts the
// output files, mqtt3M_lost what the subscriber missed or got out of order, and the last ratio
// is to the pipeline's two processes. The MQTT figures are left out when the case is not run.
//
// Each case runs three times by default. A full-speed case runs right after its own cat run on
// the same pair, and the ratio is taken between the medians. A paced case runs while cat reads
// a second pair that the paced writer feeds the same packets at the same moments, and the
// ratio is the median of the runs' own ratios: on a shared virtual machine the cost of a
// wake-up swings several times over from one run to the next, and only a reference that meets
// the same swings tells what the path under test costs.
//
// Usage: serial_path [--packets N] [--paced-seconds S] [--repeat N] [--only full,3M,115k,mqtt]
//                    [--no-stamp]

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "base/DebugWindowView.h"
#include "gui/DebugWindowText.h"
#include "publishing/MqttPublisher.h"
#include "recording/PacketRecorder.h"
#include "serial/TComDataPacket.h"
#include "serial/TComPort.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/SettingsModel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

// 37 bytes with a six-digit sequence number, as a device sending a reading would.
const QByteArray kReading = "12345678901234567890";
const QByteArray kTemplate = "START{seq}," + kReading + "END\\r\\n";

struct Figures {
    QString name;
    int64_t packets = 0;
    int64_t lost = 0;
    int64_t disordered = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double megabytes = 0;
    double rssStartMiB = 0;
    double rssSteadyMiB = 0;  // after a tenth of the packets: buffers and windows are full
    double rssEndMiB = 0;
    double longestGapMs = 0;  // between two ticks of the 10 ms timer
    double latencyMsMax = 0;  // paced runs: longest from a packet's write to its line's

    double PacketsPerSecond() const { return seconds > 0 ? double(packets) / seconds : 0; }
    double CpuPerMB() const { return megabytes > 0 ? cpuSeconds / megabytes : 0; }
    double CorePercent() const { return seconds > 0 ? 100 * cpuSeconds / seconds : 0; }
};

// who: RUSAGE_THREAD for the calling thread, RUSAGE_SELF for the whole process.
double UsageCpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The main thread's CPU time: the receive path runs there, the paced writer does not.
double SelfCpuSeconds() {
    return UsageCpuSeconds(RUSAGE_THREAD);
}

// CPU time of another process, from the scheduler's own account in nanoseconds (the tick-based
// utime and stime are too coarse for a process that takes a few milliseconds a second).
// Every thread of a running process: /proc/<pid>/schedstat alone is its first thread's, and
// mosquitto_pub -l runs its network loop on a second one.
double ProcessCpuSeconds(qint64 pid) {
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly)) {
            seconds += schedstat.readAll().split(' ').front().toDouble() / 1e9;
        }
    }
    return seconds;
}

double ResidentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

// How often a paced run's reader looks whether it is done. The look wakes the thread being
// measured: at 250 ms it added 4 wake-ups a second to the port's 50 at 115200 baud, 8 % of
// them, and the run's end is taken from its last delivery anyway.
constexpr int kPacedPollMs = 1000;

// Runs the event loop until done() holds or nothing has progressed for stallMs.
// A paced run polls rarely, so that the poll costs next to nothing of the CPU being measured; a
// full-speed run polls often, so that its end is seen soon after it came.
template <typename Done, typename Progress>
bool RunUntil(Done done, Progress progress, int stallMs, int pollMs) {
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    int64_t last = -1;
    bool finished = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            finished = true;
            loop.quit();
            return;
        }
        const int64_t now = progress();
        if (now != last) {
            last = now;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > stallMs) {
            loop.quit();
        }
    });
    poll.start(pollMs);
    loop.exec();
    return finished;
}

// A 10 ms timer on the event loop under test; the longest gap between its ticks shows how long
// the loop was kept from other work (a click, a repaint, the watchdog's tick).
class LoopGapMonitor {
public:
    LoopGapMonitor() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_timer.start(10);
    }
    double LongestGapMs() const {
        return double(std::max(m_longestNs, m_sinceTick.nsecsElapsed())) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

// The main window's debug window, fed the way the window feeds it.
class DebugPane final : public DebugWindowView {
public:
    DebugPane() {
        QFont font(QStringLiteral("Courier New"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(13);
        m_memo.setFont(font);
        m_memo.resize(625, 150);
        m_memo.show();
    }
    void AppendText(const QString& text, bool scrollToEnd) override {
        AppendToDebugWindow(m_memo, text, scrollToEnd, int(DebugWindowSink::kCapacity));
        ++m_insertions;
    }
    void ClearText() override { m_memo.clear(); }

    QString Text() const { return m_memo.toPlainText(); }
    int Characters() const { return m_memo.document()->characterCount(); }
    int64_t Insertions() const { return m_insertions; }

private:
    QPlainTextEdit m_memo;
    int64_t m_insertions = 0;
};

// Sequence numbers of the packets in an output file, in file order: each line ends with
// "<seq>,<reading>", after the stamp when there is one.
void CheckSequence(const QString& path, int64_t expected, Figures& figures) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        figures.lost = expected;
        return;
    }
    std::vector<bool> seen(size_t(expected) + 1, false);
    int64_t previous = 0;
    int64_t found = 0;
    const QByteArray all = file.readAll();
    qsizetype begin = 0;
    while (begin < all.size()) {
        qsizetype end = all.indexOf('\n', begin);
        if (end < 0) {
            end = all.size();
        }
        const QByteArrayView line(all.constData() + begin, end - begin);
        begin = end + 1;
        const qsizetype tail = line.lastIndexOf(QByteArrayView("," + kReading));
        if (tail <= 0) {
            continue;
        }
        qsizetype digits = tail;
        while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') {
            --digits;
        }
        int64_t seq = 0;
        for (qsizetype i = digits; i < tail && i < digits + 18; ++i) {
            seq = seq * 10 + (line[i] - '0');
        }
        if (seq < 1 || seq > expected || seen[size_t(seq)]) {
            ++figures.disordered;
            continue;
        }
        if (seq != previous + 1) {
            ++figures.disordered;
        }
        seen[size_t(seq)] = true;
        previous = seq;
        ++found;
    }
    figures.lost = expected - found;
}

// The sequence number at the front of a delivered packet text, read in place: the benchmark's
// own bookkeeping should cost the path it measures next to nothing.
int64_t SequenceOf(const QByteArray& packet) {
    int64_t seq = 0;
    for (const char c : packet) {
        if (c < '0' || c > '9') {
            break;
        }
        seq = seq * 10 + (c - '0');
    }
    return seq;
}

// The same check on packet texts as they are delivered, for the run without a file.
class SequenceChecker {
public:
    explicit SequenceChecker(int64_t expected) : m_seen(size_t(expected) + 1, false) {}
    void Add(const QByteArray& packet) {
        const int64_t seq = SequenceOf(packet);
        if (seq < 1 || seq >= int64_t(m_seen.size()) || m_seen[size_t(seq)]) {
            ++m_disordered;
            return;
        }
        if (seq != m_previous + 1) {
            ++m_disordered;
        }
        m_seen[size_t(seq)] = true;
        m_previous = seq;
        ++m_found;
    }
    void Fill(Figures& figures) const {
        figures.lost = int64_t(m_seen.size()) - 1 - m_found;
        figures.disordered = m_disordered;
    }

private:
    std::vector<bool> m_seen;
    int64_t m_previous = 0;
    int64_t m_found = 0;
    int64_t m_disordered = 0;
};

bool StartSocat(QProcess& socat, const QString& deviceEnd, const QString& portEnd) {
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + deviceEnd,
                                          QStringLiteral("pty,raw,echo=0,link=") + portEnd});
    if (!socat.waitForStarted(10000)) {
        return false;
    }
    for (int i = 0; i < 1000; ++i) {
        if (QFileInfo::exists(deviceEnd) && QFileInfo::exists(portEnd)) {
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

QProcess* StartSimulator(const QString& simulator, const QString& deviceEnd, int64_t packets,
                         double rate, QObject* parent) {
    auto* sim = new QProcess(parent);
    QStringList args{deviceEnd,
                     QStringLiteral("--count"),
                     QString::number(packets),
                     QStringLiteral("--template"),
                     QString::fromLatin1(kTemplate),
                     QStringLiteral("--quiet")};
    if (rate > 0) {
        args << QStringLiteral("--rate") << QString::number(rate);
    } else {
        args << QStringLiteral("--full-speed");
    }
    sim->setProcessChannelMode(QProcess::ForwardedChannels);
    sim->start(simulator, args);
    sim->waitForStarted(10000);
    return sim;
}

qint64 StreamBytes(int64_t packets) {
    qint64 bytes = 0;
    for (int64_t digits = 1, from = 1; from <= packets; ++digits, from *= 10) {
        const int64_t to = std::min<int64_t>(packets, from * 10 - 1);
        bytes += (to - from + 1) * (digits + 11 + kReading.size());  // START , END CR LF
    }
    return bytes;
}

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Plays the device for the paced runs from a thread of this process, the same packets as
// device-sim, and notes when each one was written, so that the delay to its delivery is taken
// on one clock and the writer's own scheduling delays do not count. With a second device end
// (the pair that cat reads meanwhile) each packet goes to both at the same moment, first to one
// and then to the other in turn, so that neither reader is always the later one.
class PacedWriter {
public:
    PacedWriter(const QStringList& deviceEnds, int64_t packets, double rate)
        : m_writtenAt(size_t(packets) + 1) {
        for (const QString& end : deviceEnds) {
            const int fd = ::open(QFile::encodeName(end).constData(), O_WRONLY | O_NOCTTY);
            if (fd < 0) {
                std::fprintf(stderr, "cannot open %s\n", qPrintable(end));
                return;
            }
            m_fds.push_back(fd);
        }
        m_thread = std::thread([this, packets, rate] { Run(packets, rate); });
    }
    ~PacedWriter() {
        Join();
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }
    PacedWriter(const PacedWriter&) = delete;
    PacedWriter& operator=(const PacedWriter&) = delete;

    // Waits until every packet has been written.
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // The writer thread's own CPU time, once it has written the last packet.
    double CpuSeconds() const { return m_cpuSeconds.load(std::memory_order_acquire); }

    // When packet seq was written (steady clock, ns), 0 when it has not been.
    int64_t WrittenAt(int64_t seq) const {
        return seq > 0 && size_t(seq) < m_writtenAt.size()
                   ? m_writtenAt[size_t(seq)].load(std::memory_order_acquire)
                   : 0;
    }

private:
    void Run(int64_t packets, double rate) {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t seq = 1; seq <= packets; ++seq) {
            std::this_thread::sleep_until(
                start + std::chrono::nanoseconds(int64_t(double(seq - 1) * 1e9 / rate)));
            const QByteArray packet =
                "START" + QByteArray::number(seq) + "," + kReading + "END\r\n";
            m_writtenAt[size_t(seq)].store(SteadyNs(), std::memory_order_release);
            const bool inTurn = seq % 2 == 1;
            for (size_t i = 0; i < m_fds.size(); ++i) {
                if (!WriteAll(m_fds[inTurn ? i : m_fds.size() - 1 - i], packet)) {
                    m_cpuSeconds.store(SelfCpuSeconds(), std::memory_order_release);
                    return;
                }
            }
        }
        m_cpuSeconds.store(SelfCpuSeconds(), std::memory_order_release);
    }

    static bool WriteAll(int fd, const QByteArray& packet) {
        for (qsizetype done = 0; done < packet.size();) {
            const ssize_t n = ::write(fd, packet.constData() + done, size_t(packet.size() - done));
            if (n < 0 && errno != EINTR) {
                return false;
            }
            done += std::max<ssize_t>(n, 0);
        }
        return true;
    }

    std::vector<int> m_fds;
    std::vector<std::atomic<int64_t>> m_writtenAt;
    std::atomic<double> m_cpuSeconds{0};
    std::thread m_thread;
};

// Where the packets go: the device end of the pair under test and, in a paced run, the device
// end of the pair that cat reads at the same time (empty: none).
struct DeviceEnds {
    QString tested;
    QString reference;
};

// The device: device-sim at full speed, or the paced writer.
struct Device {
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<PacedWriter> paced;

    Device(const QString& simulator, const DeviceEnds& ends, int64_t packets, double rate) {
        if (rate > 0) {
            QStringList targets{ends.tested};
            if (!ends.reference.isEmpty()) {
                targets << ends.reference;
            }
            paced = std::make_unique<PacedWriter>(targets, packets, rate);
        } else {
            sim.reset(StartSimulator(simulator, ends.tested, packets, 0, nullptr));
        }
    }
    void WaitUntilDone() {
        if (sim) {
            sim->waitForFinished(60000);
        }
        paced.reset();
    }
};

// Once cat has had its chance at every packet: the CPU it took and the size of its file; then
// it is stopped and the file checked for lost and disordered packets.
void FinishCat(QProcess& cat, const QString& output, int64_t packets, Figures& figures) {
    figures.cpuSeconds = ProcessCpuSeconds(cat.processId());
    figures.megabytes = double(QFileInfo(output).size()) / 1e6;
    cat.terminate();
    cat.waitForFinished(10000);
    CheckSequence(output, packets, figures);
    figures.packets = packets - figures.lost;
}

// `cat` reading the port end into a file, device-sim writing at full speed.
Figures RunCat(const QString& name, const QString& simulator, const QString& deviceEnd,
               const QString& portEnd, const QString& output, int64_t packets) {
    Figures figures;
    figures.name = name;
    const qint64 expectedBytes = StreamBytes(packets);
    QProcess cat;
    cat.setStandardOutputFile(output);
    cat.start(QStringLiteral("cat"), {portEnd});
    cat.waitForStarted(10000);
    figures.rssStartMiB = ResidentMiB(cat.processId());

    QElapsedTimer wall;
    wall.start();
    Device device(simulator, {deviceEnd, {}}, packets, 0);
    RunUntil([&] { return QFileInfo(output).size() >= expectedBytes; },
             [&] {
                 const qint64 size = QFileInfo(output).size();
                 if (figures.rssSteadyMiB == 0 && size >= expectedBytes / 10) {
                     figures.rssSteadyMiB = ResidentMiB(cat.processId());
                 }
                 return size;
             },
             10000, 2);
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    figures.rssEndMiB = ResidentMiB(cat.processId());
    device.WaitUntilDone();
    FinishCat(cat, output, packets, figures);
    return figures;
}

// `cat` reading the reference pair into a file while a paced run reads the pair under test. The
// machine's cost of a wake-up swings several times over from one run to the next (cat's own CPU
// for the same packets, run after run), so a reference taken at another time compares little;
// taken at the same moments, both sides meet the same machine.
class ReferenceCat {
public:
    ReferenceCat(const QString& portEnd, const QString& output) : m_output(output) {
        QFile::remove(output);
        m_cat.setStandardOutputFile(output);
        m_cat.start(QStringLiteral("cat"), {portEnd});
        if (!m_cat.waitForStarted(10000)) {
            std::fprintf(stderr, "cat did not start: %s\n", qPrintable(m_cat.errorString()));
        }
        m_wall.start();
    }
    ~ReferenceCat() {
        if (m_cat.state() != QProcess::NotRunning) {
            m_cat.kill();
            m_cat.waitForFinished(10000);
        }
    }
    ReferenceCat(const ReferenceCat&) = delete;
    ReferenceCat& operator=(const ReferenceCat&) = delete;

    // Once the packets have been written: waits for cat to have them all, then stops it.
    Figures Finish(const QString& name, int64_t packets) {
        Figures figures;
        figures.name = name;
        const qint64 expectedBytes = StreamBytes(packets);
        const auto size = [&] { return QFileInfo(m_output).size(); };
        RunUntil([&] { return size() >= expectedBytes; }, size, 10000, 20);
        figures.seconds = double(m_wall.nsecsElapsed()) / 1e9;
        FinishCat(m_cat, m_output, packets, figures);
        return figures;
    }

private:
    QString m_output;
    QProcess m_cat;
    QElapsedTimer m_wall;
};

// A mosquitto broker of the benchmark's own, on a free port of the loopback, with no limit on
// the messages it queues for a slow subscriber (the count would lose what it drops).
class Broker {
public:
    explicit Broker(const QString& folder) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            return;
        }
        m_port = probe.serverPort();
        probe.close();
        const QString config = folder + QStringLiteral("/mosquitto.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write("listener " + QByteArray::number(m_port) +
                   " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                   "max_queued_messages 0\nlog_dest none\n");
        file.close();
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("mosquitto"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        m_broker.start(program.isEmpty() ? QStringLiteral("mosquitto") : program,
                       {QStringLiteral("-c"), config});
        for (int i = 0; i < 100 && m_broker.waitForStarted(10000); ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100)) {
                m_up = true;
                return;
            }
            QThread::msleep(100);
        }
        std::fprintf(stderr, "mosquitto did not start: %s\n", qPrintable(m_broker.errorString()));
    }
    ~Broker() {
        m_broker.terminate();
        m_broker.waitForFinished(10000);
    }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    bool IsUp() const { return m_up; }
    quint16 Port() const { return m_port; }
    // The arguments of mosquitto_sub and mosquitto_pub that reach this broker.
    QStringList Address() const {
        return {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(m_port)};
    }

private:
    QProcess m_broker;
    quint16 m_port = 0;
    bool m_up = false;
};

// mosquitto_sub writing every message of a topic (QoS 1) to a file, one a line; it counts what
// the broker delivered, and its sequence numbers tell what was lost or came out of order.
class Subscriber {
public:
    Subscriber(const Broker& broker, const QString& topic, const QString& output)
        : m_output(output) {
        QFile::remove(output);
        m_sub.setStandardOutputFile(output);
        m_sub.start(QStringLiteral("mosquitto_sub"),
                    broker.Address() + QStringList{QStringLiteral("-q"), QStringLiteral("1"),
                                                   QStringLiteral("-t"), topic});
        // Subscribed once a message published now comes back: nothing of the run is missed.
        const auto delivered = [&] { return Read().contains("subscribed"); };
        for (int i = 0; i < 50 && m_sub.waitForStarted(10000) && !delivered(); ++i) {
            QProcess::execute(
                QStringLiteral("mosquitto_pub"),
                broker.Address() + QStringList{QStringLiteral("-q"), QStringLiteral("1"),
                                               QStringLiteral("-t"), topic, QStringLiteral("-m"),
                                               QStringLiteral("subscribed")});
            RunUntil(
                delivered, [] { return 0; }, 200, 20);
        }
        if (!delivered()) {
            std::fprintf(stderr, "the subscriber to %s got nothing\n", qPrintable(topic));
        }
    }
    ~Subscriber() {
        m_sub.terminate();
        m_sub.waitForFinished(10000);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    // Packets delivered so far: each carries the reading once.
    int64_t Count() const { return Read().count("," + kReading); }

    // Waits until the packets are all there or none has come for a while, then stops and checks
    // them.
    void Finish(int64_t packets, Figures& figures) {
        RunUntil([&] { return Count() >= packets; }, [&] { return Count(); }, 10000, 100);
        m_sub.terminate();
        m_sub.waitForFinished(10000);
        Figures delivered;
        CheckSequence(m_output, packets, delivered);
        figures.lost = delivered.lost;
        figures.disordered = delivered.disordered;
    }

private:
    QByteArray Read() const {
        QFile file(m_output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_output;
    QProcess m_sub;
};

// The pipeline a user would write instead of Tallycord with MQTT, `cat <port> | mosquitto_pub
// -l -q 1 -t <topic>`, reading the reference pair while a paced run reads the pair under test;
// a subscriber counts what it published.
class ReferencePipe {
public:
    ReferencePipe(const Broker& broker, const QString& portEnd, const QString& topic,
                  const QString& output)
        : m_subscriber(broker, topic, output) {
        m_cat.setStandardOutputProcess(&m_pub);
        m_pub.setStandardOutputFile(QProcess::nullDevice());
        m_pub.start(
            QStringLiteral("mosquitto_pub"),
            broker.Address() + QStringList{QStringLiteral("-l"), QStringLiteral("-q"),
                                           QStringLiteral("1"), QStringLiteral("-t"), topic});
        m_cat.start(QStringLiteral("cat"), {portEnd});
        if (!m_pub.waitForStarted(10000) || !m_cat.waitForStarted(10000)) {
            std::fprintf(stderr, "the pipe did not start\n");
        }
        m_wall.start();
    }
    ~ReferencePipe() {
        for (QProcess* process : {&m_cat, &m_pub}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }
    ReferencePipe(const ReferencePipe&) = delete;
    ReferencePipe& operator=(const ReferencePipe&) = delete;

    // Once the packets have been written: waits for the broker to have delivered them all, takes
    // the CPU of both processes of the pipe, then stops them.
    Figures Finish(const QString& name, int64_t packets) {
        Figures figures;
        figures.name = name;
        RunUntil([&] { return m_subscriber.Count() >= packets; },
                 [&] { return m_subscriber.Count(); }, 10000, 100);
        figures.seconds = double(m_wall.nsecsElapsed()) / 1e9;
        figures.cpuSeconds =
            ProcessCpuSeconds(m_cat.processId()) + ProcessCpuSeconds(m_pub.processId());
        figures.megabytes = double(StreamBytes(packets)) / 1e6;
        m_cat.terminate();
        m_cat.waitForFinished(10000);
        m_pub.waitForFinished(10000);
        m_subscriber.Finish(packets, figures);
        figures.packets = packets - figures.lost;
        return figures;
    }

private:
    Subscriber m_subscriber;
    QProcess m_cat;
    QProcess m_pub;
    QElapsedTimer m_wall;
};

// The floor under any reader that batches on this event loop: a bare timer at the port's
// gathering interval that reads whatever the port end holds and appends it to the file with
// one open/write/close, no framing, no stamp. Tallycord's own cost is what it takes above this.
Figures RunFloor(const QString& name, const DeviceEnds& deviceEnds, const QString& portEnd,
                 const QString& output, int64_t packets, double rate) {
    Figures figures;
    figures.name = name;
    const qint64 expectedBytes = StreamBytes(packets);
    const QByteArray outputName = QFile::encodeName(output);
    QFile::remove(output);  // a file of an earlier repeat would hold its packets too
    const int port = ::open(QFile::encodeName(portEnd).constData(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (port < 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(portEnd));
        return figures;
    }
    qint64 written = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        char chunk[16384];
        const ssize_t n = ::read(port, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        const int fd =
            ::open(outputName.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && ::write(fd, chunk, size_t(n)) == n) {
            written += n;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
    const double cpuStart = SelfCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    timer.start(TComPort::kGatherMs);
    Device device(QString(), deviceEnds, packets, rate);
    RunUntil([&] { return written >= expectedBytes; }, [&] { return written; }, 10000,
             kPacedPollMs);
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = SelfCpuSeconds() - cpuStart;
    figures.megabytes = double(written) / 1e6;
    timer.stop();
    device.WaitUntilDone();
    ::close(port);
    CheckSequence(output, packets, figures);
    figures.packets = packets - figures.lost;
    return figures;
}

// What the recorder reads from the main window: formatted mode, append, the debug window on
// when there is a pane.
MainWindowOptionValues RecorderOptions(const QString& path, bool stamp, bool debug) {
    MainWindowOptionValues options;
    options.SetWriteFile(true);
    options.SetTime(stamp);
    options.SetDebug(debug);
    options.SetDataFile(path);
    return options;
}

// The debug window: the pane when there is one.
class PaneOrNothing final : public DebugWindowView {
public:
    explicit PaneOrNothing(DebugPane* pane) : m_pane(pane) {}
    void AppendText(const QString& text, bool scrollToEnd) override {
        if (m_pane) {
            m_pane->AppendText(text, scrollToEnd);
        }
    }
    void ClearText() override {
        if (m_pane) {
            m_pane->ClearText();
        }
    }

private:
    DebugPane* m_pane;
};

// The longest time from writing a packet's last byte into the device to the end of the file
// write that holds its line (to its delivery to the framer's handler when nothing is written).
// Packets come in the order they were written, so the first one since the last file write
// waited longest: only that one is looked up, and the measuring costs the path under test next
// to nothing.
class LatencyMeter {
public:
    void Add(const PacedWriter* writer, const QByteArray& packet) {
        if (writer == nullptr || m_oldestUnwrittenNs > 0) {
            return;
        }
        m_oldestUnwrittenNs = writer->WrittenAt(SequenceOf(packet));
    }
    // The lines added since the last call are in the file now.
    void Written() {
        if (m_oldestUnwrittenNs > 0) {
            m_longestNs = std::max(m_longestNs, SteadyNs() - m_oldestUnwrittenNs);
            m_oldestUnwrittenNs = 0;
        }
    }
    double LongestMs() const { return double(m_longestNs) / 1e6; }

private:
    int64_t m_oldestUnwrittenNs = 0;
    int64_t m_longestNs = 0;
};

// device-sim → pty → TComPort → framer → recorder → file (and the pane, when given; and the
// MQTT publisher, when given); with an empty output path the packets stop at the framer and are
// checked in memory. With MQTT the run ends once the broker has acknowledged every packet, and
// its CPU is the whole process's but the paced writer's: the publisher's network thread works
// for the path too.
Figures RunPort(const QString& name, const QString& simulator, const DeviceEnds& deviceEnds,
                const QString& portEnd, const QString& output, int64_t packets, double rate,
                bool stamp, DebugPane* pane = nullptr, MqttPublisher* mqtt = nullptr) {
    const bool toFile = !output.isEmpty();
    SequenceChecker checker(toFile ? 0 : packets);
    Figures figures;
    figures.name = name;
    if (toFile) {
        QFile create(output);
        create.open(QIODevice::WriteOnly);  // append mode writes only into an existing file
    }
    const MainWindowOptionValues options = RecorderOptions(output, stamp, pane != nullptr);
    PaneOrNothing window(pane);
    SettingsModel settings;
    SystemClock clock;
    DebugWindowSink sink(window);
    TComPort port;
    PacketRecorder recorder(
        settings, options, sink, clock, [&](int32_t count) { return port.ReadText(count); },
        QLocale(QLocale::English, QLocale::UnitedStates));
    TComDataPacket framer;
    framer.setStartString("START");
    framer.setStopString("END");
    LatencyMeter latency;
    std::unique_ptr<Device> device;
    QElapsedTimer wall;
    qint64 lastDeliveryNs = 0;
    int64_t delivered = 0;
    framer.OnPacket = [&](const QByteArray& str) {
        if (toFile) {
            recorder.RecordPacket(str);
        } else {
            checker.Add(str);
        }
        if (mqtt != nullptr) {
            mqtt->PublishPacket(str, portEnd);
        }
        latency.Add(device ? device->paced.get() : nullptr, str);
        if (!toFile) {
            latency.Written();
        }
        if (++delivered == packets) {
            lastDeliveryNs = wall.nsecsElapsed();
        }
        if (delivered == packets / 10) {
            figures.rssSteadyMiB = ResidentMiB(QCoreApplication::applicationPid());
        }
    };
    framer.setComPort(&port);
    // As in the program: the lines of one read go to the file at the end of that read.
    port.OnRxDone = [&] {
        if (toFile) {
            recorder.File().Flush();
            latency.Written();
        }
    };
    port.setPort(portEnd);
    port.OnException = [](ComPortError error, const QString& text, int64_t, const QString& os) {
        std::fprintf(stderr, "port error %d: %s (%s)\n", int(error), qPrintable(text),
                     qPrintable(os));
    };
    port.OpenPort();

    figures.rssStartMiB = ResidentMiB(QCoreApplication::applicationPid());
    const auto cpuNow = [mqtt] {
        return mqtt != nullptr ? UsageCpuSeconds(RUSAGE_SELF) : SelfCpuSeconds();
    };
    const double cpuStart = cpuNow();
    wall.start();
    device = std::make_unique<Device>(simulator, deviceEnds, packets, rate);
    // The gap monitor wakes the loop 100 times a second: only where responsiveness is asked.
    std::optional<LoopGapMonitor> gaps;
    if (pane != nullptr && rate <= 0) {
        gaps.emplace();
    }
    RunUntil([&] { return delivered >= packets && (mqtt == nullptr || mqtt->Queued() == 0); },
             // A packet delivered and a message acknowledged both move it on.
             [&] { return delivered - (mqtt != nullptr ? int64_t(mqtt->Queued()) : 0); }, 10000,
             rate > 0 ? kPacedPollMs : 250);
    sink.Flush();  // the pane shows the last turn's lines too
    recorder.File().Flush();
    figures.seconds = double(lastDeliveryNs > 0 ? lastDeliveryNs : wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = cpuNow() - cpuStart;
    if (mqtt != nullptr && device->paced) {
        device->paced->Join();
        figures.cpuSeconds -= device->paced->CpuSeconds();
    }
    figures.longestGapMs = gaps ? gaps->LongestGapMs() : 0;
    figures.latencyMsMax = latency.LongestMs();
    figures.rssEndMiB = ResidentMiB(QCoreApplication::applicationPid());
    figures.megabytes = double(StreamBytes(packets)) / 1e6;
    device->WaitUntilDone();
    port.ClosePort();
    framer.setComPort(nullptr);
    if (toFile) {
        CheckSequence(output, packets, figures);
    } else {
        checker.Fill(figures);
    }
    figures.packets = packets - figures.lost;
    return figures;
}

void Print(const Figures& f) {
    std::printf(
        "%-14s %9lld packets %8.3f s %9.0f packets/s  CPU %7.3f s = %6.4f s/MB = %5.1f %% of a "
        "core  lost %lld  out of order %lld  RSS %.1f -> %.1f -> %.1f MiB  longest loop gap %.1f "
        "ms  latency %.1f ms\n",
        qPrintable(f.name), static_cast<long long>(f.packets), f.seconds, f.PacketsPerSecond(),
        f.cpuSeconds, f.CpuPerMB(), f.CorePercent(), static_cast<long long>(f.lost),
        static_cast<long long>(f.disordered), f.rssStartMiB, f.rssSteadyMiB, f.rssEndMiB,
        f.longestGapMs, f.latencyMsMax);
}

// After a pane run: the window holds an unbroken run of the newest lines, ending with the last
// packet, and stays within its capacity.
bool CheckPane(const DebugPane& pane, int64_t packets) {
    const QStringList lines = pane.Text().split(u'\n');
    int64_t expected = packets - lines.size() + 1;
    bool unbroken = true;
    for (const QString& line : lines) {
        const QStringList fields = line.split(u',');
        unbroken =
            unbroken && fields.size() >= 2 && fields[fields.size() - 2].toLongLong() == expected;
        ++expected;
    }
    const bool capped = pane.Characters() <= DebugWindowSink::kCapacity + 1;
    std::printf(
        "pane: %lld insertions, %lld lines, %d characters (cap %lld), last line \"%s\"%s%s\n",
        static_cast<long long>(pane.Insertions()), static_cast<long long>(lines.size()),
        pane.Characters(), static_cast<long long>(DebugWindowSink::kCapacity),
        qPrintable(lines.last()), unbroken ? "" : "  NOT THE NEWEST LINES IN ORDER",
        capped ? "" : "  OVER CAPACITY");
    return unbroken && capped;
}

using Runs = std::vector<Figures>;

// A paced run: the side under test and the cat that read the reference pair meanwhile.
struct PacedRun {
    Figures side;
    Figures cat;
};
using PacedRuns = std::vector<PacedRun>;

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Figure>
double Median(const Runs& runs, Figure figure) {
    std::vector<double> values;
    for (const Figures& f : runs) {
        values.push_back(figure(f));
    }
    return Median(std::move(values));
}

double Ratio(double value, double reference) {
    return reference > 0 ? value / reference : 0;
}

// The median of the paced runs' own CPU ratios to the cat beside them.
double MedianCpuRatio(const PacedRuns& runs) {
    std::vector<double> ratios;
    for (const PacedRun& paced : runs) {
        ratios.push_back(Ratio(paced.side.cpuSeconds, paced.cat.cpuSeconds));
    }
    return Median(std::move(ratios));
}

// A paced run with MQTT on (QoS 1, JSON): the path under test records to its file and publishes
// every packet, while the pipe reads the reference pair fed at the same moments and publishes
// its lines to the same broker. Subscribers count both; what the path's subscriber missed or got
// out of order is added to lost.
PacedRun RunMqtt(const Broker& broker, const QString& referencePortEnd, const QString& folder,
                 int64_t packets, int64_t& lost,
                 const std::function<Figures(MqttPublisher&)>& runSide) {
    ReferencePipe pipe(broker, referencePortEnd, QStringLiteral("bench/pipe/packet"),
                       folder + QStringLiteral("/pipe-mqtt.txt"));
    Subscriber subscriber(broker, QStringLiteral("bench/tallycord/packet"),
                          folder + QStringLiteral("/tallycord-mqtt.txt"));
    SettingsModel settings;
    settings.MqttEnabled = true;
    settings.MqttBroker = QStringLiteral("127.0.0.1");
    settings.MqttPort = broker.Port();
    settings.MqttTopic = QStringLiteral("bench/tallycord");
    settings.MqttQoS = 1;
    PaneOrNothing noWindow(nullptr);
    DebugWindowSink sink(noWindow);
    SystemClock clock;
    MqttPublisher publisher(settings, folder + QStringLiteral("/bench.ini"), sink, clock);
    publisher.Start();
    if (!RunUntil([&] { return publisher.IsConnected(); }, [] { return 0; }, 10000, 20)) {
        std::fprintf(stderr, "the publisher did not connect: %s\n",
                     qPrintable(publisher.StateText()));
    }
    PacedRun paced;
    paced.side = runSide(publisher);
    Figures delivered;
    subscriber.Finish(packets, delivered);
    std::printf("  subscriber: %lld of %lld packets, out of order %lld\n",
                static_cast<long long>(packets - delivered.lost), static_cast<long long>(packets),
                static_cast<long long>(delivered.disordered));
    lost += delivered.lost + delivered.disordered;
    paced.cat = pipe.Finish(QStringLiteral("  pipe beside"), packets);
    Print(paced.cat);
    if (paced.cat.lost > 0 || paced.cat.disordered > 0) {
        std::fprintf(stderr, "the reference pipe lost packets\n");
    }
    return paced;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The serial receive path over a pty pair, against cat."));
    parser.addHelpOption();
    const QCommandLineOption packetsOption("packets", "Packets of the full-speed runs (1000000).",
                                           "n", "1000000");
    const QCommandLineOption secondsOption("paced-seconds", "Length of each paced run (10).", "s",
                                           "10");
    const QCommandLineOption noStampOption("no-stamp", "Write packets without the time stamp.");
    const QCommandLineOption onlyOption("only", "Cases to run: full,3M,115k,mqtt (all).", "cases",
                                        "full,3M,115k,mqtt");
    const QCommandLineOption repeatOption("repeat", "Runs of each case; medians count (3).", "n",
                                          "3");
    const QCommandLineOption simOption("device-sim", "The device-sim executable.", "path",
                                       QStringLiteral(TALLYCORD_DEVICE_SIM));
    parser.addOptions(
        {packetsOption, secondsOption, noStampOption, repeatOption, onlyOption, simOption});
    parser.process(app);
    const int64_t packets = parser.value(packetsOption).toLongLong();
    const double pacedSeconds = parser.value(secondsOption).toDouble();
    const bool stamp = !parser.isSet(noStampOption);
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    const QStringList only = parser.value(onlyOption).split(u',');
    const QString simulator = parser.value(simOption);
    // 37-byte packets, ten bits per byte on the line.
    constexpr double kRate3M = 8400;
    constexpr double kRate115k = 334;

    QTemporaryDir dir;
    const QString deviceEnd = dir.filePath(QStringLiteral("device"));
    const QString portEnd = dir.filePath(QStringLiteral("port"));
    const QString referenceDeviceEnd = dir.filePath(QStringLiteral("reference-device"));
    const QString referencePortEnd = dir.filePath(QStringLiteral("reference-port"));
    QProcess socat;
    QProcess referenceSocat;
    if (!StartSocat(socat, deviceEnd, portEnd) ||
        !StartSocat(referenceSocat, referenceDeviceEnd, referencePortEnd)) {
        std::fprintf(stderr, "socat did not start\n");
        return 1;
    }
    auto file = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const DeviceEnds alone{deviceEnd, {}};
    const DeviceEnds withReference{deviceEnd, referenceDeviceEnd};
    auto run = [&](const char* name, const char* output, int64_t count, double rate,
                   DebugPane* pane = nullptr, MqttPublisher* mqtt = nullptr) {
        Figures f =
            RunPort(QString::fromLatin1(name), simulator, rate > 0 ? withReference : alone, portEnd,
                    output ? file(output) : QString(), count, rate, stamp, pane, mqtt);
        Print(f);
        return f;
    };
    auto runFloor = [&](const char* name, const char* output, int64_t count, double rate) {
        Figures f =
            RunFloor(QString::fromLatin1(name), withReference, portEnd, file(output), count, rate);
        Print(f);
        return f;
    };
    auto runCat = [&](const char* name, const char* output, int64_t count) {
        Figures f =
            RunCat(QString::fromLatin1(name), simulator, deviceEnd, portEnd, file(output), count);
        Print(f);
        return f;
    };

    // The full-speed cases run `repeat` times, alternating with their cat run, and the median of
    // each counts: one run that the machine slowed down then moves neither side. A paced case
    // runs with cat reading the reference pair at the same time, and its ratio is the median of
    // the runs' own ratios.
    bool paneOk = true;
    Runs cat, full, debug;
    PacedRuns port3M, debug3M, floor115k, port115k;
    auto runWithPane = [&](const char* name, const char* output, int64_t count, double rate) {
        DebugPane pane;
        Figures f = run(name, output, count, rate, &pane);
        paneOk = CheckPane(pane, count) && paneOk;
        return f;
    };
    auto besideCat = [&](const char* name, int64_t count, const auto& runSide) {
        ReferenceCat reference(referencePortEnd, file("reference.txt"));
        PacedRun paced;
        paced.side = runSide();
        paced.cat = reference.Finish(QStringLiteral("  cat beside"), count);
        Print(paced.cat);
        if (paced.cat.lost > 0 || paced.cat.disordered > 0) {
            std::fprintf(stderr, "%s: the reference cat lost packets\n", name);
        }
        return paced;
    };
    for (int i = 0; i < repeat && only.contains(QStringLiteral("full")); ++i) {
        cat.push_back(runCat("cat full", "cat.txt", packets));
        full.push_back(run("port full", "port.txt", packets, 0));
        debug.push_back(runWithPane("port+debug", "debug.txt", packets, 0));
    }
    const Figures framer = only.contains(QStringLiteral("full"))
                               ? run("port->framer", nullptr, packets, 0)
                               : Figures();

    const auto paced3M = int64_t(kRate3M * pacedSeconds);
    const auto paced115k = int64_t(kRate115k * pacedSeconds);
    for (int i = 0; i < repeat && only.contains(QStringLiteral("3M")); ++i) {
        port3M.push_back(besideCat("port 3M", paced3M,
                                   [&] { return run("port 3M", "port3M.txt", paced3M, kRate3M); }));
        debug3M.push_back(besideCat("port+debug 3M", paced3M, [&] {
            return runWithPane("port+debug 3M", "debug3M.txt", paced3M, kRate3M);
        }));
    }
    PacedRuns mqtt3M;
    int64_t mqttLost = 0;
    if (only.contains(QStringLiteral("mqtt"))) {
        const Broker broker(dir.path());
        mqttLost = broker.IsUp() ? 0 : paced3M;
        for (int i = 0; i < repeat && broker.IsUp(); ++i) {
            mqtt3M.push_back(RunMqtt(broker, referencePortEnd, dir.path(), paced3M, mqttLost,
                                     [&](MqttPublisher& publisher) {
                                         return run("port+mqtt 3M", "mqtt3M.txt", paced3M, kRate3M,
                                                    nullptr, &publisher);
                                     }));
        }
    }
    for (int i = 0; i < repeat && only.contains(QStringLiteral("115k")); ++i) {
        floor115k.push_back(besideCat("floor 115k", paced115k, [&] {
            return runFloor("floor 115k", "floor115k.txt", paced115k, kRate115k);
        }));
        port115k.push_back(besideCat("port 115k", paced115k, [&] {
            return run("port 115k", "port115k.txt", paced115k, kRate115k);
        }));
    }
    socat.terminate();
    referenceSocat.terminate();
    socat.waitForFinished(10000);
    referenceSocat.waitForFinished(10000);

    int64_t lost = framer.lost + framer.disordered;
    double latency = 0;
    double longestGap = 0;
    const auto count = [&](const Figures& f) {
        lost += f.lost + f.disordered;
        latency = std::max(latency, f.latencyMsMax);
        longestGap = std::max(longestGap, f.longestGapMs);
    };
    for (const Runs* runs : {&full, &debug}) {
        std::for_each(runs->begin(), runs->end(), count);
    }
    for (const PacedRuns* runs : {&port3M, &debug3M, &port115k, &mqtt3M}) {
        for (const PacedRun& paced : *runs) {
            count(paced.side);
        }
    }
    std::printf(
        "longest loop gap with the debug window at full speed: %.1f ms; RSS from a tenth of the "
        "packets to the end %.1f -> %.1f MiB (full), %.1f -> %.1f MiB (debug)%s\n",
        longestGap, full.empty() ? 0 : full.back().rssSteadyMiB,
        full.empty() ? 0 : full.back().rssEndMiB, debug.empty() ? 0 : debug.back().rssSteadyMiB,
        debug.empty() ? 0 : debug.back().rssEndMiB, paneOk ? "" : "; DEBUG WINDOW CONTENTS WRONG");
    const auto rate = [](const Figures& f) { return f.PacketsPerSecond(); };
    std::printf(
        "RATIO full/cat=%.3f debug/cat=%.3f cpu3M/cat=%.2f cpu3M_debug/cat=%.2f cpu115k/cat=%.2f "
        "floor115k/cat=%.2f lost=%lld latency_ms_max=%.1f%s\n",
        Ratio(Median(full, rate), Median(cat, rate)), Ratio(Median(debug, rate), Median(cat, rate)),
        MedianCpuRatio(port3M), MedianCpuRatio(debug3M), MedianCpuRatio(port115k),
        MedianCpuRatio(floor115k), static_cast<long long>(lost), latency,
        only.contains(QStringLiteral("mqtt"))
            ? qPrintable(QStringLiteral(" mqtt3M_lost=%1 cpu3M_mqtt/pipe=%2")
                             .arg(mqttLost)
                             .arg(MedianCpuRatio(mqtt3M), 0, 'f', 2))
            : "");
    return lost == 0 && mqttLost == 0 && paneOk ? 0 : 1;
}
