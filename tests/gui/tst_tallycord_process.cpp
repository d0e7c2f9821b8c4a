// The built program as a user runs it: copied into a folder of its own, started, and ended
// by the system's request to terminate.
#include "AsNobody.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "SmtpTestServer.h"
#include "SocatPair.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <cerrno>

namespace {

const QString kMqttPassword = QStringLiteral("pw-of-scale3");

// Whether the kernel lists SIGTERM as caught: the program catches it from its first moment,
// so a test that sends it only then is sure to reach the program and not the loader.
bool CatchesSigterm(qint64 pid) {
    const QByteArray status = ReadFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ull << (SIGTERM - 1))) != 0;
        }
    }
    return false;
}

}  // namespace

class TestTallycordProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_program.setProcessChannelMode(QProcess::ForwardedChannels);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_executable = m_dir->filePath(QStringLiteral("Tallycord"));
        QVERIFY(QFile::copy(QStringLiteral(TALLYCORD_EXECUTABLE), m_executable));
    }

    void cleanup() {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        m_dir.reset();
    }

    void sigtermSavesEverySetting() {
        QVERIFY(Start());
        QVERIFY(Terminate());
        const QByteArray ini = ReadFile(m_dir->filePath(QStringLiteral("Tallycord.ini")));
        QCOMPARE(Entries(ini), kEverySettingsEntry);
        QVERIFY(ini.contains("\r\nDataFile=" + m_dir->filePath("data.txt").toUtf8() + "\r\n"));
    }

    // A system close never waits for a user: a save that fails ends the program all the same,
    // within seconds, with the reason on standard error and the status 1.
    void sigtermWithAFailingSaveEndsWithStatus1() {
        // The settings file's folder is a plain file: no write can succeed, not even as root,
        // while the file reads as missing. (A folder in the file's place cannot be read, and
        // ends the program at its start.)
        const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
        QVERIFY(WriteFile(blocked, "not a folder"));
        const QString iniPath = blocked + QStringLiteral("/Tallycord.ini");
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY(Start({QStringLiteral("--settings"), iniPath}));
        ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
        QVERIFY2(m_program.waitForFinished(15000), "still running after SIGTERM");
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 1);
        const QByteArray errors = m_program.readAllStandardError();
        QVERIFY2(errors.contains("Unable to write to " + iniPath.toUtf8() + ": " +
                                 qt_error_string(ENOTDIR).toUtf8() + "\n"),
                 errors.constData());
        QCOMPARE(ReadFile(blocked), QByteArray("not a folder"));
    }

    void autoConnectWritesPackets() {
        SocatPair pair(m_dir->path(), QStringLiteral("tc"));
        QVERIFY(pair.Start());
        const QString out = m_dir->filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteFile(out, QByteArray()));
        QVERIFY(WriteFile(m_dir->filePath(QStringLiteral("Tallycord.ini")),
                          "[ComPort]\r\nPort=" + pair.DevicePath().toUtf8() +
                              "\r\nAuto=1\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDataFile=" +
                              out.toUtf8() + "\r\n"));
        QVERIFY(Start());

        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedChannels);
        sim.start(QStringLiteral(DEVICE_SIM_EXECUTABLE),
                  {pair.DeviceEndPath(), QStringLiteral("--count"), QStringLiteral("20"),
                   QStringLiteral("--rate"), QStringLiteral("50"), QStringLiteral("--quiet")});
        QVERIFY(sim.waitForFinished(60000));
        QCOMPARE(sim.exitCode(), 0);

        QByteArray expected;
        for (int seq = 1; seq <= 20; ++seq) {
            expected += QByteArray::number(seq) + ",21.5\r\n";
        }
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(out), expected, 30000);
        QVERIFY(Terminate());
        const QByteArray ini = ReadFile(m_dir->filePath(QStringLiteral("Tallycord.ini")));
        QVERIFY(ini.contains("\r\nAuto=1\r\n"));
        QVERIFY(ini.contains("\r\nPort=" + pair.DevicePath().toUtf8() + "\r\n"));
    }

    void settingsFileFromCommandLine() {
        // Relative to the directory the program is started in, not to the executable.
        const QString workDir = m_dir->filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(workDir + QStringLiteral("/conf")));
        const QString given = workDir + QStringLiteral("/conf/line1.ini");
        QVERIFY(WriteFile(given, "[Mail]\r\nPackets=7\r\n"));
        QVERIFY(Start({QStringLiteral("--settings"), QStringLiteral("conf/line1.ini")}, workDir));
        QVERIFY(Terminate());

        const QByteArray ini = ReadFile(given);
        QVERIFY2(ini.contains("\r\nPackets=7\r\n"), ini.constData());
        QVERIFY(ini.contains("\r\nDebug=1\r\n"));
        // The output file's default is beside the settings file, not beside the executable.
        QVERIFY2(ini.contains("\r\nDataFile=" + workDir.toUtf8() + "/conf/data.txt\r\n"),
                 ini.constData());
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("Tallycord.ini"))));
    }

    // Asking for help or the version, or mistyping an option, needs no display.
    void answersWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--settings <FILE>")
                              << QByteArray();
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("Tallycord 2.0\n")
                                 << QByteArray();
        QTest::newRow("unknown") << QStringList{"--frobnicate"} << 2 << QByteArray()
                                 << QByteArray("Unknown option 'frobnicate'.");
    }

    void answersWithoutDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);

        QProcess program;
        program.setProcessEnvironment(WithoutDisplay());
        program.start(m_executable, arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QByteArray stdOut = program.readAllStandardOutput();
        const QByteArray stdErr = program.readAllStandardError();
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.contains(out), stdOut.constData());
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), stdErr.constData());
    }

    // A headless installation checks its mail settings; the outcome is on standard output.
    void testEmailExitCode_data() {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("sent") << true << 0 << QByteArray("Test email sent.\n");
        QTest::newRow("refused") << false << 1
                                 << QByteArray("Connection refused.Unable to send email\n");
    }
    void testEmailExitCode() {
        QFETCH(bool, serverUp);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        SmtpTestServer server(m_dir->filePath(QStringLiteral("received.jsonl")));
        const int port = server.Start({"--user", "alerts", "--password", "pass word"});
        QVERIFY(port > 0);
        if (!serverUp) {
            server.Stop();
        }
        const QString ini = m_dir->filePath(QStringLiteral("mail.ini"));
        QVERIFY(
            WriteFile(ini, "[Mail]\r\nServer=127.0.0.1\r\nEmailPort=" + QByteArray::number(port) +
                               "\r\nLogin=1\r\nUsername=alerts\r\nPassword=pass word\r\n"
                               "To=ops@example.com\r\nFrom=tallycord@example.com\r\n"));

        QProcess program;
        QVERIFY(RunTestCommand(program, {"--test-email", "--settings", ini}));
        const QByteArray stdOut = program.readAllStandardOutput();
        QVERIFY2(stdOut.endsWith(out), stdOut.constData());
        QCOMPARE(program.exitCode(), exitCode);
        QCOMPARE(server.Received().size(), serverUp ? 1 : 0);
    }

    // An installation checks its broker, login and topic: one message to <Topic>/test, the
    // outcome on standard output and the status 0 or 1, whether or not MQTT is enabled. A
    // settings file that is missing or cannot be read tries nothing, as with --test-email.
    void testMqttExitCode_data() {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("published") << "login" << kMqttPassword << 0
                                   << QByteArray(
                                          "Test message published to plant/scale3/test "
                                          "on 127.0.0.1:%1.\n")
                                   << QByteArray();
        QTest::newRow("broker down")
            << "down" << kMqttPassword << 1
            << QByteArray("Cannot reach the broker at 127.0.0.1:%1: ") << QByteArray();
        QTest::newRow("wrong password")
            << "login"
            << "not-" + kMqttPassword << 1 << QByteArray("The broker at 127.0.0.1:%1 refused: ")
            << QByteArray();
        QTest::newRow("settings file missing")
            << "none" << kMqttPassword << 1 << QByteArray("Settings file not found: ")
            << QByteArray();
        QTest::newRow("settings file a folder") << "folder" << kMqttPassword << 2 << QByteArray()
                                                << QByteArray("Cannot read the settings file ");
    }
    void testMqttExitCode() {
        QFETCH(QString, listener);
        QFETCH(QString, password);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        MosquittoBroker broker(m_dir->path());
        QVERIFY(broker.Prepare(QStringLiteral("scale3"), kMqttPassword));
        QVERIFY(broker.Start());
        MqttSubscriber subscriber(broker.OpenPort(), QStringLiteral("plant/#"),
                                  QStringLiteral("watcher"));
        QVERIFY(subscriber.Start());
        const int port = broker.LoginPort();
        if (listener == "down") {
            broker.Stop();
        }
        const QString passwordFile = m_dir->filePath(QStringLiteral("mqtt.pw"));
        QVERIFY(WriteFile(passwordFile, password.toUtf8() + "\n") && OwnerOnly(passwordFile));
        const QString ini = m_dir->filePath(QStringLiteral("scale3.ini"));
        if (listener == "folder") {
            QVERIFY(QDir().mkpath(ini));
        } else if (listener != "none") {
            QVERIFY(
                WriteFile(ini, "[MQTT]\r\nBroker=127.0.0.1\r\nPort=" + QByteArray::number(port) +
                                   "\r\nUsername=scale3\r\nPasswordFile=mqtt.pw\r\n"
                                   "Topic=plant/scale3\r\n"));
        }

        QProcess program;
        QVERIFY(RunTestCommand(program, {"--test-mqtt", "--settings", ini}));
        const QByteArray stdOut = program.readAllStandardOutput();
        const QByteArray stdErr = program.readAllStandardError();
        QCOMPARE(program.exitCode(), exitCode);
        const QByteArray expected = QString::fromUtf8(out).arg(port).toUtf8();
        QVERIFY2(expected.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(expected),
                 stdOut.constData());
        QVERIFY2(err.isEmpty() || stdErr.startsWith(err), stdErr.constData());
        QVERIFY(!stdOut.contains(password.toUtf8()) && !stdErr.contains(password.toUtf8()));
        if (exitCode == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(subscriber.Messages().size(), 1, 30000);
            QCOMPARE(subscriber.Messages().constFirst().topic, QStringLiteral("plant/scale3/test"));
        } else if (listener != "down") {
            QTest::qWait(200);  // a message wrongly sent has the time to arrive
            QCOMPARE(subscriber.Messages().size(), 0);
        }
        if (listener == "folder") {
            QDir().rmdir(ini);
        }
    }

    // A settings file that is there but cannot be read is never run on defaults: the reason is
    // on standard error, the status is 2 and the file stays as it was. The window shows the
    // reason in a box and waits for it to be dismissed, or, as here, for the system's request.
    // Root reads any file: the user nobody meets the file's permissions.
    void unreadableSettingsFile_data() {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("reason");
        const QStringList testEmail{"--test-email"};
        QTest::newRow("test email, no permission") << testEmail << false << qt_error_string(EACCES);
        QTest::newRow("test email, a folder") << testEmail << true << qt_error_string(EISDIR);
        QTest::newRow("window, no permission") << QStringList{} << false << qt_error_string(EACCES);
        QTest::newRow("window, a folder") << QStringList{} << true << qt_error_string(EISDIR);
    }
    void unreadableSettingsFile() {
        QFETCH(QStringList, mode);
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        const QString ini = m_dir->filePath(QStringLiteral("line.ini"));
        const QByteArray content =
            "[ComPort]\r\nAuto=1\r\n[Mail]\r\nServer=127.0.0.1\r\n"
            "EmailPort=1\r\nTo=ops@example.com\r\n";
        QVERIFY(folder ? QDir().mkpath(ini) : WriteFile(ini, content) && OwnerOnly(ini));
        QVERIFY(OpenToOthers(m_dir->path()));
        const QDateTime modified = QFileInfo(ini).lastModified();
        const QStringList arguments = mode + QStringList{"--settings", ini};

        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        const bool window = mode.isEmpty();
        QVERIFY(window ? Start(arguments, m_dir->path(), !folder)
                       : Launch(arguments, m_dir->path(), !folder));
        QByteArray errors;
        if (window) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    errors += m_program.readAllStandardError();
                    return errors.contains("Cannot read the settings file");
                },
                60000));
            QCOMPARE(m_program.state(), QProcess::Running);  // the box waits for its user
            ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
        }
        QVERIFY2(m_program.waitForFinished(60000), "still running");
        errors += m_program.readAllStandardError();
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 2);
        QVERIFY2(errors.contains("Cannot read the settings file " + ini.toUtf8() + ": " +
                                 reason.toUtf8() + "\n"),
                 errors.constData());
        QCOMPARE(m_program.readAllStandardOutput(), QByteArray());
        QCOMPARE(QFileInfo(ini).lastModified(), modified);
        QVERIFY(folder ? QDir(ini).isEmpty() : ReadFile(ini) == content);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"line.ini", "Tallycord"}));
    }

private:
    static QProcessEnvironment WithoutDisplay() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        return env;
    }

    // One of the command line's tests, run to its end without a display and where no credential
    // store answers: the password comes from the settings file or a password file, as on a
    // service.
    bool RunTestCommand(QProcess& program, const QStringList& arguments) const {
        QProcessEnvironment env = WithoutDisplay();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tallycord-test-bus"));
        program.setProcessEnvironment(env);
        program.start(m_executable, arguments);
        return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit;
    }

    // Started and ready for the system's request to end. asNobody: through setpriv, as the user
    // nobody.
    bool Start(const QStringList& arguments = {}, const QString& workDir = QDir::tempPath(),
               bool asNobody = false) {
        if (!Launch(arguments, workDir, asNobody)) {
            return false;
        }
        return QTest::qWaitFor([this] { return CatchesSigterm(m_program.processId()); }, 60000);
    }

    bool Launch(const QStringList& arguments, const QString& workDir, bool asNobody) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No desktop keyring takes part: the credential store finds no bus and says so at once.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tallycord-test-bus"));
        m_program.setProcessEnvironment(env);
        m_program.setWorkingDirectory(workDir);
        if (asNobody) {
            m_program.start(QStringLiteral("setpriv"), AsNobody(m_executable, arguments));
        } else {
            m_program.start(m_executable, arguments);
        }
        return m_program.waitForStarted(30000);
    }

    bool Terminate() {
        ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
        if (!m_program.waitForFinished(60000)) {
            qWarning("Tallycord did not end after SIGTERM");
            return false;
        }
        if (m_program.exitStatus() != QProcess::NormalExit || m_program.exitCode() != 0) {
            qWarning("Tallycord ended with status %d, code %d", int(m_program.exitStatus()),
                     m_program.exitCode());
            return false;
        }
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_executable;
    QProcess m_program;
};

QTEST_GUILESS_MAIN(TestTallycordProcess)
#include "tst_tallycord_process.moc"
