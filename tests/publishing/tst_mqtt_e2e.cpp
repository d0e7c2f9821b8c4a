// The built program without a display publishing to a real broker: a socat pair played by
// device-sim, a mosquitto broker and a subscriber through the client library.
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "ProgramRun.h"
#include "SocatPair.h"
#include "TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

// Milliseconds, and the single limit for every wait in the file: the QTRY comparisons, process
// start and finish, the log wait and each simulator run.
constexpr int kWait = 30000;  // generous: the machine may be loaded
const QString kUser = QStringLiteral("scale-line");
// Prepare registers this password with kUser; refusedLoginLeavesTheFileAlone writes one that
// differs from it and then checks that it never shows in the log.
const QByteArray kPassword = "c0rrect-h0rse";

}  // namespace

// One broker serves the whole case, while each test function gets its own socat pair, output file,
// topic and subscriber, all numbered by m_run, so one run never reads another's messages.
class TestMqttE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; if a QVERIFY here fails, Qt Test runs none of the test
    // functions.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_broker = std::make_unique<MosquittoBroker>(m_dir.path());
        QVERIFY(m_broker->Prepare(kUser, QString::fromUtf8(kPassword)));
        QVERIFY(m_broker->Start());
    }
    void init() {
        // m_run is raised first, so the first run is 1: pair scale1, file out1.txt, topic
        // site/scale1, client id board-1.
        m_pair = std::make_unique<SocatPair>(m_dir.path(), QStringLiteral("scale%1").arg(++m_run));
        QVERIFY(m_pair->Start());
        m_out = m_dir.filePath(QStringLiteral("out%1.txt").arg(m_run));
        QVERIFY(WriteFile(m_out, QByteArray()));  // append mode wants the file there
        m_topic = QStringLiteral("site/scale%1").arg(m_run);
        // m_log is the buffer WaitForLog hands to WaitForProgramLog; clearing it keeps the
        // previous process's text from matching in this run.
        m_log.clear();
        // The subscriber is up before the program starts, so it sees the first status and state
        // messages; "/#" takes status, state and packet alike.
        m_subscriber = std::make_unique<MqttSubscriber>(m_broker->OpenPort(), m_topic + "/#",
                                                        QStringLiteral("board-%1").arg(m_run));
        QVERIFY(m_subscriber->Start());
    }
    // A test that fails early leaves the program running; it is killed here so the next run starts
    // its own. The broker stays for the whole case.
    void cleanup() {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(kWait);
        }
        m_subscriber.reset();
        m_pair.reset();
    }

    // online while running; the state follows packets, a silence and their return; offline at a
    // clean stop, and by the broker's last will when the process is killed.
    void statusAndStateThroughARun_data() {
        QTest::addColumn<int>("stopSignal");
        QTest::addColumn<QStringList>("states");
        // Expected state sequence while running: silent before packets, receiving during each
        // burst, silent after it.
        const QStringList run = {"silent", "receiving", "silent", "receiving"};
        // Only a clean stop lets the program publish a last "disconnected" state; under SIGKILL
        // the list ends with the last "receiving".
        QTest::newRow("SIGTERM") << int(SIGTERM) << run + QStringList{"disconnected"};
        QTest::newRow("SIGKILL") << int(SIGKILL) << run;
    }
    void statusAndStateThroughARun() {
        QFETCH(int, stopSignal);
        QFETCH(QStringList, states);
        // The open port, with no username, so only the [MQTT] keys written by StartProgram apply.
        StartProgram("Port=" + QByteArray::number(m_broker->OpenPort()) + "\r\n");
        QVERIFY(
            WaitForLog("MQTT connected to 127.0.0.1:" + QByteArray::number(m_broker->OpenPort())));
        // Exactly one "online" before any packet, compared as the whole list so a second one would
        // fail.
        QTRY_COMPARE_WITH_TIMEOUT(m_subscriber->Payloads(Topic("status")),
                                  QList<QByteArray>{"online"}, kWait);

        // Silent from the first tick, until packets come; silent again when they stop.
        QTRY_COMPARE_WITH_TIMEOUT(States(), states.mid(0, 1), kWait);
        // First burst of five; the state list is checked only after all five arrive, so the
        // silence that follows gives the third entry.
        QVERIFY(RunDeviceSim({"--count", "5", "--rate", "50"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_subscriber->Payloads(Topic("packet")).size(), 5, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(States(), states.mid(0, 3), kWait);
        // A second burst of three brings the packet topic to 8 and the states back to receiving.
        QVERIFY(RunDeviceSim({"--count", "3", "--first-seq", "6", "--rate", "50"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_subscriber->Payloads(Topic("packet")).size(), 8, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(States(), states.mid(0, 4), kWait);

        // Rebuilds the data file's expected content from the published packets in seq order, so
        // the file and MQTT must carry the same packets in the same order.
        QByteArray lines;
        for (int seq = 1; seq <= 8; ++seq) {
            const QJsonObject packet =
                QJsonDocument::fromJson(m_subscriber->Payloads(Topic("packet"))[seq - 1]).object();
            // seq counts from 1 across both bursts with no gap: the second burst continues at 6.
            QCOMPARE(packet.value("seq").toInteger(), seq);
            // The port in each message is the end the program opened (Port= in the settings), not
            // DeviceEndPath, where device-sim writes.
            QCOMPARE(packet.value("port").toString(), m_pair->DevicePath());
            lines += packet.value("packet").toString().toUtf8() + "\r\n";
        }
        QCOMPARE(ReadFile(m_out), lines);

        ::kill(pid_t(m_program.processId()), stopSignal);
        QVERIFY(m_program.waitForFinished(kWait));
        // Both rows expect "offline": after SIGTERM from the program, after SIGKILL from the
        // broker's last will.
        QTRY_COMPARE_WITH_TIMEOUT(m_subscriber->Payloads(Topic("status")),
                                  (QList<QByteArray>{"online", "offline"}), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(States(), states, kWait);
    }

    // A broker that refuses the login is said once, with its reason and without the password,
    // however often it is tried; the file gets every packet as before.
    void refusedLoginLeavesTheFileAlone() {
        const QString passwordFile = m_dir.filePath(QStringLiteral("mqtt%1.pass").arg(m_run));
        // A wrong password: kPassword with a prefix, ending in a newline as a password file may.
        QVERIFY(WriteFile(passwordFile, "not-" + kPassword + "\n"));
        // Owner-read only, since a password file others may read is not used and would give a
        // different message than a refusal.
        QVERIFY(QFile::setPermissions(passwordFile, QFileDevice::ReadOwner));
        // Counted from the current total, because the broker's log already holds connections from
        // earlier tests.
        const QByteArray attempt = "New connection from 127.0.0.1";
        const int before = m_broker->LogCount(attempt);
        StartProgram("Port=" + QByteArray::number(m_broker->LoginPort()) + "\r\nUsername=" +
                     kUser.toUtf8() + "\r\nPasswordFile=" + passwordFile.toUtf8() + "\r\n");
        // The program's own log line before device-sim writes.
        QVERIFY(WaitForLog("Connected to "));
        QVERIFY(RunDeviceSim({"--count", "20", "--rate", "50"}));
        QByteArray expected;
        // Twenty lines, 1,21.5 to 20,21.5, each ending in CRLF: the refused MQTT link must cost
        // the file nothing.
        for (int seq = 1; seq <= 20; ++seq) {
            expected += QByteArray::number(seq) + ",21.5\r\n";
        }
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(m_out), expected, kWait);
        // At least three new connection attempts, so the single refusal below is checked across
        // retries.
        QTRY_VERIFY_WITH_TIMEOUT(m_broker->LogCount(attempt) >= before + 3, kWait);

        ::kill(pid_t(m_program.processId()), SIGTERM);
        QVERIFY(m_program.waitForFinished(kWait));
        // Adds what remains on standard error after exit, so the count below covers the whole run.
        m_log += m_program.readAllStandardError();
        int refusals = 0;
        // Counts lines, so a line saying it twice counts once.
        for (const QByteArray& line : m_log.split('\n')) {
            refusals += line.contains("MQTT refused: ") ? 1 : 0;
        }
        QCOMPARE(refusals, 1);
        QVERIFY2(m_log.contains("not authorised"), m_log.constData());
        // kPassword is part of the wrong password written to the file, so this check catches that
        // too.
        QVERIFY2(!m_log.contains(kPassword), m_log.constData());
        // Nothing reached the packet topic while the login was refused.
        QVERIFY(m_subscriber->Payloads(Topic("packet")).isEmpty());
    }

private:
    // Settings with CRLF lines; mqttKeys lands in [MQTT] because that section is written last.
    void StartProgram(const QByteArray& mqttKeys) {
        const QString settingsFile = m_dir.filePath(QStringLiteral("scale%1.ini").arg(m_run));
        QVERIFY(WriteFile(settingsFile,
                          "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                              "\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDataFile=" + m_out.toUtf8() +
                              "\r\n[Mail]\r\nPackets=1\r\nSeconds=2\r\nRetry=0\r\n"
                              "[MQTT]\r\nEnabled=1\r\nBroker=127.0.0.1\r\nTopic=" +
                              m_topic.toUtf8() + "\r\n" + mqttKeys));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program must not take these from whatever environment runs the tests;
        // CREDENTIALS_DIRECTORY could, for one, supply a password where none is configured.
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "JOURNAL_STREAM", "CREDENTIALS_DIRECTORY"}) {
            env.remove(QString::fromLatin1(name));
        }
        m_program.setProcessEnvironment(env);
        // The executable's path comes from a compile definition.
        m_program.start(QStringLiteral(TALLYCORD_EXECUTABLE),
                        {"--headless", "--settings", settingsFile});
        QVERIFY(m_program.waitForStarted(kWait));
    }
    bool WaitForLog(const QByteArray& text) {
        return WaitForProgramLog(m_program, m_log, text, kWait);
    }
    bool RunDeviceSim(const QStringList& arguments) {
        return RunDeviceSimulator(QStringLiteral(DEVICE_SIM_EXECUTABLE), m_pair->DeviceEndPath(),
                                  arguments, kWait);
    }
    QString Topic(const char* leaf) const { return m_topic + u'/' + leaf; }
    // The "state" field of each state message in arrival order; a payload that is not JSON gives
    // an empty string.
    QStringList States() const {
        QStringList states;
        for (const QByteArray& json : m_subscriber->Payloads(Topic("state"))) {
            states << QJsonDocument::fromJson(json).object().value("state").toString();
        }
        return states;
    }

    // Holds the broker's files, the pairs, each run's ini and output file; all are removed when
    // the fixture is destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<MosquittoBroker> m_broker;
    std::unique_ptr<SocatPair> m_pair;
    std::unique_ptr<MqttSubscriber> m_subscriber;
    int m_run = 0;
    QString m_out;
    QString m_topic;
    QByteArray m_log;
    // Reused for every run; cleanup makes sure it is not running before the next init.
    QProcess m_program;
};

QTEST_GUILESS_MAIN(TestMqttE2e)
#include "tst_mqtt_e2e.moc"
