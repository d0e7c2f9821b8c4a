// The watchdog end to end: the core with a fake front end, a settings file beside a
// pretend executable, a socat pty pair played by device-sim, and a real SMTP server on the
// loopback interface. Traffic stops, flows again, and the device vanishes and comes back.

#include "ProcessCpu.h"
#include "SmtpTestServer.h"
#include "SocatPair.h"
#include "app/TallycordCore.h"
#include "settings/MainWindowOptionValues.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 30000;           // generous: the machine may be loaded
constexpr uint32_t kIntervalMs = 500;  // the watchdog interval for this run
constexpr int kPauseMs = 20;           // the re-open pause for this run

class SettableClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return msecs; }
    // Moved on as time passes, never stepped.
    int64_t MonotonicMSecs() const override { return msecs; }
    void Set(QDate date, QTime time) { msecs = QDateTime(date, time).toMSecsSinceEpoch(); }
    int64_t msecs = 0;
};

// The main window reduced to what the core reads and shows. Connection states and the port's
// closes go to one log, each state only when it changes.
class FakeMainWindow final : public MainWindowOptionValues,
                             public FrontEnd,
                             public DebugWindowView {
public:
    void ShowConnectionState(ConnectionState state) override {
        static const QString names[] = {"Disconnected", "Opened", "Traffic", "Failed", "Waiting"};
        const QString& name = names[int(state)];
        if (connection.isEmpty() || connection.last() != name) {
            connection << name;
        }
    }
    void ShowPacketCount(int32_t count) override { shownCount = count; }
    void ShowEmailStatus(const QString& text) override { label4 = text; }
    void ShowMessage(const QString& text) override { boxes << text; }
    void ShowError(const QString& message) override { boxes << message; }
    void AppendText(const QString& text, bool) override { memo += text; }
    void ClearText() override { memo.clear(); }

    QString State() const { return connection.isEmpty() ? QString() : connection.last(); }

    QStringList connection;
    int32_t shownCount = -1;
    QString label4;
    QString memo;
    QStringList boxes;
};

// The "Date" header's local offset from UTC at that moment, as a sign and four digits.
QString UtcOffset(const QDateTime& moment) {
    const int minutes = moment.offsetFromUtc() / 60;
    return QStringLiteral("%1%2%3")
        .arg(QChar(minutes < 0 ? u'-' : u'+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

class TestWatchdogEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // These run in order, each going on from where the one before left the program.
    void silenceSendsExactlyOneAlert();
    void aReminderWhileTheLinkStaysDown();
    void trafficSendsTheRecoveryAndReArmsTheAlert();
    void vanishedDeviceIsReopenedWithoutSpinning();
    void alertDuringAFileFailureSaysWhatWasNotSaved();

private:
    bool StartServer();
    QList<QJsonObject> Received() const { return m_server.Received(); }
    QString ExpectedAlert(const QDateTime& moment, const QString& dateLine) const;
    // The subject line and the body of the last message the server received.
    QString LastSubject() const;
    QString LastBody() const;
    void StartDevice(uint64_t firstSeq, uint64_t count);
    bool DeviceFinished() const { return m_device && m_device->state() == QProcess::NotRunning; }
    QList<int64_t> FileSequence() const;
    int64_t LastInFile() const {
        const QList<int64_t> sequence = FileSequence();
        return sequence.isEmpty() ? 0 : sequence.last();
    }
    int FailureNotes() const {
        return int(m_window.memo.count(QStringLiteral("- COM Port Error.")));
    }
    void ExpectNoFurtherAlert(qsizetype alerts);

    QTemporaryDir m_dir;
    QString m_executable;
    SmtpTestServer m_server{m_dir.filePath(QStringLiteral("received.jsonl"))};
    std::unique_ptr<SocatPair> m_pair;
    std::unique_ptr<QProcess> m_device;
    SettableClock m_clock;
    SettingsModel m_settings;
    FakeMainWindow m_window;
    std::unique_ptr<TallycordCore> m_logic;
    int m_pauses = 0;
};

void TestWatchdogEndToEnd::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The run must not reach the user's keyring; with no bus the credential store stays empty.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath("no-bus")));
    QVERIFY2(StartServer(), "the SMTP test server (python3-aiosmtpd) did not start");
    m_pair = std::make_unique<SocatPair>(m_dir.path(), QStringLiteral("cable"));
    QVERIFY2(m_pair->Start(), "socat did not start");

    // Formatted mode with the debug window and stamps, alerts on, retry on. Seconds=0 keeps the
    // watchdog off until traffic has started; the test then gives it a short interval.
    m_executable = m_dir.filePath(QStringLiteral("tallycord"));
    QFile ini(m_dir.filePath(QStringLiteral("tallycord.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[ComPort]\r\n"
                             "Port=%1\r\n"
                             "BaudRate=9600\r\n"
                             "Debug=1\r\n"
                             "Raw=0\r\n"
                             "WriteFile=1\r\n"
                             "Time=1\r\n"
                             "DataFile=%2\r\n"
                             "[Mail]\r\n"
                             "Packets=1\r\n"
                             "Seconds=0\r\n"
                             "Retry=1\r\n"
                             "SendMail=1\r\n"
                             "RemindMinutes=1\r\n"
                             "Server=127.0.0.1\r\n"
                             "EmailPort=%3\r\n"
                             "To=ops@example.com\r\n"
                             "From=tallycord@example.com\r\n")
                  .arg(m_pair->DevicePath(), m_dir.filePath(QStringLiteral("data.txt")),
                       m_settings.MailPort)
                  .toUtf8());
    ini.close();
    QFile data(m_dir.filePath(QStringLiteral("data.txt")));
    QVERIFY(data.open(QIODevice::WriteOnly));  // append mode writes only into an existing file

    m_clock.Set(QDate(2024, 3, 4), QTime(14, 7, 9));
    m_logic = std::make_unique<TallycordCore>(m_settings, m_window, m_window, m_window, m_clock,
                                              m_executable, nullptr,
                                              QLocale(QLocale::English, QLocale::UnitedStates));
    m_logic->ComPort().OnBeforeClose = [this] { m_window.connection << "close"; };
    SmtpClientOptions options;
    options.Limits.Reply = 10s;
    options.Limits.Close = 5s;
    m_logic->Notifier().SetClientOptions(options);
    m_logic->SetPause([this](int milliseconds, std::function<void()> then) {
        QCOMPARE(milliseconds, 1000);
        ++m_pauses;
        QTimer::singleShot(kPauseMs, std::move(then));
    });

    QVERIFY(m_logic->LoadSettings());
    QVERIFY(!m_logic->LoadSettings());  // once per process
    QCOMPARE(m_logic->ComPort().Port(), m_pair->DevicePath());
    QVERIFY(m_window.WriteFile() && !m_window.Raw() && m_window.Debug() && m_window.Time());
    QVERIFY(m_settings.SendMail);
    QCOMPARE(m_logic->Timer1().Interval(), 0u);
    QTRY_VERIFY_WITH_TIMEOUT(!m_logic->Credentials().IsLoading(), kWait);

    m_logic->ToggleConnection();
    QVERIFY(m_logic->ComPort().Connected());
    QCOMPARE(m_window.connection, QStringList{"Opened"});
    QVERIFY(m_logic->Timer1().Enabled());
}

void TestWatchdogEndToEnd::cleanupTestCase() {
    if (m_device) {
        m_device->kill();
        m_device->waitForFinished(10000);
    }
    m_logic.reset();
    m_pair.reset();
    m_server.Stop();
}

void TestWatchdogEndToEnd::silenceSendsExactlyOneAlert() {
    StartDevice(1, 20);
    QTRY_VERIFY_WITH_TIMEOUT(!FileSequence().isEmpty(), kWait);
    QCOMPARE(m_window.State(), QStringLiteral("Traffic"));
    QVERIFY(m_settings.PacketCount > 0);
    QCOMPARE(m_window.shownCount, m_settings.PacketCount);
    // Traffic flows: the watchdog starts as the watchdog window's "Apply Changes" would start it.
    m_logic->Timer1().SetInterval(kIntervalMs);
    QTRY_VERIFY_WITH_TIMEOUT(DeviceFinished(), kWait);
    QCOMPARE(m_device->exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 1, kWait);
    // Every packet was written, in order, before the first failing tick re-opened the port.
    QList<int64_t> expected;
    for (int64_t seq = 1; seq <= 20; ++seq) {
        expected << seq;
    }
    QCOMPARE(FileSequence(), expected);
    QVERIFY(m_window.memo.startsWith(QStringLiteral("04:Mar:24-14:07:09,1,21.5\n")));
    QVERIFY(m_window.memo.contains(QStringLiteral("\n14:07:09- COM Port Error.")));

    const QJsonObject alert = Received().front();
    QCOMPARE(alert["mail_from"].toString(), QStringLiteral("tallycord@example.com"));
    QCOMPARE(alert["rcpt_tos"].toVariant().toStringList(), QStringList{"ops@example.com"});
    QCOMPARE(alert["content"].toString(),
             ExpectedAlert(QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)),
                           QStringLiteral("Mon 04 Mar 2024 - 14:07:09")));
    QTRY_VERIFY_WITH_TIMEOUT(m_settings.EmailSent, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(m_window.label4, QString(), kWait);
    // The failing tick's re-open: shown as disconnected before the close, opened after.
    QCOMPARE(m_window.connection.mid(0, 5),
             (QStringList{"Opened", "Traffic", "Disconnected", "close", "Opened"}));
    QCOMPARE(m_window.State(), QStringLiteral("Opened"));

    ExpectNoFurtherAlert(1);
}

// A minute after the alert (RemindMinutes=1) the next failing tick reminds, once.
void TestWatchdogEndToEnd::aReminderWhileTheLinkStaysDown() {
    m_clock.Set(QDate(2024, 3, 4), QTime(14, 8, 9));
    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 2, kWait);
    QCOMPARE(LastSubject(), QStringLiteral("Tallycord - COM Error. - still failing"));
    QCOMPARE(LastBody(), QStringLiteral("Mon 04 Mar 2024 - 14:08:09\r\n\r\nTallycord error.\r\n\r\n"
                                        "Communication failed on ") +
                             m_pair->DevicePath() + QStringLiteral("\r\n"));
    ExpectNoFurtherAlert(2);
    // The clock jumps days ahead from here while the link is down; reminders would race the
    // first packet of each step.
    m_settings.MailRemindMinutes = 0;
}

void TestWatchdogEndToEnd::trafficSendsTheRecoveryAndReArmsTheAlert() {
    m_clock.Set(QDate(2024, 3, 5), QTime(9, 30, 0));
    StartDevice(21, 20);
    QTRY_VERIFY_WITH_TIMEOUT(LastInFile() > 20, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 3, kWait);
    QCOMPARE(LastSubject(), QStringLiteral("Tallycord - COM Error. - restored"));
    QCOMPARE(LastBody(),
             QStringLiteral("Tue 05 Mar 2024 - 09:30:00\r\n\r\nTallycord recovered.\r\n\r\n"
                            "Packets arrive again on ") +
                 m_pair->DevicePath() +
                 QStringLiteral("\r\n\r\nTrouble noticed: Mon 04 Mar 2024 - 14:07:09\r\n\r\n"
                                "Trouble ended: Tue 05 Mar 2024 - 09:30:00\r\n\r\n"
                                "Duration: 19:22:51\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(DeviceFinished(), kWait);
    QCOMPARE(m_device->exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 4, kWait);
    QCOMPARE(Received().last()["content"].toString(),
             ExpectedAlert(QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0)),
                           QStringLiteral("Tue 05 Mar 2024 - 09:30:00")));
    ExpectNoFurtherAlert(4);
}

void TestWatchdogEndToEnd::vanishedDeviceIsReopenedWithoutSpinning() {
    m_clock.Set(QDate(2024, 3, 6), QTime(23, 59, 58));
    StartDevice(1001, 0);  // without end
    QTRY_VERIFY_WITH_TIMEOUT(LastInFile() > 1000, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!m_settings.EmailSent, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 5, kWait);  // the recovery
    QCOMPARE(LastSubject(), QStringLiteral("Tallycord - COM Error. - restored"));

    m_pair->Stop();  // the cable is pulled: socat ends and both names vanish
    QTRY_VERIFY_WITH_TIMEOUT(DeviceFinished(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 6, kWait);
    QCOMPARE(Received().last()["content"].toString(),
             ExpectedAlert(QDateTime(QDate(2024, 3, 6), QTime(23, 59, 58)),
                           QStringLiteral("Wed 06 Mar 2024 - 23:59:58")));
    QTRY_VERIFY_WITH_TIMEOUT(m_settings.EmailSent, kWait);
    // The port counts as connected and waits for its device, saying so once.
    QCOMPARE(m_window.State(), QStringLiteral("Waiting"));
    QVERIFY(m_logic->ComPort().Connected());
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window.memo.count(QStringLiteral("- Device gone: ") + m_pair->DevicePath()), 1, kWait);

    // While the device is gone the watchdog keeps closing and re-opening; nothing may spin.
    const int pausesBefore = m_pauses;
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(3000);
    const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
    const double seconds = double(wall.elapsed()) / 1000;
    qInfo("CPU time while the device was gone: %.3f s in %.1f s, %d re-opens", cpuUsed, seconds,
          m_pauses - pausesBefore);
    QVERIFY2(m_pauses - pausesBefore >= 2, "the watchdog stopped re-opening");
    QVERIFY2(cpuUsed < 0.1 * seconds,
             qPrintable(QStringLiteral("CPU %1 s in %2 s while gone").arg(cpuUsed).arg(seconds)));
    QCOMPARE(Received().size(), 6);

    // The device comes back under the same name and is re-opened.
    QVERIFY(m_pair->Start());
    StartDevice(2001, 0);
    QTRY_VERIFY_WITH_TIMEOUT(LastInFile() > 2000, kWait);
    QCOMPARE(m_window.State(), QStringLiteral("Traffic"));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window.memo.count(QStringLiteral("- Device back: ") + m_pair->DevicePath()), 1, kWait);
    QCOMPARE(m_window.memo.count(QStringLiteral("- Device gone: ")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_settings.EmailSent, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 7, kWait);  // the recovery
    QCOMPARE(LastSubject(), QStringLiteral("Tallycord - COM Error. - restored"));
    // With packets flowing, the ticks pass and no further alert goes out.
    const int notes = FailureNotes();
    const int pausesFlowing = m_pauses;
    QTest::qWait(int(3 * kIntervalMs));
    QCOMPARE(FailureNotes(), notes);
    QCOMPARE(m_pauses, pausesFlowing);
    QCOMPARE(Received().size(), 7);
    QVERIFY(!m_window.memo.contains(QStringLiteral("Unable to send email")));
    QCOMPARE(m_window.boxes, QStringList{});
}

// The output file is rotated away while packets flow, then the device falls silent: the alert
// tells what was not saved and why, and the debug window said it once.
void TestWatchdogEndToEnd::alertDuringAFileFailureSaysWhatWasNotSaved() {
    m_clock.Set(QDate(2024, 3, 7), QTime(8, 0, 0));
    const QString data = m_window.DataFile();
    QVERIFY(QFile::rename(data, data + QStringLiteral(".1")));
    const QString said = QStringLiteral("Cannot write to the output file ") + data;
    QTRY_VERIFY_WITH_TIMEOUT(m_window.memo.contains(said), kWait);
    QTest::qWait(200);  // more packets are lost
    m_device->kill();
    QVERIFY(m_device->waitForFinished(10000));

    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 8, kWait);
    const QString content = Received().last()["content"].toString();
    const QString alert = ExpectedAlert(QDateTime(QDate(2024, 3, 7), QTime(8, 0, 0)),
                                        QStringLiteral("Thu 07 Mar 2024 - 08:00:00"));
    const QRegularExpression note(
        QStringLiteral("^\\r\\nOutput file ") + QRegularExpression::escape(data) +
        QStringLiteral(": No such file or directory \\(append mode does not create the file\\)\\. "
                       "Packets not saved: (\\d+)\\.\\r\\n$"));
    QVERIFY2(content.startsWith(alert), qPrintable(content));
    const QRegularExpressionMatch match = note.match(content.mid(alert.size()));
    QVERIFY2(match.hasMatch(), qPrintable(content));
    QVERIFY(match.captured(1).toInt() >= 2);
    QCOMPARE(m_window.memo.count(said), 1);
    QVERIFY(!QFile::exists(data));
}

bool TestWatchdogEndToEnd::StartServer() {
    const int port = m_server.Start();
    m_settings.MailPort = QString::number(port);
    return port > 0;
}

// The whole message as the server received it: headers, empty line, the five body lines.
QString TestWatchdogEndToEnd::ExpectedAlert(const QDateTime& moment,
                                            const QString& dateLine) const {
    const QString date =
        QLocale::c().toString(moment, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) +
        UtcOffset(moment);
    return QStringLiteral(
               "From: tallycord@example.com\r\n"
               "Subject: Tallycord - COM Error.\r\n"
               "To: ops@example.com\r\n"
               "Date: ") +
           date +
           QStringLiteral(
               "\r\n"
               "X-Priority: 3\r\n"
               "X-Library: Indy 9.00.10\r\n"
               "\r\n") +
           dateLine + QStringLiteral("\r\n\r\nTallycord error.\r\n\r\nCommunication failed on ") +
           m_pair->DevicePath() + QStringLiteral("\r\n");
}

QString TestWatchdogEndToEnd::LastSubject() const {
    const QString content = Received().last()["content"].toString();
    const qsizetype start = content.indexOf(QStringLiteral("Subject: ")) + 9;
    return content.mid(start, content.indexOf(QStringLiteral("\r\n"), start) - start);
}

QString TestWatchdogEndToEnd::LastBody() const {
    const QString content = Received().last()["content"].toString();
    return content.mid(content.indexOf(QStringLiteral("\r\n\r\n")) + 4);
}

// device-sim writes `count` packets (0: without end) at 40 packets/s into the device end.
void TestWatchdogEndToEnd::StartDevice(uint64_t firstSeq, uint64_t count) {
    if (m_device) {
        m_device->kill();
        m_device->waitForFinished(10000);
    }
    m_device = std::make_unique<QProcess>();
    m_device->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_device->start(QStringLiteral(TALLYCORD_DEVICE_SIM),
                    {m_pair->DeviceEndPath(), "--first-seq", QString::number(firstSeq), "--count",
                     QString::number(count), "--rate", "40", "--quiet"});
    QVERIFY(m_device->waitForStarted(30000));
}

// The sequence numbers of the lines in the output file, in file order.
QList<int64_t> TestWatchdogEndToEnd::FileSequence() const {
    static const QRegularExpression line(
        QStringLiteral("^0[456]:Mar:24-\\d\\d:\\d\\d:\\d\\d,(\\d+),21\\.5$"));
    QList<int64_t> sequence;
    QFile file(m_window.DataFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return sequence;
    }
    for (const QByteArray& text : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text.trimmed()));
        if (match.hasMatch()) {
            sequence << match.captured(1).toLongLong();
        }
    }
    return sequence;
}

// Three more failing ticks go by without another message reaching the server.
void TestWatchdogEndToEnd::ExpectNoFurtherAlert(qsizetype alerts) {
    const int notes = FailureNotes();
    QTRY_VERIFY_WITH_TIMEOUT(FailureNotes() >= notes + 3, kWait);
    QVERIFY(!m_logic->Notifier().IsSending());
    QCOMPARE(Received().size(), alerts);
    QVERIFY(!m_window.memo.contains(QStringLiteral("Unable to send email")));
    QCOMPARE(m_window.boxes, QStringList{});
}

QTEST_GUILESS_MAIN(TestWatchdogEndToEnd)
#include "tst_watchdog_e2e.moc"
