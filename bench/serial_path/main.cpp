// Measures the whole receive path over a real pseudo-terminal pair: device-sim writes numbered
// packets into one end of a socat pair, TComPort reads the other end, the framer cuts packets
// and the packet recorder appends each one, with its time stamp, to a file. The same stream
// read by `cat` into a file is the baseline. Lost packets are found from the sequence numbers
// in the output files.
//
// With --pane the debug window is on as well, as in the main window: formatted mode, cbDebug and
// the stamp on, the lines going through DebugWindowSink into a shown QPlainTextEdit (offscreen)
// with the window's capped insertion. Every run also reports the longest gap between the ticks
// of a 10 ms timer, which tells whether the event loop stayed responsive.
//
// Usage: serial_path [--packets N] [--paced-rate R] [--paced-seconds S] [--no-stamp] [--pane]

#include "app/Clock.h"
#include "app/MainWindowOptionValues.h"
#include "app/SettingsModel.h"
#include "recording/DebugWindowSink.h"
#include "recording/DebugWindowView.h"
#include "recording/PacketRecorder.h"
#include "serial/TComDataPacket.h"
#include "serial/TComPort.h"
#include "ui/DebugWindowText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QByteArray kTemplate = "START{seq},21.5END\\r\\n";

struct Figures {
    QString name;
    int64_t packets = 0;
    int64_t lost = 0;
    int64_t disordered = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double megabytes = 0;
    double rssStartMiB = 0;
    double rssEndMiB = 0;
    double longestGapMs = 0;  // between two ticks of the 10 ms timer

    double PacketsPerSecond() const { return seconds > 0 ? double(packets) / seconds : 0; }
    double CpuPerMB() const { return megabytes > 0 ? cpuSeconds / megabytes : 0; }
    double CorePercent() const { return seconds > 0 ? 100 * cpuSeconds / seconds : 0; }
};

double SelfCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double ProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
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

// Runs the event loop until done() holds or nothing has progressed for stallMs.
template <typename Done, typename Progress>
bool RunUntil(Done done, Progress progress, int stallMs) {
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
    poll.start(5);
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
// "<seq>,21.5", after the stamp when there is one.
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
        const qsizetype tail = line.lastIndexOf(QByteArrayView(",21.5"));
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

// The same check on packet texts as they are delivered, for the run without a file.
class SequenceChecker {
public:
    explicit SequenceChecker(int64_t expected) : m_seen(size_t(expected) + 1, false) {}
    void Add(const QByteArray& packet) {
        const int64_t seq = packet.left(packet.indexOf(',')).toLongLong();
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
        bytes += (to - from + 1) * (digits + 15);  // START , 21.5 END CR LF
    }
    return bytes;
}

// `cat` reading the port end into a file.
Figures RunCat(const QString& name, const QString& simulator, const QString& deviceEnd,
               const QString& portEnd, const QString& output, int64_t packets, double rate) {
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
    QProcess* sim = StartSimulator(simulator, deviceEnd, packets, rate, nullptr);
    RunUntil([&] { return QFileInfo(output).size() >= expectedBytes; },
             [&] { return QFileInfo(output).size(); }, 10000);
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = ProcessCpuSeconds(cat.processId());
    figures.rssEndMiB = ResidentMiB(cat.processId());
    figures.megabytes = double(QFileInfo(output).size()) / 1e6;
    sim->waitForFinished(60000);
    delete sim;
    cat.terminate();
    cat.waitForFinished(10000);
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

// device-sim → pty → TComPort → framer → recorder → file (and the pane, when given); with an
// empty output path the packets stop at the framer and are checked in memory.
Figures RunPort(const QString& name, const QString& simulator, const QString& deviceEnd,
                const QString& portEnd, const QString& output, int64_t packets, double rate,
                bool stamp, DebugPane* pane = nullptr) {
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
    int64_t delivered = 0;
    framer.OnPacket = [&](const QByteArray& str) {
        if (toFile) {
            recorder.RecordPacket(str);
        } else {
            checker.Add(str);
        }
        ++delivered;
    };
    framer.setComPort(&port);
    port.setPort(portEnd);
    port.OnException = [](ComPortError error, const QString& text, int64_t, const QString& os) {
        std::fprintf(stderr, "port error %d: %s (%s)\n", int(error), qPrintable(text),
                     qPrintable(os));
    };
    port.OpenPort();

    figures.rssStartMiB = ResidentMiB(QCoreApplication::applicationPid());
    const double cpuStart = SelfCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QProcess* sim = StartSimulator(simulator, deviceEnd, packets, rate, nullptr);
    const LoopGapMonitor gaps;
    RunUntil([&] { return delivered >= packets; }, [&] { return delivered; }, 10000);
    sink.Flush();  // the pane shows the last turn's lines too
    recorder.File().Flush();
    figures.seconds = double(wall.nsecsElapsed()) / 1e9;
    figures.cpuSeconds = SelfCpuSeconds() - cpuStart;
    figures.longestGapMs = gaps.LongestGapMs();
    figures.rssEndMiB = ResidentMiB(QCoreApplication::applicationPid());
    figures.megabytes = double(StreamBytes(packets)) / 1e6;
    sim->waitForFinished(60000);
    delete sim;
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
        "core  lost %lld  out of order %lld  RSS %.1f -> %.1f MiB  longest loop gap %.1f ms\n",
        qPrintable(f.name), static_cast<long long>(f.packets), f.seconds, f.PacketsPerSecond(),
        f.cpuSeconds, f.CpuPerMB(), f.CorePercent(), static_cast<long long>(f.lost),
        static_cast<long long>(f.disordered), f.rssStartMiB, f.rssEndMiB, f.longestGapMs);
}

// The pane needs a widget application; without it the run stays on a core application, as
// the other figures were always taken.
bool WantsPane(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pane") == 0) {
            return true;
        }
    }
    return false;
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

}  // namespace

int main(int argc, char* argv[]) {
    const bool withPane = WantsPane(argc, argv);
    if (withPane && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::unique_ptr<QCoreApplication> app;
    if (withPane) {
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The serial receive path over a pty pair."));
    parser.addHelpOption();
    const QCommandLineOption packetsOption("packets", "Packets at full speed (1000000).", "n",
                                           "1000000");
    const QCommandLineOption rateOption("paced-rate", "Packets per second of the paced run.", "n",
                                        "8400");
    const QCommandLineOption secondsOption("paced-seconds", "Length of the paced run; 0 skips it.",
                                           "s", "10");
    const QCommandLineOption noStampOption("no-stamp", "Write packets without the time stamp.");
    const QCommandLineOption paneOption(
        "pane", "Also run with the debug window on (offscreen QPlainTextEdit).");
    const QCommandLineOption simOption("device-sim", "The device-sim executable.", "path",
                                       QStringLiteral(TALLYCORD_DEVICE_SIM));
    parser.addOptions(
        {packetsOption, rateOption, secondsOption, noStampOption, paneOption, simOption});
    parser.process(*app);
    const int64_t packets = parser.value(packetsOption).toLongLong();
    const double pacedRate = parser.value(rateOption).toDouble();
    const double pacedSeconds = parser.value(secondsOption).toDouble();
    const bool stamp = !parser.isSet(noStampOption);
    const QString simulator = parser.value(simOption);

    QTemporaryDir dir;
    const QString deviceEnd = dir.filePath(QStringLiteral("device"));
    const QString portEnd = dir.filePath(QStringLiteral("port"));
    QProcess socat;
    if (!StartSocat(socat, deviceEnd, portEnd)) {
        std::fprintf(stderr, "socat did not start\n");
        return 1;
    }

    std::vector<Figures> results;
    Figures pacedCat;
    Figures paneFull;
    Figures panePaced;
    bool paneOk = true;
    results.push_back(RunCat(QStringLiteral("cat full"), simulator, deviceEnd, portEnd,
                             dir.filePath("cat.txt"), packets, 0));
    Print(results.back());
    results.push_back(RunPort(QStringLiteral("port full"), simulator, deviceEnd, portEnd,
                              dir.filePath("port.txt"), packets, 0, stamp));
    Print(results.back());
    if (withPane) {
        DebugPane pane;
        paneFull = RunPort(QStringLiteral("port+pane"), simulator, deviceEnd, portEnd,
                           dir.filePath("pane.txt"), packets, 0, stamp, &pane);
        Print(paneFull);
        paneOk = CheckPane(pane, packets) && paneOk;
    }
    const Figures framerOnly = RunPort(QStringLiteral("port->framer"), simulator, deviceEnd,
                                       portEnd, QString(), packets, 0, stamp);
    Print(framerOnly);
    if (pacedSeconds > 0 && pacedRate > 0) {
        const auto pacedPackets = int64_t(pacedRate * pacedSeconds);
        results.push_back(RunPort(QStringLiteral("port paced"), simulator, deviceEnd, portEnd,
                                  dir.filePath("paced.txt"), pacedPackets, pacedRate, stamp));
        Print(results.back());
        if (withPane) {
            DebugPane pane;
            panePaced =
                RunPort(QStringLiteral("paced+pane"), simulator, deviceEnd, portEnd,
                        dir.filePath("paced-pane.txt"), pacedPackets, pacedRate, stamp, &pane);
            Print(panePaced);
            paneOk = CheckPane(pane, pacedPackets) && paneOk;
        }
        Print(RunPort(QStringLiteral("paced->framer"), simulator, deviceEnd, portEnd, QString(),
                      pacedPackets, pacedRate, stamp));
        pacedCat = RunCat(QStringLiteral("cat paced"), simulator, deviceEnd, portEnd,
                          dir.filePath("cat-paced.txt"), pacedPackets, pacedRate);
        Print(pacedCat);
    }
    socat.terminate();
    socat.waitForFinished(10000);

    const Figures& cat = results[0];
    const Figures& full = results[1];
    const double pacedCore = results.size() > 2 ? results[2].CorePercent() : -1;
    std::printf(
        "SUMMARY packets=%lld stamp=%s port: %.0f packets/s, %.4f CPU s/MB, lost %lld, RSS %.1f->"
        "%.1f MiB, paced %.0f/s: %.1f %% core | port->framer only: %.0f packets/s, %.4f CPU s/MB "
        "| cat: %.0f packets/s, %.4f CPU s/MB, lost %lld, paced %.1f %% core\n",
        static_cast<long long>(packets), stamp ? "on" : "off", full.PacketsPerSecond(),
        full.CpuPerMB(),
        static_cast<long long>(full.lost + (results.size() > 2 ? results[2].lost : 0)),
        full.rssStartMiB, full.rssEndMiB, pacedRate, pacedCore, framerOnly.PacketsPerSecond(),
        framerOnly.CpuPerMB(), cat.PacketsPerSecond(), cat.CpuPerMB(),
        static_cast<long long>(cat.lost), pacedCat.CorePercent());
    if (withPane) {
        std::printf(
            "SUMMARY pane on: %.0f packets/s, %.4f CPU s/MB, lost %lld, longest loop gap %.1f ms, "
            "RSS %.1f->%.1f MiB | paced %.0f/s: %.1f %% core, longest loop gap %.1f ms | pane "
            "contents %s\n",
            paneFull.PacketsPerSecond(), paneFull.CpuPerMB(),
            static_cast<long long>(paneFull.lost + panePaced.lost), paneFull.longestGapMs,
            paneFull.rssStartMiB, paneFull.rssEndMiB, pacedRate, panePaced.CorePercent(),
            panePaced.longestGapMs, paneOk ? "ok" : "WRONG");
    }
    const bool lost = full.lost != 0 || paneFull.lost != 0 || panePaced.lost != 0;
    return !lost && paneOk ? 0 : 1;
}
