// A vanished device is re-opened within two seconds of its return at the same path, through a
// socat pair that is pulled and laid again.
#include "ProcessCpu.h"
#include "SocatPair.h"
#include "serial/DeviceReturnWatch.h"
#include "serial/TComPort.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kWait = 10000;
// One look a second, and the open: the device counts back within two seconds.
constexpr int kBackWithin = 2000;

}  // namespace

class TestDeviceReturnWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_pair = std::make_unique<SocatPair>(m_dir->path(), QStringLiteral("cable"));
        m_port = std::make_unique<TComPort>();
        m_port->setPort(m_pair->DevicePath());
        m_port->OnBeforeOpen = [this] { ++m_opens; };
        m_port->OnRxChar = [this](int32_t count) { m_received += m_port->ReadText(count); };
        m_watch = std::make_unique<DeviceReturnWatch>(*m_port);
        m_watch->OnDeviceBack = [this] { ++m_backs; };
        m_port->OnDeviceGone = [this] { m_watch->Start(); };
        m_opens = 0;
        m_backs = 0;
        m_received.clear();
    }
    void cleanup() {
        m_watch.reset();
        m_port.reset();
        m_pair.reset();
        m_dir.reset();
    }

    // Unplugged while open, then plugged in again: nothing is opened while the path is missing,
    // the waiting costs no CPU to speak of, and data flows again soon after the return.
    void unpluggedAndBack() {
        QVERIFY(m_pair->Start());
        m_port->OpenPort();
        QVERIFY(m_port->HasDevice());
        QVERIFY(!m_watch->IsWaiting());
        m_pair->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(m_watch->IsWaiting(), kWait);
        QVERIFY(!m_port->HasDevice());

        const int opensBefore = m_opens;
        const double cpuBefore = ProcessCpuSeconds();
        QTest::qWait(2500);
        const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
        qInfo("CPU time while the device was gone: %.3f s in 2.5 s", cpuUsed);
        QVERIFY2(cpuUsed < 0.25, qPrintable(QString::number(cpuUsed)));
        QCOMPARE(m_opens, opensBefore);
        QCOMPARE(m_backs, 0);

        QVERIFY(m_pair->Start());
        QTRY_COMPARE_WITH_TIMEOUT(m_backs, 1, kBackWithin);
        QVERIFY(m_port->HasDevice());
        QVERIFY(!m_watch->IsWaiting());
        QVERIFY(m_pair->Write("after"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received, QByteArray("after"), kWait);
    }

    // A device that is not there yet when the port opens (a service started before the USB
    // device is ready) is picked up the same way.
    void missingAtOpen() {
        m_port->OpenPort();
        QVERIFY(m_port->Connected());
        QVERIFY(!m_port->HasDevice());
        m_watch->Start();
        QVERIFY(m_watch->IsWaiting());
        QVERIFY(m_pair->Start());
        QTRY_COMPARE_WITH_TIMEOUT(m_backs, 1, kBackWithin);
        QVERIFY(m_pair->Write("first"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received, QByteArray("first"), kWait);
    }

    // A device that is there but held by another program is tried at every look, and each look
    // says why it did not open; a look at a path that is not there says only that.
    void refusedDeviceIsTriedAgainWithItsReason() {
        QStringList reasons;
        m_watch->OnStillAbsent = [&reasons](const QString& refusal) { reasons << refusal; };
        m_port->OpenPort();
        QCOMPARE(m_port->DeviceRefusal(), QString());
        m_watch->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!reasons.isEmpty(), kWait);
        QCOMPARE(reasons.first(), QString());

        QVERIFY(m_pair->Start());
        const int held = ::open(QFile::encodeName(m_pair->DevicePath()).constData(), O_RDWR);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        const QString refusal =
            QStringLiteral("Resource temporarily unavailable (another program holds the device)");
        QTRY_COMPARE_WITH_TIMEOUT(reasons.count(refusal), 2, kWait);
        QCOMPARE(m_port->DeviceRefusal(), refusal);
        QVERIFY(m_watch->IsWaiting());
        QCOMPARE(m_backs, 0);

        ::close(held);
        QTRY_COMPARE_WITH_TIMEOUT(m_backs, 1, kWait);
        QVERIFY(m_port->HasDevice());
        QCOMPARE(m_port->DeviceRefusal(), QString());
    }

    // Disconnecting ends the wait: a device that returns afterwards is left alone.
    void disconnectEndsTheWait() {
        m_port->OpenPort();
        m_watch->Start();
        m_port->ClosePort();
        QVERIFY(m_pair->Start());
        QTRY_VERIFY_WITH_TIMEOUT(!m_watch->IsWaiting(), kWait);
        QVERIFY(!m_port->Connected());
        QCOMPARE(m_opens, 1);
        QCOMPARE(m_backs, 0);
    }

    // Someone else (the watchdog's re-open) brought the device back first.
    void reopenedElsewhere() {
        m_port->OpenPort();
        m_watch->Start();
        QVERIFY(m_pair->Start());
        m_port->ClosePort();
        m_port->OpenPort();
        QTRY_COMPARE_WITH_TIMEOUT(m_backs, 1, kBackWithin);
        QCOMPARE(m_opens, 2);
    }

    void nothingToWaitFor() {
        m_watch->Start();  // closed
        QVERIFY(!m_watch->IsWaiting());
        QVERIFY(m_pair->Start());
        m_port->OpenPort();
        m_watch->Start();  // the device is there
        QVERIFY(!m_watch->IsWaiting());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SocatPair> m_pair;
    std::unique_ptr<TComPort> m_port;
    std::unique_ptr<DeviceReturnWatch> m_watch;
    int m_opens = 0;
    int m_backs = 0;
    QByteArray m_received;
};

QTEST_GUILESS_MAIN(TestDeviceReturnWatch)
#include "tst_devicereturnwatch.moc"
