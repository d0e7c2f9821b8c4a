// Tallycord without a display, as a service runs it: the built executable with no display
// variables, a settings file given with --settings, a socat pair played by device-sim and a
// real SMTP server.
#include "AsNobody.h"
#include "HttpTestPeer.h"
#include "ProgramRun.h"
#include "SmtpTestServer.h"
#include "SocatPair.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr int kWait = 30000;  // generous: the machine may be loaded
const QByteArray kPassword = "s3cret-Pa55";

// CPU seconds the process has used so far.
double CpuSeconds(qint64 pid) {
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name, which is in brackets and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// A pseudo terminal whose device end the test holds; the program opens its other end by a link
// in a scratch folder. Its owner, group and mode are the test's to set.
class HeldPty {
public:
    HeldPty() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            return;
        }
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~HeldPty() {
        ReleaseSlave();
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    HeldPty(const HeldPty&) = delete;
    HeldPty& operator=(const HeldPty&) = delete;

    const QString& SlavePath() const { return m_slavePath; }
    bool SetOwner(uid_t user, gid_t group, mode_t mode) {
        const QByteArray path = QFile::encodeName(m_slavePath);
        return ::chown(path.constData(), user, group) == 0 && ::chmod(path.constData(), mode) == 0;
    }
    // Opens the terminal end here and makes it exclusive: every later opener without the
    // privilege to override it is refused with EBUSY.
    bool HoldExclusively() {
        m_slave = ::open(QFile::encodeName(m_slavePath).constData(), O_RDWR | O_NOCTTY);
        return m_slave >= 0 && ::ioctl(m_slave, TIOCEXCL) == 0;
    }
    void ReleaseSlave() {
        if (m_slave >= 0) {
            ::ioctl(m_slave, TIOCNXCL);
            ::close(m_slave);
            m_slave = -1;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

}  // namespace

class TestHeadlessE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_pair = std::make_unique<SocatPair>(m_dir->path(), QStringLiteral("scale"));
        QVERIFY(m_pair->Start());
        m_out = m_dir->filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteFile(m_out, QByteArray()));
        m_settingsFile = m_dir->filePath(QStringLiteral("conf/scale1.ini"));
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("conf"))));
        m_log.clear();
    }
    void cleanup() {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        m_pair.reset();
        m_dir.reset();
    }

    // Packets go to the file, a silent line brings one alert through the real server with the
    // password from a file only its owner reads; a file others may read is refused and nothing
    // is sent. SIGTERM and SIGINT end the run with status 0 and the settings file untouched.
    void recordsWatchesAndAlerts_data() {
        QTest::addColumn<int>("passwordMode");
        QTest::addColumn<int>("stopSignal");
        QTest::newRow("owner only, SIGTERM") << 0600 << SIGTERM;
        QTest::newRow("readable by others, SIGINT") << 0644 << SIGINT;
    }
    void recordsWatchesAndAlerts() {
        QFETCH(int, passwordMode);
        QFETCH(int, stopSignal);
        const bool passwordUsable = passwordMode == 0600;

        SmtpTestServer server(m_dir->filePath(QStringLiteral("mail.jsonl")));
        const int smtpPort = server.Start({"--user", "alerts", "--password", kPassword});
        QVERIFY(smtpPort > 0);
        const QString passwordFile = m_dir->filePath(QStringLiteral("conf/smtp.password"));
        QVERIFY(WriteFile(passwordFile, kPassword + "\n"));
        QCOMPARE(::chmod(QFile::encodeName(passwordFile).constData(), mode_t(passwordMode)), 0);
        // Connect automatically stays off: the service connects all the same.
        const QByteArray settings =
            "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
            "\r\nAuto=0\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDataFile=" + m_out.toUtf8() +
            "\r\n[Mail]\r\nPackets=1\r\nSeconds=2\r\nRetry=1\r\nSendMail=1\r\n"
            "Server=127.0.0.1\r\nEmailPort=" +
            QByteArray::number(smtpPort) +
            "\r\nLogin=1\r\nUsername=alerts\r\nPasswordFile=smtp.password\r\n"
            "To=ops@example.com\r\nFrom=tallycord@example.com\r\n";
        QVERIFY(WriteFile(m_settingsFile, settings));

        QVERIFY(Start({"--headless", "--settings", m_settingsFile}));
        QVERIFY(WaitForLog("Connected to " + m_pair->DevicePath().toUtf8()));
        QVERIFY2(m_log.contains("Started with settings " + m_settingsFile.toUtf8()),
                 m_log.constData());
        // The refusal is known at start, before any outage.
        const QByteArray refusal =
            "Alert emails cannot be sent until this is mended: The password "
            "file " +
            passwordFile.toUtf8() + " is readable by group or others, so it is not used";
        QVERIFY2(m_log.contains(refusal) != passwordUsable, m_log.constData());
        QVERIFY(RunDeviceSim({"--count", "20", "--rate", "50"}));
        QByteArray expected;
        for (int seq = 1; seq <= 20; ++seq) {
            expected += QByteArray::number(seq) + ",21.5\r\n";
        }
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(m_out), expected, kWait);

        // Then silence: the watchdog fails and re-opens the port.
        QVERIFY(WaitForLog("Watchdog failure: 0 packets since the last good check"));
        QVERIFY(WaitForLog("re-opened"));
        if (passwordUsable) {
            QTRY_COMPARE_WITH_TIMEOUT(server.Received().size(), 1, kWait);
            const QJsonObject mail = server.Received().constFirst();
            QCOMPARE(mail["login"].toString(), QStringLiteral("alerts"));
            QVERIFY(mail["content"].toString().contains("Communication failed on " +
                                                        m_pair->DevicePath()));
            QVERIFY(WaitForLog("Email sent to ops@example.com."));
        } else {
            QVERIFY(WaitForLog("Email not sent: The password file " + passwordFile.toUtf8() +
                               " is readable by group or others, so it is not used"));
            QCOMPARE(server.Received().size(), 0);
        }

        QVERIFY(Stop(stopSignal));
        QVERIFY2(!m_log.contains(kPassword), m_log.constData());
        QCOMPARE(ReadFile(m_settingsFile), settings);
        // One event a line, each in the form the journal reads outside systemd: a date first.
        for (const QByteArray& line : m_log.trimmed().split('\n')) {
            QVERIFY2(QDateTime::fromString(QString::fromUtf8(line.left(19)),
                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         .isValid(),
                     line.constData());
        }
    }

    // With the mail off, a silent line sends the webhook's alert through a real HTTP receiver:
    // a 500 is logged and the next failing tick tries again. The log names the receiver by its
    // scheme and host only, and never shows the token.
    void webhookAlertsAreLoggedWithoutTheirSecrets() {
        HttpTestPeer receiver;
        QVERIFY(receiver.Listen());
        HttpTestPeer::Response refused;
        refused.Status = 500;
        refused.Body = "receiver says no";
        receiver.SetResponses({refused, HttpTestPeer::Response{}});
        const QByteArray secretPath = "/api/webhook/s3cr3t-hook-id";
        const QByteArray token = "tok-5ecr3t";
        const QByteArray target = "http://127.0.0.1:" + QByteArray::number(receiver.Port());
        QVERIFY(WriteFile(m_settingsFile,
                          "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                              "\r\nRaw=0\r\nWriteFile=0\r\n[Mail]\r\nPackets=1\r\nSeconds=2\r\n"
                              "Retry=0\r\nSendMail=0\r\n[Webhook]\r\nEnabled=1\r\nURL=" +
                              target + secretPath + "\r\nToken=" + token + "\r\n"));
        QVERIFY(Start({"--headless", "--settings", m_settingsFile}));
        QVERIFY(WaitForLog("; webhook to " + target + "."));
        QVERIFY(WaitForLog("Webhook not sent: alert: " + target + ": HTTP 500: receiver says no"));
        QVERIFY(WaitForLog("Webhook sent: alert to " + target + "."));
        QVERIFY(Stop(SIGTERM));
        QCOMPARE(receiver.Received().size(), 2);
        QCOMPARE(receiver.Received().constLast().Target, secretPath);
        QCOMPARE(receiver.Received().constLast().Headers.value("authorization"), "Bearer " + token);
        const QByteArray output = m_log + m_program.readAllStandardOutput();
        QVERIFY2(!output.contains("s3cr3t"), output.constData());
        QVERIFY2(!output.contains(token), output.constData());
        QVERIFY2(!output.contains("/api"), output.constData());
    }

    // The device is pulled and plugged in again at the same path: with the watchdog at an hour,
    // the service finds it again within two seconds, spending next to no CPU while it is gone.
    void followsTheDeviceBack() {
        QVERIFY(WriteFile(m_settingsFile, "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                              "\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDataFile=" +
                                              m_out.toUtf8() + "\r\n[Mail]\r\nSeconds=3600\r\n"));
        QVERIFY(Start({"--headless", "--settings", m_settingsFile}));
        QVERIFY(WaitForLog("Connected to "));
        QVERIFY(RunDeviceSim({"--count", "3", "--rate", "50"}));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(m_out).count('\n'), 3, kWait);

        m_pair->Stop();
        QVERIFY(WaitForLog("Device gone: " + m_pair->DevicePath().toUtf8()));
        const double cpuBefore = CpuSeconds(m_program.processId());
        QTest::qWait(3000);
        const double cpuWhileGone = CpuSeconds(m_program.processId()) - cpuBefore;
        qInfo("CPU time while the device was gone: %.2f s in 3 s", cpuWhileGone);
        QVERIFY2(cpuWhileGone < 0.3, qPrintable(QString::number(cpuWhileGone)));

        QVERIFY(m_pair->Start());
        QElapsedTimer sinceBack;
        sinceBack.start();
        QVERIFY(WaitForLog("Device back: " + m_pair->DevicePath().toUtf8()));
        qInfo("Device back after %lld ms", sinceBack.elapsed());
        QVERIFY(sinceBack.elapsed() <= 2000);
        QVERIFY(RunDeviceSim({"--count", "2", "--first-seq", "4", "--rate", "50"}));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(m_out).count('\n'), 5, kWait);
        QVERIFY(Stop(SIGTERM));
    }

    // A file named by the date is made by the first packet; a file that cannot be written is
    // reported when the trouble begins and when it ends.
    void outputFileNamedByDateAndItsTrouble() {
        const QString daily = m_dir->filePath(QStringLiteral("scale-{yyyy}.txt"));
        QVERIFY(WriteFile(m_settingsFile, "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                              "\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDataFile=" +
                                              daily.toUtf8() + "\r\n"));
        QVERIFY(Start({"--headless", "--settings", m_settingsFile}));
        QVERIFY(WaitForLog("Connected to "));
        QVERIFY(RunDeviceSim({"--count", "2", "--rate", "50"}));
        const QString thisYear =
            m_dir->filePath(QStringLiteral("scale-%1.txt").arg(QDate::currentDate().year()));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(thisYear), QByteArray("1,21.5\r\n2,21.5\r\n"), kWait);

        QVERIFY(QFile::remove(thisYear));
        QVERIFY(QDir().mkdir(thisYear));  // a folder where the file should be
        // Both in one write, so that both are lost together before the folder goes.
        QVERIFY(RunDeviceSim({"--count", "2", "--first-seq", "3", "--full-speed"}));
        QVERIFY(WaitForLog("Cannot write to the output file " + thisYear.toUtf8()));
        QVERIFY(QDir().rmdir(thisYear));
        QVERIFY(RunDeviceSim({"--count", "1", "--first-seq", "5", "--rate", "50"}));
        QVERIFY(WaitForLog("The output file " + thisYear.toUtf8() +
                           " is written again. Packets not saved: 2."));
        QCOMPARE(ReadFile(thisYear), QByteArray("5,21.5\r\n"));
        QVERIFY2(m_log.count("Cannot write to the output file") == 1, m_log.constData());
        QVERIFY(Stop(SIGTERM));
    }

    // The credential systemd hands over: a root-owned 0400 file that the service's user reads
    // through an entry of its own in the file's access list. --test-email, run as that user
    // with the credential, logs in with it; what a send would refuse, it says.
    void testEmailAsTheServiceUser_data() {
        QTest::addColumn<QString>("acl");
        QTest::addColumn<QByteArray>("outcome");
        QTest::newRow("entry for the service user") << "u:nobody:r" << QByteArray();
        QTest::newRow("no entry") << "" << QByteArray(" cannot be read: Permission denied.");
        QTest::newRow("entries for the service user and another")
            << "u:nobody:r,u:daemon:r"
            << QByteArray(" is readable by the user daemon through its access list");
    }
    void testEmailAsTheServiceUser() {
        if (::geteuid() != 0) {
            QSKIP("needs root to run the program as another user");
        }
        QFETCH(QString, acl);
        QFETCH(QByteArray, outcome);
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        SmtpTestServer server(m_dir->filePath(QStringLiteral("mail.jsonl")));
        const int smtpPort = server.Start({"--user", "alerts", "--password", kPassword});
        QVERIFY(smtpPort > 0);
        const QString credentials = m_dir->filePath(QStringLiteral("credentials"));
        QVERIFY(QDir().mkpath(credentials));
        const QString credential = credentials + QStringLiteral("/smtp-password");
        QVERIFY(WriteFile(credential, kPassword + "\n"));
        QCOMPARE(::chmod(QFile::encodeName(credential).constData(), 0400), 0);
        if (!acl.isEmpty()) {
            QCOMPARE(QProcess::execute("setfacl", {"-m", acl, credential}), 0);
        }
        QVERIFY(
            WriteFile(m_settingsFile,
                      "[Mail]\r\nServer=127.0.0.1\r\nEmailPort=" + QByteArray::number(smtpPort) +
                          "\r\nLogin=1\r\nUsername=alerts\r\n"
                          "To=ops@example.com\r\nFrom=tallycord@example.com\r\n"));

        QVERIFY(StartProgram(
            "setpriv",
            {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
             QStringLiteral(TALLYCORD_EXECUTABLE), "--test-email", "--settings", m_settingsFile},
            credentials));
        QVERIFY(m_program.waitForFinished(kWait));
        const QByteArray out = m_program.readAllStandardOutput();
        if (outcome.isEmpty()) {
            QCOMPARE(out, QByteArray("Test email sent.\n"));
            QCOMPARE(m_program.exitCode(), 0);
            QCOMPARE(server.Received().size(), 1);
            QCOMPARE(server.Received().constFirst()["login"].toString(), QStringLiteral("alerts"));
            return;
        }
        QVERIFY2(out.contains("The password file " + credential.toUtf8() + outcome),
                 out.constData());
        QCOMPARE(m_program.exitCode(), 1);
        QCOMPARE(server.Received().size(), 0);
    }

    // A device that is there but does not open is not "missing": the log gives the system's
    // reason once, with the remedy where permissions are the cause, and again when the reason
    // changes; the port is tried every second meanwhile and connects once the device lets it.
    // The program runs as nobody, as permissions do not stop root.
    void refusedDeviceSaysWhy() {
        if (::geteuid() != 0) {
            QSKIP("needs root, to run the program as another user");
        }
        const passwd* nobody = ::getpwnam("nobody");
        const group* dialout = ::getgrnam("dialout");
        QVERIFY(nobody != nullptr && dialout != nullptr);
        const uid_t nobodyUid = nobody->pw_uid;
        const gid_t dialoutGid = dialout->gr_gid;
        HeldPty pty;
        QVERIFY(!pty.SlavePath().isEmpty());
        QVERIFY(pty.SetOwner(0, 0, 0600));
        const QString link = m_dir->filePath(QStringLiteral("scale-link"));
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        QVERIFY(WriteFile(m_settingsFile, "[ComPort]\r\nPort=" + link.toUtf8() +
                                              "\r\nRaw=0\r\nWriteFile=0\r\n[Mail]\r\n"
                                              "Seconds=3600\r\n"));
        QCOMPARE(::chmod(QFile::encodeName(m_dir->filePath("conf")).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(m_settingsFile).constData(), 0644), 0);

        QVERIFY(StartProgram(
            QStringLiteral("setpriv"),
            {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
             QStringLiteral(TALLYCORD_EXECUTABLE), "--headless", "--settings", m_settingsFile}));
        const QByteArray name = link.toUtf8();
        QVERIFY(WaitForLog("Device missing: " + name + "; waiting for it."));

        QVERIFY(QFile::link(pty.SlavePath(), link));
        QVERIFY(WaitForLog("Cannot open " + name +
                           ": Permission denied; trying again every "
                           "second."));
        QTest::qWait(2500);  // tried again meanwhile, and not said again
        m_log += m_program.readAllStandardError();
        QCOMPARE(m_log.count("Cannot open "), 1);

        QVERIFY(pty.SetOwner(0, dialoutGid, 0660));
        QVERIFY(WaitForLog("Cannot open " + name +
                           ": Permission denied (add the user nobody to the group dialout, which "
                           "owns the device, and start the program again); trying again every "
                           "second."));

        QVERIFY(pty.HoldExclusively());
        QVERIFY(pty.SetOwner(nobodyUid, dialoutGid, 0600));
        QVERIFY(WaitForLog("Cannot open " + name +
                           ": Device or resource busy; trying again every "
                           "second."));

        pty.ReleaseSlave();
        QVERIFY(WaitForLog("Device back: " + name + "."));
        QCOMPARE(m_log.count("Cannot open "), 3);
        QCOMPARE(m_log.count("Device missing: "), 1);
        QVERIFY(Stop(SIGTERM));
    }

    // What the debug window says besides packets reaches the log, once, at its priority; the
    // packets themselves do not.
    void debugWindowNoticesAreLogged() {
        QVERIFY(WriteFile(m_settingsFile, "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                              "\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDebug=1\r\n"
                                              "MaxPacket=20\r\nDataFile=" +
                                              m_out.toUtf8() + "\r\n[Mail]\r\nSeconds=3600\r\n"));
        const QString command = QStringLiteral(
                                    "JOURNAL_STREAM=$(stat -L -c %d:%i /dev/stderr) exec '%1' "
                                    "--headless --settings '%2'")
                                    .arg(QStringLiteral(TALLYCORD_EXECUTABLE), m_settingsFile);
        QVERIFY(StartProgram("/bin/sh", {"-c", command}));
        QVERIFY(WaitForLog("Connected to "));
        // Noise with no start flag beyond MaxPacket, in two writes of one run: one notice.
        QVERIFY(m_pair->Write("noise without a flag\r\n"));
        QVERIFY(WaitForLog("bytes discarded"));
        QVERIFY(m_pair->Write("more noise\r\n"));
        QVERIFY(RunDeviceSim({"--count", "2", "--rate", "50"}));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(m_out), QByteArray("1,21.5\r\n2,21.5\r\n"), kWait);
        QVERIFY(Stop(SIGTERM));
        const QList<QByteArray> notices = LogLinesWith("bytes discarded");
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith("<4>") &&
                     notices[0].contains("bytes discarded: no start flag \"START\" among them."),
                 m_log.constData());
        QVERIFY2(!m_log.contains("21.5") && !m_log.contains("noise"), m_log.constData());
    }

    void missingSettingsFileIsAnError() {
        QVERIFY(Start({"--headless", "--settings", "nowhere.ini"}));
        QVERIFY(m_program.waitForFinished(kWait));
        m_log += m_program.readAllStandardError();
        QCOMPARE(m_program.exitCode(), 2);
        QVERIFY2(m_log.contains(m_dir->filePath("nowhere.ini").toUtf8() + " does not exist"),
                 m_log.constData());
        QVERIFY(!QFile::exists(m_dir->filePath("nowhere.ini")));
    }

    // A settings file that is there but cannot be read is never run on defaults: the run ends
    // at once with status 2 and the system's reason, and the file stays as it was.
    void unreadableSettingsFileIsAnError_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no permission") << false << qt_error_string(EACCES);
        QTest::newRow("a folder") << true << qt_error_string(EISDIR);
    }
    void unreadableSettingsFileIsAnError() {
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        const QByteArray content = "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                   "\r\nWriteFile=1\r\nDataFile=" + m_out.toUtf8() + "\r\n";
        QVERIFY(folder ? QDir().mkpath(m_settingsFile)
                       : WriteFile(m_settingsFile, content) && OwnerOnly(m_settingsFile));
        QVERIFY(OpenToOthers(m_dir->path()) && OpenToOthers(QFileInfo(m_settingsFile).path()));
        const QDateTime modified = QFileInfo(m_settingsFile).lastModified();
        const QStringList arguments{"--headless", "--settings", m_settingsFile};
        // Root reads any file: the user nobody meets the file's permissions.
        QVERIFY(folder ? Start(arguments)
                       : StartProgram("setpriv",
                                      AsNobody(QStringLiteral(TALLYCORD_EXECUTABLE), arguments)));
        QVERIFY(m_program.waitForFinished(kWait));
        m_log += m_program.readAllStandardError();
        QCOMPARE(m_program.exitCode(), 2);
        QVERIFY2(m_log.contains("Cannot read the settings file " + m_settingsFile.toUtf8() + ": " +
                                reason.toUtf8() + "\n"),
                 m_log.constData());
        QVERIFY2(!m_log.contains("Started with settings"), m_log.constData());
        QCOMPARE(QFileInfo(m_settingsFile).lastModified(), modified);
        QVERIFY(folder ? QDir(m_settingsFile).isEmpty() : ReadFile(m_settingsFile) == content);
    }

    // Under systemd the journal stamps the time; each line carries its priority instead.
    void journalLinesCarryTheirPriority() {
        const QString command = QStringLiteral(
                                    "JOURNAL_STREAM=$(stat -L -c %d:%i /dev/stderr) exec '%1' "
                                    "--headless --settings nowhere.ini")
                                    .arg(QStringLiteral(TALLYCORD_EXECUTABLE));
        QVERIFY(StartProgram("/bin/sh", {"-c", command}));
        QVERIFY(m_program.waitForFinished(kWait));
        const QByteArray log = m_program.readAllStandardError();
        QCOMPARE(m_program.exitCode(), 2);
        QVERIFY2(log.startsWith("<3>The settings file "), log.constData());
    }

private:
    bool Start(const QStringList& arguments) {
        return StartProgram(QStringLiteral(TALLYCORD_EXECUTABLE), arguments);
    }

    // credentials: the folder systemd would hand over in $CREDENTIALS_DIRECTORY, if any.
    bool StartProgram(const QString& program, const QStringList& arguments,
                      const QString& credentials = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM",
                                 "CREDENTIALS_DIRECTORY", "XDG_RUNTIME_DIR"}) {
            env.remove(QString::fromLatin1(name));
        }
        if (!credentials.isEmpty()) {
            env.insert("CREDENTIALS_DIRECTORY", credentials);
        }
        // Nothing may reach for a desktop session.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallycord-test-bus");
        m_program.setProcessEnvironment(env);
        m_program.setWorkingDirectory(m_dir->path());
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        m_program.start(program, arguments);
        return m_program.waitForStarted(kWait);
    }

    bool WaitForLog(const QByteArray& text) {
        return WaitForProgramLog(m_program, m_log, text, kWait);
    }

    QList<QByteArray> LogLinesWith(const QByteArray& text) const {
        QList<QByteArray> found;
        for (const QByteArray& line : m_log.split('\n')) {
            if (line.contains(text)) {
                found << line;
            }
        }
        return found;
    }

    bool RunDeviceSim(const QStringList& arguments) {
        return RunDeviceSimulator(QStringLiteral(DEVICE_SIM_EXECUTABLE), m_pair->DeviceEndPath(),
                                  arguments, kWait);
    }

    bool Stop(int signalNumber) {
        ::kill(pid_t(m_program.processId()), signalNumber);
        if (!m_program.waitForFinished(kWait)) {
            return false;
        }
        m_log += m_program.readAllStandardError();
        if (m_program.exitStatus() != QProcess::NormalExit || m_program.exitCode() != 0) {
            qWarning("ended with status %d, code %d\n%s", int(m_program.exitStatus()),
                     m_program.exitCode(), m_log.constData());
            return false;
        }
        return m_log.contains("Stopping.");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SocatPair> m_pair;
    QString m_out;
    QString m_settingsFile;
    QProcess m_program;
    QByteArray m_log;
};

QTEST_GUILESS_MAIN(TestHeadlessE2e)
#include "tst_headless_e2e.moc"
