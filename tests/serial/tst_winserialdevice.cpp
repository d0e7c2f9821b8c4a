#include "serial/WinSerialDevice.h"

#include <QtTest>

// The Windows device layer against real communications ports, named by two variables: the peer
// of TALLYCORD_TEST_FED_PORT sends "0123456789\n" over and over without a pause, the peer of
// TALLYCORD_TEST_QUIET_PORT sends nothing (scripts/test-windows makes both from pty pairs). A
// test whose port is not named is skipped.
class TestWinSerialDevice : public QObject {
    Q_OBJECT

    // Opens the port and reads until at least `wanted` bytes came; empty on failure.
    static QByteArray OpenAndRead(WinSerialDevice& device, const QString& port, qsizetype wanted) {
        device.setPortName(port);
        if (!device.open(QIODevice::ReadWrite)) {
            qWarning() << "open failed:" << device.errorString();
            return {};
        }
        QByteArray received;
        QElapsedTimer waited;
        waited.start();
        while (received.size() < wanted && waited.elapsed() < 10000 &&
               device.error() == WinSerialDevice::NoError) {
            QTest::qWait(5);
            received += device.readAll();
        }
        return received;
    }

    // The whole lines of a stretch of the endless feed: every one is "0123456789".
    static bool WholeLinesAreFeed(const QByteArray& bytes) {
        const qsizetype first = bytes.indexOf('\n');
        const qsizetype last = bytes.lastIndexOf('\n');
        if (first < 0 || last == first) {
            return false;
        }
        const QList<QByteArray> lines = bytes.mid(first + 1, last - first - 1).split('\n');
        return std::all_of(lines.begin(), lines.end(),
                           [](const QByteArray& line) { return line == "0123456789"; });
    }

private Q_SLOTS:
    // The first byte of each read and the bytes waiting behind it come in order, none lost
    // and none twice, across many reads; a second open reads on.
    void readsTheStreamInOrder() {
        const QString port = qEnvironmentVariable("TALLYCORD_TEST_FED_PORT");
        if (port.isEmpty()) {
            QSKIP("no port with a feeding peer (TALLYCORD_TEST_FED_PORT)");
        }
        WinSerialDevice device;
        for (int open = 0; open < 2; ++open) {
            const QByteArray received = OpenAndRead(device, port, 64 * 1024);
            QVERIFY2(received.size() >= 64 * 1024, qPrintable(device.errorString()));
            QVERIFY(WholeLinesAreFeed(received));
            device.close();
            QVERIFY(!device.isOpen());
        }
    }

    // Each close cancels the pending read, which signals the read's event. The system's thread
    // pool may report that signal after the notifier was switched off; the report must find
    // the notifier alive (a notifier made per open and deleted at close crashed the program
    // from a pool thread within a few hundred closes).
    void opensAndClosesAQuietLineManyTimes() {
        const QString port = qEnvironmentVariable("TALLYCORD_TEST_QUIET_PORT");
        if (port.isEmpty()) {
            QSKIP("no port with a quiet peer (TALLYCORD_TEST_QUIET_PORT)");
        }
        WinSerialDevice device;
        device.setPortName(port);
        for (int round = 0; round < 2000; ++round) {
            QVERIFY2(
                device.open(QIODevice::ReadWrite),
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(device.errorString())));
            QTest::qWait(2);  // the thread pool watches the pending read meanwhile
            device.close();
        }
        QTest::qWait(200);  // what the last closes left behind runs now
        QCOMPARE(device.error(), WinSerialDevice::NoError);
        QCOMPARE(device.bytesAvailable(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWinSerialDevice)
#include "tst_winserialdevice.moc"
