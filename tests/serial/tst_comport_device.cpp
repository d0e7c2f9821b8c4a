// The port against a real virtual serial cable (socat pseudo-terminal pair).
#include "ProcessCpu.h"
#include "SocatPair.h"
#include "serial/TComDataPacket.h"
#include "serial/TComPort.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Tests TComPort against a pseudo-terminal pair that init starts fresh before every test function
// and data row. Bytes go into the far end through SocatPair, and the tests watch what the port
// hands to its links, its OnRxChar/OnRxBuf handlers and its open/close notices. CountingPort,
// ErrorLog and RecordingLink record that output for later comparison. The device state is checked
// from a second descriptor on the same path, through termios or the kernel's speed record.
// Delivery happens on the event loop after a write returns, so most checks poll with kWait as the
// timeout.
constexpr int kWait = 20000;  // generous: the machine may be loaded and sanitizers slow

// A port that counts how often each part of the configuration reached the device.
class CountingPort : public TComPort {
public:
    // Read with operator[], so looking up a part that was never configured inserts it and yields
    // 0. The empty() check must come before any lookup.
    std::map<DevicePart, int> configured;

protected:
    // Only counts, one increment per call for the given part. The tests treat each call as one
    // pass of that part to the device.
    void DeviceConfigured(DevicePart part) override { ++configured[part]; }
};

// Remembers every error number the port reports.
struct ErrorLog {
    std::vector<ComPortError> errors;
    void Attach(TComPort& port) {
        // Replaces whatever OnException the port had, so a port reports to one log at a time. The
        // lambda captures this, so the log must still exist whenever the port can report.
        port.OnException = [this](ComPortError error, const QString&, int64_t, const QString&) {
            errors.push_back(error);
        };
    }
    // Linear search that ignores order and repeats; tests that care about order or count compare
    // errors directly.
    bool Has(ComPortError error) const {
        return std::find(errors.begin(), errors.end(), error) != errors.end();
    }
};

// A link that keeps every byte handed to it and every connection notice.
struct RecordingLink {
    // The lambdas set below capture this, so a RecordingLink must stay where it was built while it
    // is attached.
    TComLink link;
    QByteArray bytes;
    // Number of OnRxBuf deliveries, not bytes; tests use it to judge how the port chunks its
    // reads.
    int calls = 0;
    std::vector<bool> connection;
    RecordingLink() {
        link.OnRxBuf = [this](const QByteArray& chunk) {
            bytes += chunk;
            ++calls;
        };
        link.OnConn = [this](bool on) { connection.push_back(on); };
    }
};

// Byte i is (i*7 + seed) mod 256. Because 7 and 256 share no factor, any 256 consecutive positions
// hold each byte value once. Example: seed 0 gives 0, 7, 14, … and position 37 gives 259 mod 256 =
// 3. A different seed makes a later write distinguishable from an earlier one.
QByteArray Pattern(int size, int seed = 0) {
    // Every byte value, NUL and the XON/XOFF characters included.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed) % 256);
    }
    return bytes;
}

bool ReadTermios(const QString& path, termios* tio) {
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY stops the pty from becoming
    // the test's controlling terminal. This descriptor is separate from the one the port holds.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::tcgetattr(fd, tio) == 0;
    ::close(fd);
    // False when either the open or tcgetattr fails; tio is then not to be trusted.
    return ok;
}

// The kernel's own record of the line speed, which also holds speeds without a B constant.
struct termios2 {
    // The ioctl writes straight into this struct, so its field order and sizes must match what
    // TCGETS2 fills in.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};

// Returns 0 on any failure, so a comparison against a real speed fails instead of passing by
// accident.
unsigned OutputSpeed(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    // Zero-initialised, so a failed ioctl leaves c_ospeed at 0 as well.
    termios2 tio{};
    const bool ok = ::ioctl(fd, TCGETS2, &tio) == 0;
    ::close(fd);
    return ok ? tio.c_ospeed : 0;
}

}  // namespace

// Each slot runs between init and cleanup, so every test gets its own temporary directory and
// cable.
class ComPortDeviceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void everyByteOnceInOrder_data();
    void everyByteOnceInOrder();
    void busyLineIsDeliveredInFewChunks();
    void rawModeCountsLeftBytesAgain();
    void readTextLimits();
    void noticeOrder();
    void openWhileOpenAndCloseWhileClosed();
    void missingDeviceOpensSilently();
    void busyDeviceIsRefused();
    void hangUpReleasesDeviceAndReconnects();
    void hangUpStartsNewStream();
    void portChangeWhileOpen();
    void settingsReachDeviceOnce();
    void lineSettingsOnDevice_data();
    void lineSettingsOnDevice();
    void unavailableSettingsAreReported_data();
    void unavailableSettingsAreReported();
    void noEventsMeansNoDelivery();
    void portReadsItselfWithoutTrigger();
    void handlerExceptionsDoNotStopDelivery();
    void destroyingClosesFirst();
    void loadWhileConnectedAppliesOnce();

private:
    // Declared before m_pair, so it is destroyed after it; the cable's device names live in this
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SocatPair> m_pair;
};

void ComPortDeviceTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pair = std::make_unique<SocatPair>(m_dir->path(), QStringLiteral("cable"));
    // A failure here fails the current test before its body runs.
    QVERIFY2(m_pair->Start(), "socat did not start");
}

void ComPortDeviceTest::cleanup() {
    // Explicit order: stop the cable first, then remove the directory that holds its device names.
    m_pair.reset();
    m_dir.reset();
}

void ComPortDeviceTest::everyByteOnceInOrder_data() {
    // Chunk sizes range from single bytes to pieces larger than the writer's 2048-byte backlog
    // limit.
    QTest::addColumn<int>("chunk");
    QTest::newRow("1 byte") << 1;
    QTest::newRow("20 bytes") << 20;
    QTest::newRow("333 bytes") << 333;
    QTest::newRow("4000 bytes") << 4000;
}

void ComPortDeviceTest::everyByteOnceInOrder() {
    QFETCH(int, chunk);
    TComPort port;
    port.setPort(m_pair->DevicePath());
    RecordingLink framer;
    port.AttachLink(&framer.link);
    // With a link attached, the port is expected to give the bytes only to the link, so this
    // counter must stay at 0.
    int rxChar = 0;
    port.OnRxChar = [&](int32_t) { ++rxChar; };
    // Each read ends with OnRxDone, after the links have had its bytes.
    qsizetype deliveredAtDone = 0;
    port.OnRxDone = [&] { deliveredAtDone = framer.bytes.size(); };
    // 12000 bytes in chunks of 333 take 37 writes: 36 full chunks cover 11988 bytes and the last
    // carries 12.
    port.OpenPort();

    const QByteArray data = Pattern(12000);
    for (qsizetype sent = 0; sent < data.size(); sent += chunk) {
        QVERIFY(m_pair->Write(data.mid(sent, chunk)));
        // Keep the writer within what the pseudo terminals buffer.
        if (sent - framer.bytes.size() > 2048) {
            QTRY_VERIFY_WITH_TIMEOUT(sent - framer.bytes.size() <= 1024, kWait);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes.size(), data.size(), kWait);
    QCOMPARE(framer.bytes, data);
    // Holds only if the last OnRxDone fired after the link had received the final bytes of that
    // read.
    QCOMPARE(deliveredAtDone, data.size());
    QCOMPARE(rxChar, 0);
    port.DetachLink(&framer.link);
}

// A device that keeps sending small pieces is not read piece by piece: the bytes gather in the
// device between deliveries, and still every byte arrives once and in order.
void ComPortDeviceTest::busyLineIsDeliveredInFewChunks() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    RecordingLink framer;
    port.AttachLink(&framer.link);
    port.OpenPort();

    QByteArray sent;
    // Pieces are 32 to 34 bytes long (START, a one- to three-digit index, then 26 fixed bytes).
    // With 300 of them, the bound below allows at most 75 deliveries, about four pieces per
    // delivery.
    constexpr int kPieces = 300;
    for (int i = 0; i < kPieces; ++i) {
        const QByteArray piece = "START" + QByteArray::number(i) + ",12345678901234567890END\r\n";
        QVERIFY(m_pair->Write(piece));
        sent += piece;
        // Lets the event loop run between writes, so the port has a chance to read each piece
        // separately and must still gather them.
        QTest::qWait(1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes.size(), sent.size(), kWait);
    QCOMPARE(framer.bytes, sent);
    QVERIFY2(
        framer.calls <= kPieces / 4,
        qPrintable(QStringLiteral("%1 deliveries for %2 pieces").arg(framer.calls).arg(kPieces)));
    port.DetachLink(&framer.link);
}

void ComPortDeviceTest::rawModeCountsLeftBytesAgain() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    std::vector<int32_t> counts;
    // Starts at 0, so the handler first leaves every byte waiting; it is raised to 7 later.
    int32_t readCount = 0;  // how many bytes the handler reads
    QByteArray read;
    port.OnRxChar = [&](int32_t count) {
        counts.push_back(count);
        read += port.ReadText(readCount);
    };
    // Returns -1 before the first call, so the polled comparisons keep waiting rather than
    // matching a default value.
    auto last = [&] { return counts.empty() ? -1 : counts.back(); };
    port.OpenPort();

    QVERIFY(m_pair->Write("hello"));
    QTRY_COMPARE_WITH_TIMEOUT(last(), 5, kWait);

    // The handler read nothing: the five come again, together with the new ones.
    QVERIFY(m_pair->Write("world!!"));
    // 5 unread bytes plus 7 new ones give 12; the count reports everything waiting, not just the
    // new bytes.
    QTRY_COMPARE_WITH_TIMEOUT(last(), 12, kWait);
    // Counts never drop while nothing is read, because each report includes the bytes left from
    // earlier.
    QVERIFY(std::is_sorted(counts.begin(), counts.end()));
    QVERIFY(read.isEmpty());
    readCount = 7;
    QVERIFY(m_pair->Write("?"));
    // Adding "?" makes 13 waiting; the handler takes the first 7, "hellowo", which leaves 6.
    QTRY_COMPARE_WITH_TIMEOUT(read, QByteArray("hellowo"), kWait);
    QCOMPARE(counts.back(), 13);
    QCOMPARE(port.WaitingCount(), 6);

    // Attaching a link makes it take everything, the left bytes first.
    RecordingLink framer;
    port.AttachLink(&framer.link);
    const size_t rxCharCalls = counts.size();
    QVERIFY(m_pair->Write("#"));
    // The 6 left bytes "rld!!?" arrive first, followed by the new "#".
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes, QByteArray("rld!!?#"), kWait);
    // With a link attached, OnRxChar is not called at all.
    QCOMPARE(counts.size(), rxCharCalls);
    port.DetachLink(&framer.link);
}

void ComPortDeviceTest::readTextLimits() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    int32_t announced = 0;
    port.OnRxChar = [&](int32_t count) { announced = count; };
    port.OpenPort();
    // The explicit length keeps the embedded NUL; the plain const char* constructor would stop at
    // it and give "ab".
    QVERIFY(m_pair->Write(QByteArray("ab\0cd", 5)));
    QTRY_COMPARE_WITH_TIMEOUT(announced, 5, kWait);
    // Zero and negative counts return nothing and leave all 5 bytes waiting, as the next line
    // checks.
    QCOMPARE(port.ReadText(0), QByteArray());
    QCOMPARE(port.ReadText(-1), QByteArray());
    QCOMPARE(port.WaitingCount(), 5);
    QCOMPARE(port.ReadText(100), QByteArray("ab\0cd", 5));
    QCOMPARE(port.WaitingCount(), 0);
    // Once everything has been read, the next read is simply empty.
    QCOMPARE(port.ReadText(100), QByteArray());
}

void ComPortDeviceTest::noticeOrder() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    QStringList seen;
    TComLink lamp;
    lamp.OnConn = [&](bool on) { seen << QStringLiteral("link conn %1").arg(on); };
    lamp.OnCTSChange = [&](bool on) { seen << QStringLiteral("link cts %1").arg(on); };
    lamp.OnDSRChange = [&](bool on) { seen << QStringLiteral("link dsr %1").arg(on); };
    lamp.OnRLSDChange = [&](bool on) { seen << QStringLiteral("link rlsd %1").arg(on); };
    port.AttachLink(&lamp);
    // Connected() is read inside each notice, so the expected strings also record the state at
    // each point.
    port.OnBeforeOpen = [&] { seen << QStringLiteral("before open %1").arg(port.Connected()); };
    port.OnAfterOpen = [&] { seen << QStringLiteral("after open %1").arg(port.Connected()); };
    port.OnBeforeClose = [&] { seen << QStringLiteral("before close %1").arg(port.Connected()); };
    port.OnAfterClose = [&] { seen << QStringLiteral("after close %1").arg(port.Connected()); };
    port.OnCTSChange = [&](bool on) { seen << QStringLiteral("cts %1").arg(on); };
    port.OnDSRChange = [&](bool on) { seen << QStringLiteral("dsr %1").arg(on); };
    port.OnRLSDChange = [&](bool on) { seen << QStringLiteral("rlsd %1").arg(on); };

    port.OpenPort();
    port.ClosePort();
    // A pseudo terminal has no modem lines: every signal reads off.
    const QStringList expected{"before open 0", "link conn 1",  "after open 1", "link cts 0",
                               "cts 0",         "link dsr 0",   "dsr 0",        "link rlsd 0",
                               "rlsd 0",        "link cts 0",   "link dsr 0",   "link rlsd 0",
                               "cts 0",         "dsr 0",        "rlsd 0",       "before close 1",
                               "link conn 0",   "after close 0"};
    QCOMPARE(seen, expected);
    port.DetachLink(&lamp);
}

void ComPortDeviceTest::openWhileOpenAndCloseWhileClosed() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    int events = 0;
    // The chained assignment gives all four notices the same counter.
    port.OnBeforeOpen = port.OnAfterOpen = port.OnBeforeClose =
        port.OnAfterClose = [&] { ++events; };
    // Closing a closed port and setConnected(false) on it fire nothing.
    port.ClosePort();
    port.setConnected(false);
    QCOMPARE(events, 0);
    // setConnected(true) acts like OpenPort: before-open and after-open fire, giving 2.
    port.setConnected(true);
    QCOMPARE(events, 2);
    port.OpenPort();
    // Opening an open port is ignored in both forms; the count stays at 2.
    port.setConnected(true);
    QCOMPARE(events, 2);
    QVERIFY(port.Connected());
    // setConnected(false) fires the two close notices, giving 4.
    port.setConnected(false);
    QCOMPARE(events, 4);
    QVERIFY(!port.Connected());
}

void ComPortDeviceTest::missingDeviceOpensSilently() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    // A path inside the temporary directory that is never created.
    port.setPort(m_dir->filePath(QStringLiteral("unplugged")));
    RecordingLink lamp;
    port.AttachLink(&lamp.link);
    bool afterOpen = false;
    bool afterClose = false;
    port.OnAfterOpen = [&] { afterOpen = true; };
    port.OnAfterClose = [&] { afterClose = true; };

    port.OpenPort();  // must not throw
    // The port counts as connected and tells its link so, even though the device could not be
    // opened.
    QVERIFY(port.Connected());
    QVERIFY(afterOpen);
    QCOMPARE(lamp.connection, std::vector<bool>{true});
    QCOMPARE(log.errors, std::vector<ComPortError>{ComPortError::OpenFailed});
    QCOMPARE(port.WaitingCount(), 0);
    QCOMPARE(port.LineSignals(), TComSignals{});
    QCOMPARE(port.ReadText(10), QByteArray());
    // The three queries return empty values and add exactly PortNotOpen and ReadFailed, in that
    // order, after the OpenFailed from opening.
    QCOMPARE(log.errors,
             (std::vector<ComPortError>{ComPortError::OpenFailed, ComPortError::PortNotOpen,
                                        ComPortError::ReadFailed}));
    port.ClosePort();
    QVERIFY(!port.Connected());
    QVERIFY(afterClose);
    QCOMPARE(lamp.connection, (std::vector<bool>{true, false}));
    port.DetachLink(&lamp.link);
}

void ComPortDeviceTest::busyDeviceIsRefused() {
    TComPort first;
    first.setPort(m_pair->DevicePath());
    RecordingLink firstLink;
    first.AttachLink(&firstLink.link);
    first.OpenPort();

    // The same name, and the device's own name behind the link: both refused, silently.
    const QString realName = QFileInfo(m_pair->DevicePath()).symLinkTarget();
    QVERIFY(!realName.isEmpty());
    for (const QString& name : {m_pair->DevicePath(), realName}) {
        TComPort second;
        ErrorLog log;
        log.Attach(second);
        second.setPort(name);
        RecordingLink secondLink;
        second.AttachLink(&secondLink.link);
        second.OpenPort();
        // The refused open still counts as connected and notifies the link, and reports only
        // OpenFailed.
        QVERIFY(second.Connected());
        QCOMPARE(secondLink.connection, std::vector<bool>{true});
        QCOMPARE(log.errors, std::vector<ComPortError>{ComPortError::OpenFailed});

        // Every byte reaches the first opener; had the second read any, they would be missing.
        const QByteArray data = Pattern(1000, int(firstLink.bytes.size()));
        const QByteArray before = firstLink.bytes;
        QVERIFY(m_pair->Write(data));
        QTRY_COMPARE_WITH_TIMEOUT(firstLink.bytes, before + data, kWait);
        QVERIFY(secondLink.bytes.isEmpty());
        // A refused port reads nothing, and reading adds no second error, as the log check in the
        // next round shows.
        QCOMPARE(second.ReadText(100), QByteArray());
        second.ClosePort();
        second.DetachLink(&secondLink.link);
    }
    first.DetachLink(&firstLink.link);
}

void ComPortDeviceTest::hangUpReleasesDeviceAndReconnects() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(m_pair->DevicePath());
    RecordingLink framer;
    port.AttachLink(&framer.link);
    port.OpenPort();
    QVERIFY(m_pair->Write("before"));
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes, QByteArray("before"), kWait);

    m_pair->Stop();  // the cable is pulled
    // After the hang-up, the port reports ReadFailed but stays connected until it is closed.
    QTRY_VERIFY_WITH_TIMEOUT(log.Has(ComPortError::ReadFailed), kWait);
    QVERIFY(port.Connected());

    // While the device is gone the program must not spin: let the event loop run for a while
    // and compare the CPU time it took with the time that passed.
    const double cpuBefore = ProcessCpuSeconds();
    QTest::qWait(2000);
    const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
    qInfo("CPU time while the device was gone: %.3f s in 2 s", cpuUsed);
    // Under 0.5 s of CPU in 2 s of waiting means the process used less than a quarter of one core.
    QVERIFY2(cpuUsed < 0.5, qPrintable(QStringLiteral("CPU %1 s while gone").arg(cpuUsed)));
    QVERIFY(port.Connected());
    QCOMPARE(port.ReadText(10), QByteArray());

    // The device comes back under the same name; close and open reconnects.
    QVERIFY(m_pair->Start());
    // Cleared so that only errors from the reopen are checked below.
    log.errors.clear();
    port.ClosePort();
    port.OpenPort();
    QVERIFY(log.errors.empty());
    QVERIFY(m_pair->Write("after"));
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes, QByteArray("beforeafter"), kWait);
    // The close/open pair adds false then true to the single true from the first open.
    QCOMPARE(framer.connection, (std::vector<bool>{true, false, true}));
    port.DetachLink(&framer.link);
}

// A packet cut off by a pulled cable is dropped when the device goes, not glued to the first
// packet after the device is back.
void ComPortDeviceTest::hangUpStartsNewStream() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(m_pair->DevicePath());
    TComDataPacket framer;
    framer.setStartString("START");
    framer.setStopString("END");
    QByteArrayList packets;
    // From the expected value further down, OnPacket receives the text between the start and stop
    // strings, without them.
    framer.OnPacket = [&](const QByteArray& str) { packets << str; };
    framer.setComPort(&port);
    port.OpenPort();
    QVERIFY(m_pair->Write("STARTcut-in-the-mid"));
    // The partial packet sits in the framer's buffer while it waits for END.
    QTRY_COMPARE_WITH_TIMEOUT(framer.Buffer(), QByteArray("STARTcut-in-the-mid"), kWait);

    m_pair->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(log.Has(ComPortError::ReadFailed), kWait);
    // The hang-up empties the framer's buffer and ends the packet it was in.
    QCOMPARE(framer.Buffer(), QByteArray());
    QVERIFY(!framer.InPacket());

    QVERIFY(m_pair->Start());
    port.ClosePort();
    port.OpenPort();
    QVERIFY(m_pair->Write("STARTafter00END"));
    // Only the new packet arrives; the stale "cut-in-the-mid" is not prefixed to it.
    QTRY_COMPARE_WITH_TIMEOUT(packets, QByteArrayList{"after00"}, kWait);
    // Detaches the framer from the port before either is destroyed.
    framer.setComPort(nullptr);
}

void ComPortDeviceTest::portChangeWhileOpen() {
    SocatPair other(m_dir->path(), QStringLiteral("other"));
    QVERIFY(other.Start());
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(m_pair->DevicePath());
    RecordingLink framer;
    port.AttachLink(&framer.link);
    port.OpenPort();

    port.BeginSettingsUpdate();  // the change of device happens at once even so
    port.setPort(other.DevicePath());
    // The change takes effect inside the update bracket: the old device closes and the new one
    // opens, so the link sees true, false, true.
    QCOMPARE(framer.connection, (std::vector<bool>{true, false, true}));
    port.EndSettingsUpdate();
    QVERIFY(port.Connected());
    QVERIFY(log.errors.empty());

    QVERIFY(other.Write("new device"));
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes, QByteArray("new device"), kWait);
    // The old device is free again.
    TComPort old;
    ErrorLog oldLog;
    oldLog.Attach(old);
    old.setPort(m_pair->DevicePath());
    // Opening the old device with no error shows the port released it when it switched.
    old.OpenPort();
    QVERIFY(oldLog.errors.empty());
    port.DetachLink(&framer.link);
}

void ComPortDeviceTest::settingsReachDeviceOnce() {
    CountingPort port;
    port.setPort(m_pair->DevicePath());
    using Part = TComPort::DevicePart;
    // Setting a value on a closed port calls DeviceConfigured for no part.
    port.setBaudRate(TBaudRate::br4800);  // closed: stored only
    QVERIFY(port.configured.empty());

    port.OpenPort();
    // Opening configures each of the three parts exactly once.
    QCOMPARE(port.configured[Part::QueueSizes], 1);
    QCOMPARE(port.configured[Part::LineSettings], 1);
    QCOMPARE(port.configured[Part::Timeouts], 1);
    termios tio{};
    QVERIFY(ReadTermios(m_pair->DevicePath(), &tio));
    QCOMPARE(cfgetospeed(&tio), speed_t(B4800));

    // An unchanged value does not touch the device; a new one does, at once.
    port.setBaudRate(TBaudRate::br4800);
    port.Parity().setBits(TParityBits::prNone);
    port.FlowControl().setXonChar(17);
    // None of the three calls above changes the LineSettings count.
    QCOMPARE(port.configured[Part::LineSettings], 1);
    port.setBaudRate(TBaudRate::br19200);
    QCOMPARE(port.configured[Part::LineSettings], 2);
    QVERIFY(ReadTermios(m_pair->DevicePath(), &tio));
    QCOMPARE(cfgetospeed(&tio), speed_t(B19200));

    // Several changes inside an update (nested) reach the device once, at the end.
    port.BeginSettingsUpdate();
    port.BeginSettingsUpdate();
    port.setBaudRate(TBaudRate::br38400);
    port.setStopBits(TStopBits::sbTwoStopBits);
    port.Parity().setBits(TParityBits::prOdd);
    port.Timeouts().setWriteTotalConstant(500);
    port.Buffer().setInputSize(4096);
    port.EndSettingsUpdate();
    // The inner EndSettingsUpdate applies nothing; the device still runs at 19200.
    QCOMPARE(port.configured[Part::LineSettings], 2);
    QVERIFY(ReadTermios(m_pair->DevicePath(), &tio));
    QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
    port.EndSettingsUpdate();
    // The outer end applies each part once: QueueSizes 1→2, LineSettings 2→3, Timeouts 1→2,
    // although several settings changed.
    QCOMPARE(port.configured[Part::QueueSizes], 2);
    QCOMPARE(port.configured[Part::LineSettings], 3);
    QCOMPARE(port.configured[Part::Timeouts], 2);
    QVERIFY(ReadTermios(m_pair->DevicePath(), &tio));
    QCOMPARE(cfgetospeed(&tio), speed_t(B38400));
    QVERIFY(tio.c_cflag & CSTOPB);
    QVERIFY(tio.c_cflag & PARODD);

    // Ending an update that was never begun does nothing.
    port.EndSettingsUpdate();
    QCOMPARE(port.configured[Part::LineSettings], 3);
    // The flow-control preset applies even when it changes nothing.
    port.FlowControl().setFlowControl(TFlowControl::fcNone);
    // The preset counts as an application even if it changes nothing: 3→4.
    QCOMPARE(port.configured[Part::LineSettings], 4);
    // Whole sub-objects: copied, then applied once.
    TComParity parity;
    parity.setBits(TParityBits::prSpace);
    port.Parity().Assign(parity);
    // Assign copies the whole parity object and applies it once: 4→5.
    QCOMPARE(port.configured[Part::LineSettings], 5);
    QCOMPARE(port.Parity().Bits(), TParityBits::prSpace);
    TComTimeouts timeouts;
    port.Timeouts().Assign(timeouts);
    // Assigning default-constructed timeouts still counts as one application: 2→3.
    QCOMPARE(port.configured[Part::Timeouts], 3);
    // Events are only stored.
    port.setEvents({});
    // Events do not reach the device, so LineSettings stays at 5.
    QCOMPARE(port.configured[Part::LineSettings], 5);
}

void ComPortDeviceTest::lineSettingsOnDevice_data() {
    // Each row's number selects a branch in both switches of lineSettingsOnDevice.
    QTest::addColumn<int>("setting");
    QTest::newRow("custom speed") << 0;
    QTest::newRow("two stop bits") << 1;
    QTest::newRow("odd parity") << 2;
    QTest::newRow("mark parity") << 3;
    QTest::newRow("space parity") << 4;
    QTest::newRow("hardware flow control") << 5;
    QTest::newRow("software flow control") << 6;
}

void ComPortDeviceTest::lineSettingsOnDevice() {
    QFETCH(int, setting);
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(m_pair->DevicePath());
    port.OpenPort();
    switch (setting) {
        case 0:
            port.setCustomBaudRate(12345);
            port.setBaudRate(TBaudRate::brCustom);
            break;
        case 1:
            port.setDataBits(TDataBits::dbFive);  // accepted; a pty keeps eight
            port.setStopBits(TStopBits::sbTwoStopBits);
            break;
        case 2:
            port.Parity().setBits(TParityBits::prOdd);
            break;
        case 3:
            port.Parity().setBits(TParityBits::prMark);
            break;
        case 4:
            port.Parity().setBits(TParityBits::prSpace);
            break;
        case 5:
            port.FlowControl().setFlowControl(TFlowControl::fcHardware);
            break;
        case 6:
            port.FlowControl().setFlowControl(TFlowControl::fcSoftware);
            break;
    }
    // Every row's setting is accepted without an error.
    QCOMPARE(log.errors, std::vector<ComPortError>{});
    // A pseudo terminal always runs eight data bits without a parity bit, but it keeps the
    // speed, the stop bits, the kind of parity and the handshaking flags.
    termios tio{};
    QVERIFY(ReadTermios(m_pair->DevicePath(), &tio));
    // Only PARODD and CMSPAR are masked; PARENB is left out because a pty drops the parity bit.
    // Odd parity is PARODD, mark is PARODD|CMSPAR and space is CMSPAR alone.
    const tcflag_t parity = tio.c_cflag & (PARODD | CMSPAR);
    switch (setting) {
        case 0:
            // 12345 has no B constant, so the speed is read from the kernel's record instead of
            // cfgetospeed.
            QCOMPARE(OutputSpeed(m_pair->DevicePath()), 12345u);
            break;
        case 1:
            QVERIFY(tio.c_cflag & CSTOPB);
            break;
        case 2:
            QCOMPARE(parity, tcflag_t(PARODD));
            break;
        case 3:
            QCOMPARE(parity, tcflag_t(PARODD | CMSPAR));
            break;
        case 4:
            QCOMPARE(parity, tcflag_t(CMSPAR));
            break;
        case 5:
            QVERIFY(tio.c_cflag & CRTSCTS);
            break;
        case 6:
            QVERIFY((tio.c_iflag & IXON) && (tio.c_iflag & IXOFF));
            break;
    }
}

void ComPortDeviceTest::unavailableSettingsAreReported_data() {
    // The error column is stored as an int and cast back to ComPortError in the test.
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("error");
    // Five rows expect SetStateFailed; the timeout row expects SetTimeoutsFailed and the queue row
    // expects SetupCommFailed.
    const int line = int(ComPortError::SetStateFailed);
    QTest::newRow("1.5 stop bits") << 0 << line;
    QTest::newRow("XON/XOFF when receiving only") << 1 << line;
    QTest::newRow("parity checking") << 2 << line;
    QTest::newRow("DTR handshake") << 3 << line;
    QTest::newRow("speed 0") << 4 << line;
    QTest::newRow("waiting reads") << 5 << int(ComPortError::SetTimeoutsFailed);
    QTest::newRow("no input queue") << 6 << int(ComPortError::SetupCommFailed);
}

void ComPortDeviceTest::unavailableSettingsAreReported() {
    QFETCH(int, setting);
    QFETCH(int, error);
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(m_pair->DevicePath());
    port.OpenPort();
    QVERIFY(log.errors.empty());
    switch (setting) {
        case 0:
            port.setStopBits(TStopBits::sbOne5StopBits);
            break;
        case 1:
            port.FlowControl().setXonXoffIn(true);
            break;
        case 2:
            port.Parity().setCheck(true);
            break;
        case 3:
            port.FlowControl().setControlDTR(TDTRFlowControl::dtrHandshake);
            break;
        case 4:
            port.setCustomBaudRate(0);
            port.setBaudRate(TBaudRate::brCustom);
            break;
        case 5:
            port.Timeouts().setReadTotalConstant(100);
            break;
        case 6:
            port.Buffer().setInputSize(0);
            break;
    }
    // Exactly one error, and the port stays connected and keeps receiving afterwards.
    QCOMPARE(log.errors, std::vector<ComPortError>{static_cast<ComPortError>(error)});
    QVERIFY(port.Connected());
    // The port still receives.
    RecordingLink framer;
    port.AttachLink(&framer.link);
    QVERIFY(m_pair->Write("still here"));
    QTRY_COMPARE_WITH_TIMEOUT(framer.bytes, QByteArray("still here"), kWait);
    port.DetachLink(&framer.link);
}

void ComPortDeviceTest::noEventsMeansNoDelivery() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    // Set before opening: with no events, the port collects bytes but delivers them to nobody.
    port.setEvents({});
    RecordingLink framer;
    port.AttachLink(&framer.link);
    int rxChar = 0;
    port.OnRxChar = [&](int32_t) { ++rxChar; };
    port.OpenPort();
    QCOMPARE(framer.connection, std::vector<bool>{true});
    QVERIFY(m_pair->Write("abc"));
    // The bytes reach the port but are delivered to nobody.
    QTRY_COMPARE_WITH_TIMEOUT(port.WaitingCount(), 3, kWait);
    QVERIFY(framer.bytes.isEmpty());
    QCOMPARE(rxChar, 0);
    // ReadText still drains the bytes that were held back.
    QCOMPARE(port.ReadText(10), QByteArray("abc"));
    port.ClosePort();
    QCOMPARE(framer.connection, (std::vector<bool>{true, false}));
    port.DetachLink(&framer.link);
}

void ComPortDeviceTest::portReadsItselfWithoutTrigger() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    // With the trigger off, the port reads on its own and hands the bytes to OnRxBuf instead of
    // announcing them.
    port.setTriggersOnRxChar(false);
    QByteArray viaRxBuf;
    int rxChar = 0;
    port.OnRxBuf = [&](const QByteArray& buffer, int32_t count) {
        // The buffer length always equals the count passed with it.
        QCOMPARE(buffer.size(), count);
        viaRxBuf += buffer;
    };
    port.OnRxChar = [&](int32_t) { ++rxChar; };
    port.OpenPort();
    QVERIFY(m_pair->Write("xyz"));
    QTRY_COMPARE_WITH_TIMEOUT(viaRxBuf, QByteArray("xyz"), kWait);
    QCOMPARE(rxChar, 0);
    // Nothing is left waiting, so OnRxBuf took every byte.
    QCOMPARE(port.WaitingCount(), 0);
}

void ComPortDeviceTest::handlerExceptionsDoNotStopDelivery() {
    TComPort port;
    port.setPort(m_pair->DevicePath());
    std::vector<QString> failures;
    port.OnDeliveryError = [&](std::exception_ptr error) {
        try {
            // Rethrown to read the message; only std::exception is caught here, so anything else
            // propagates out of this handler.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failures.push_back(QString::fromUtf8(e.what()));
        }
    };
    // Two links: the first throws after taking every chunk; the second must still get them.
    QByteArray first;
    TComLink thrower;
    thrower.OnRxBuf = [&](const QByteArray& chunk) {
        first += chunk;
        throw std::runtime_error("packet handler failed");
    };
    RecordingLink second;
    port.AttachLink(&thrower);
    port.AttachLink(&second.link);
    port.OpenPort();

    QVERIFY(m_pair->Write("one"));
    QTRY_COMPARE_WITH_TIMEOUT(second.bytes, QByteArray("one"), kWait);
    QVERIFY(m_pair->Write("two"));
    QTRY_COMPARE_WITH_TIMEOUT(second.bytes, QByteArray("onetwo"), kWait);
    QCOMPARE(first, QByteArray("onetwo"));
    // One failure per delivery: the throwing link fails on every chunk that the second link also
    // receives.
    QCOMPARE(failures.size(), size_t(second.calls));
    QCOMPARE(failures.front(), QStringLiteral("packet handler failed"));
    port.DetachLink(&thrower);
    port.DetachLink(&second.link);

    // Raw mode: a handler that reads two bytes and throws loses nothing and repeats nothing.
    QByteArray read;
    size_t rxChar = 0;
    port.OnRxChar = [&](int32_t) {
        ++rxChar;
        read += port.ReadText(2);
        throw std::runtime_error("debug window full");
    };
    const size_t before = failures.size();
    QVERIFY(m_pair->Write("abcdef"));
    // All six bytes are accounted for, either read by a handler or still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(rxChar > 0 && read.size() + port.WaitingCount() == 6, kWait);
    // Each OnRxChar call threw once and produced exactly one reported failure.
    QCOMPARE(failures.size(), before + rxChar);
    // Reading what remains restores "abcdef" exactly, with no byte lost or repeated.
    QCOMPARE(read + port.ReadText(10), QByteArray("abcdef"));
}

void ComPortDeviceTest::destroyingClosesFirst() {
    auto port = std::make_unique<TComPort>();
    port->setPort(m_pair->DevicePath());
    QStringList seen;
    TComLink lamp;
    lamp.OnConn = [&](bool on) { seen << QStringLiteral("conn %1").arg(on); };
    port->AttachLink(&lamp);
    port->OpenPort();
    // Connected with the port itself as context object.
    QObject::connect(port.get(), &TComPort::aboutToBeDestroyed, port.get(),
                     [&] { seen << QStringLiteral("destroyed"); });
    port.reset();
    // Destruction closes first, so the link hears connected false before aboutToBeDestroyed fires.
    QCOMPARE(seen, QStringList({"conn 1", "conn 0", "destroyed"}));

    // The device is free again.
    TComPort next;
    ErrorLog log;
    log.Attach(next);
    next.setPort(m_pair->DevicePath());
    next.OpenPort();
    QVERIFY(log.errors.empty());
}

void ComPortDeviceTest::loadWhileConnectedAppliesOnce() {
    SocatPair other(m_dir->path(), QStringLiteral("other"));
    QVERIFY(other.Start());
    CountingPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(m_pair->DevicePath());
    RecordingLink lamp;
    port.AttachLink(&lamp.link);
    port.OpenPort();
    // Opening applied line settings once, before the file is loaded.
    QCOMPARE(port.configured[TComPort::DevicePart::LineSettings], 1);

    const QString ini = m_dir->filePath(QStringLiteral("Tallycord.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // encodeName gives the path in the local 8-bit encoding the file needs. The keys switch to the
    // other device, 19200, two stop bits and odd parity.
    file.write("[ComPort]\r\nPort=" + QFile::encodeName(other.DevicePath()) +
               "\r\nBaudRate=19200\r\nStopBits=2\r\nParity=Odd\r\n");
    file.close();

    port.LoadPortSettings(ini);
    QVERIFY(log.errors.empty());
    // The new device was opened at once, and configured once, after every key was read.
    QCOMPARE(lamp.connection, (std::vector<bool>{true, false, true}));
    QCOMPARE(port.configured[TComPort::DevicePart::LineSettings], 2);
    termios tio{};
    QVERIFY(ReadTermios(other.DevicePath(), &tio));
    QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
    QVERIFY(tio.c_cflag & CSTOPB);
    QVERIFY(other.Write("from the new device"));
    QTRY_COMPARE_WITH_TIMEOUT(lamp.bytes, QByteArray("from the new device"), kWait);
    port.DetachLink(&lamp.link);
}

// Runs the tests on a QCoreApplication, whose event loop the QTRY waits and qWait calls rely on.
QTEST_GUILESS_MAIN(ComPortDeviceTest)
#include "tst_comport_device.moc"
