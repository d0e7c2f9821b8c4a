// The built program as a user runs it: copied into a folder of its own, started, and ended
// by the system's request to terminate.
#include "SmtpTestServer.h"
#include "SocatPair.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <cerrno>

namespace {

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
        const QString iniPath = m_dir->filePath(QStringLiteral("Tallycord.ini"));
        QVERIFY(QDir().mkpath(iniPath));  // a folder where the file belongs
        m_program.setProcessChannelMode(QProcess::SeparateChannels);
        QVERIFY(Start());
        ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
        QVERIFY2(m_program.waitForFinished(15000), "still running after SIGTERM");
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 1);
        const QByteArray errors = m_program.readAllStandardError();
        QVERIFY2(errors.contains("Unable to write to " + iniPath.toUtf8() + ": " +
                                 qt_error_string(EISDIR).toUtf8() + "\n"),
                 errors.constData());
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
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("Tallycord.ini"))));
    }

    // Asking for help or the version, or mistyping an option, needs no display.
    void answersWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // The output file's default is beside the settings file, not beside the executable.
        QVERIFY2(ini.contains("\r\nDataFile=" + workDir.toUtf8() + "/conf/data.txt\r\n"),
                 ini.constData());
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
        QProcessEnvironment env = WithoutDisplay();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tallycord-test-bus"));
        program.setProcessEnvironment(env);
        program.start(m_executable, {"--test-email", "--settings", ini});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const QByteArray stdOut = program.readAllStandardOutput();
        QVERIFY2(stdOut.endsWith(out), stdOut.constData());
        QCOMPARE(program.exitCode(), exitCode);
        QCOMPARE(server.Received().size(), serverUp ? 1 : 0);
    }

private:
    static QProcessEnvironment WithoutDisplay() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        return env;
    }

    bool Start(const QStringList& arguments = {}, const QString& workDir = QDir::tempPath()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No desktop keyring takes part: the credential store finds no bus and says so at once.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tallycord-test-bus"));
        m_program.setProcessEnvironment(env);
        m_program.setWorkingDirectory(workDir);
        m_program.start(m_executable, arguments);
        if (!m_program.waitForStarted(30000)) {
            return false;
        }
        return QTest::qWaitFor([this] { return CatchesSigterm(m_program.processId()); }, 60000);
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
