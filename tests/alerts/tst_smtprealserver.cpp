/*
 * Runs the email notifier and the settings-file test-email runner against a real local SMTP
 * server, then checks what the user would see in the mail window and what the server recorded.
 * initTestCase checks that Python can import aiosmtpd and builds two test authorities in a
 * temporary folder, keeping the "trusted" CA for the client options. init builds fresh settings, a
 * window and a notifier before each test. Each test then calls StartServer, which writes the
 * server's port into the settings, before calling Send or the runner. The server records accepted
 * messages in a per-run output file that Received reads back, and cleanup destroys the notifier
 * before it stops the server.
 */
#include "MailWindow.h"
#include "SmtpTestServer.h"
#include "TestAuthority.h"
#include "TestFiles.h"
#include "alerts/EmailNotifier.h"
#include "alerts/TestEmailRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace std::chrono_literals;

namespace {

// The fixed clock's moment in the form that message bodies and the window's messages start with;
// every expected memo begins with it.
const QString kDateLine = QStringLiteral("Tue 05 Mar 2024 - 14:03:07");
// The window's text for a failed TLS setup; expected memos append "Unable to send email" straight
// after it, with no separator.
const QString kSslFailed = QStringLiteral("Error connecting with SSL.");

// The wall clock always reads 5 March 2024 14:03:07 local time and the monotonic clock always
// reads 0, so the dates in headers and memos are predictable.
class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        return QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7)).toMSecsSinceEpoch();
    }
    int64_t MonotonicMSecs() const override { return 0; }
};

}  // namespace

// Each test gets its own server, output file, notifier and window; only the temporary folder and
// the trusted CA last for the whole test case.
class TestSmtpRealServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Runs python with "-c import aiosmtpd" in the temporary folder; if the import fails, the
        // whole test case stops with this message.
        QVERIFY2(RunToEnd(SmtpTestServer::kPython, {"-c", "import aiosmtpd"}, m_dir.path()),
                 "the python3-aiosmtpd package is needed");
        // Creates the "<name>-ca.crt", "<name>-server.crt" and "<name>-server.key" files that
        // Certificate() and the CA load below refer to.
        QVERIFY(MakeTestAuthority(m_dir.path(), "trusted"));
        // The "other" authority is never given to the client, so its server certificate must be
        // refused.
        QVERIFY(MakeTestAuthority(m_dir.path(), "other"));
        m_trustedCa = QSslCertificate::fromPath(m_dir.filePath("trusted-ca.crt"));
        // fromPath gives an empty list for a missing or unreadable file, so exactly one
        // certificate proves the CA file was written.
        QCOMPARE(m_trustedCa.size(), 1);
    }

    void init() {
        // A fresh model each time, because tests change the server, the TLS flags and the
        // password.
        m_settings = SettingsModel{};
        m_settings.MailServer = "localhost";
        m_settings.MailFrom = "tallycord@example.com";
        // Two recipients split by a semicolon, the second with a quoted display name;
        // plainWithLogin expects only the bare addresses in the envelope and this text, with a
        // comma instead of the semicolon, in the To header.
        m_settings.MailTo = "ops@example.com; \"Night Shift\" <night@example.com>";
        m_settings.MailLogin = true;
        m_settings.MailUsername = "alerts";
        // Matches the "--password" value that StartServer gives the server, so a login succeeds
        // only if the space survives.
        m_settings.MailPassword = "pass word";
        // Tests change m_settings after this point (the port from StartServer, the server name,
        // the TLS flags) and expect the next send to use the new values.
        m_window = std::make_unique<MailWindow>(m_settings);
        // A fixed English locale keeps day and month names in dates the same on any machine.
        m_notifier =
            std::make_unique<EmailNotifier>(m_settings, *m_window, m_window->sink, m_clock,
                                            QLocale(QLocale::English, QLocale::UnitedStates));
        SmtpClientOptions options;
        // The trusted test CA is added to whatever the client already trusts.
        options.ExtraCaCertificates = m_trustedCa;
        // A stuck server then fails the send within 10 s, well inside the 60 s that Send waits.
        options.Limits.Reply = 10s;
        m_notifier->SetClientOptions(options);
        // The counter gives each test its own file, for example received-1.jsonl and then
        // received-2.jsonl, so a missing file means that this test's server accepted nothing.
        m_output = m_dir.filePath(QStringLiteral("received-%1.jsonl").arg(++m_runs));
    }

    void cleanup() {
        // The notifier goes while its server still runs; the window and the settings are replaced
        // by the next init.
        m_notifier.reset();
        StopServer();
    }

    // First among the tests: the first TLS connection of a process must hold the minimum too.
    void tlsBelow12RefusedFromTheFirstHandshake_data() {
        QTest::addColumn<bool>("startTls");
        QTest::newRow("implicit") << false;
        QTest::newRow("STARTTLS") << true;
    }
    void tlsBelow12RefusedFromTheFirstHandshake() {
        QFETCH(bool, startTls);
        // "--tls-max 1.1" caps the server below TLS 1.2, so the client must give up during the
        // handshake.
        QVERIFY(StartServer(Certificate("trusted", startTls) + QStringList{"--tls-max", "1.1"}));
        // Exactly one mode is set: MailUseSSL speaks TLS from the first byte, while MailStartTLS
        // upgrades after a plain greeting.
        m_settings.MailUseSSL = !startTls;
        m_settings.MailStartTLS = startTls;
        QVERIFY(Send(kDateLine + "\n\rTest email from Tallycord."));
        QCOMPARE(m_window->Memo(), Shown(kDateLine + u' ' + kSslFailed + "Unable to send email"));
        // The server writes a ".sessions" file next to its output once a TLS session exists, so
        // its absence shows that no session was agreed.
        QVERIFY2(!QFile::exists(m_output + ".sessions"), "a TLS session below 1.2 was set up");
    }

    void plainWithLogin() {
        QVERIFY(StartServer({}));
        // The "." and "..x" lines are the ones SMTP dot-stuffing has to protect inside the DATA
        // stream.
        QVERIFY(
            Send(kDateLine + "\n\rTallycord error.\n\r.\n\r..x\n\rCommunication failed on COM1"));
        // An empty memo is the sign of success; any failure writes a line there.
        QVERIFY(m_window->Memo().isEmpty());
        QVERIFY(m_settings.EmailSent);

        const QJsonObject received = Received();
        QCOMPARE(received["login"].toString(), QStringLiteral("alerts"));
        // The default of true makes a missing key fail the comparison instead of passing it.
        QCOMPARE(received["auth_over_tls"].toBool(true), false);  // the server can tell
        QCOMPARE(received["mail_from"].toString(), QStringLiteral("tallycord@example.com"));
        // The envelope holds only the addresses, in written order, with the display name dropped.
        QCOMPARE(received["rcpt_tos"].toVariant().toStringList(),
                 (QStringList{"ops@example.com", "night@example.com"}));
        // Each \n and each \r of the body arrives as its own CRLF, so every "\n\r" separator shows
        // as an empty line between two lines; the Date header's value is not compared.
        const QString content = received["content"].toString();
        QVERIFY2(content.startsWith("From: tallycord@example.com\r\n"
                                    "Subject: Tallycord - COM Error.\r\n"
                                    "To: ops@example.com, \"Night Shift\" <night@example.com>\r\n"
                                    "Date: "),
                 qPrintable(content));
        // The lines starting with "." arrive as they were written.
        QVERIFY2(content.endsWith("X-Priority: 3\r\nX-Library: Indy 9.00.10\r\n\r\n" + kDateLine +
                                  "\r\n\r\nTallycord error.\r\n\r\n.\r\n\r\n..x\r\n\r\n"
                                  "Communication failed on COM1\r\n"),
                 qPrintable(content));
    }

    void wrongPassword() {
        QVERIFY(StartServer({}));
        m_settings.MailPassword = "wrong";
        QVERIFY(Send(kDateLine + "\n\rTest email from Tallycord."));
        QCOMPARE(
            m_window->Memo(),
            Shown(kDateLine + " 5.7.8 Authentication credentials invalid\r\nUnable to send email"));
        QVERIFY(!m_settings.EmailSent);
        // No output file means that no message reached the server.
        QVERIFY(!QFile::exists(m_output));
    }

    void tls_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("startTls");
        QTest::addColumn<QStringList>("serverArguments");
        QTest::newRow("implicit, localhost") << "localhost" << false << QStringList{};
        // The certificate must match the host name whatever its case.
        QTest::newRow("implicit, name in capitals") << "LOCALHOST" << false << QStringList{};
        QTest::newRow("STARTTLS") << "localhost" << true << QStringList{};
        // What came in the clear before the handshake is no reply inside TLS.
        QTest::newRow("STARTTLS, a reply forged behind the 220")
            << "localhost" << true << QStringList{"--inject-after-starttls"};
    }
    void tls() {
        QFETCH(QString, server);
        QFETCH(bool, startTls);
        QFETCH(QStringList, serverArguments);
        // Certificate() adds "--starttls" in STARTTLS mode, so the server greets in plain text and
        // upgrades on request.
        QVERIFY(StartServer(Certificate("trusted", startTls) + serverArguments));
        m_settings.MailServer = server;
        m_settings.MailUseSSL = !startTls;
        m_settings.MailStartTLS = startTls;
        QVERIFY(Send(kDateLine + "\n\rTest email from Tallycord."));
        QVERIFY(m_window->Memo().isEmpty());
        QVERIFY(m_settings.EmailSent);
        const QJsonObject received = Received();
        QCOMPARE(received["login"].toString(), QStringLiteral("alerts"));
        // The password went out only inside TLS.
        QCOMPARE(received["auth_over_tls"].toBool(false), true);
        // Only the body's last line is checked here: the test text followed by CRLF.
        QVERIFY(received["content"].toString().endsWith("\r\n\r\nTest email from Tallycord.\r\n"));
    }

    void startTlsNotOffered() {
        // Without TLS arguments the server offers no STARTTLS, and the client must stop instead of
        // logging in over plain text.
        QVERIFY(StartServer({}));
        m_settings.MailStartTLS = true;
        QVERIFY(Send(kDateLine + "\n\rTest email from Tallycord."));
        QCOMPARE(m_window->Memo(),
                 Shown(kDateLine + " Server does not offer STARTTLS.Unable to send email"));
        QVERIFY(!m_settings.EmailSent);
        QVERIFY(!QFile::exists(m_output));
    }

    void certificateRefused_data() {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("trustTestAuthority");
        QTest::addColumn<bool>("startTls");
        // Three reasons for refusal in both modes, giving six rows.
        for (const bool startTls : {false, true}) {
            const char* mode = startTls ? "STARTTLS" : "implicit";
            QTest::addRow("%s, unknown authority", mode) << "other"
                                                         << "localhost" << true << startTls;
            QTest::addRow("%s, test authority not trusted", mode)
                << "trusted"
                << "localhost" << false << startTls;
            QTest::addRow("%s, certificate for another name", mode)
                << "trusted"
                << "127.0.0.1" << true << startTls;
        }
    }
    void certificateRefused() {
        QFETCH(QString, authority);
        QFETCH(QString, server);
        QFETCH(bool, trustTestAuthority);
        QFETCH(bool, startTls);
        QVERIFY(StartServer(Certificate(authority, startTls)));
        if (!trustTestAuthority) {
            // Empty options leave out the trusted CA, so the test authority is as unknown to the
            // client as any other.
            m_notifier->SetClientOptions({});
        }
        m_settings.MailServer = server;
        m_settings.MailUseSSL = !startTls;
        m_settings.MailStartTLS = startTls;
        QVERIFY(Send(kDateLine + "\n\rTest email from Tallycord."));
        QCOMPARE(m_window->Memo(), Shown(kDateLine + u' ' + kSslFailed + "Unable to send email"));
        QVERIFY(!m_settings.EmailSent);
        QVERIFY(!QFile::exists(m_output));
    }

    void plainClientAtTlsPort() {
        // The server speaks TLS from the first byte, but the fresh settings set neither TLS flag,
        // so the client waits for a plain greeting that never comes.
        QVERIFY(StartServer(Certificate("trusted")));
        SmtpClientOptions options;
        // A 500 ms reply limit keeps the wait short, and the memo then reports the timeout.
        options.Limits.Reply = 500ms;
        m_notifier->SetClientOptions(options);
        QVERIFY(Send(kDateLine + "\n\rTest email from Tallycord."));
        QCOMPARE(m_window->Memo(), Shown(kDateLine + " Read timed out.Unable to send email"));
    }

    // The test email from a settings file, as a headless installation checks its settings.
    void testEmailFromSettingsFile_data() {
        QTest::addColumn<QByteArray>("extraKeys");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("STARTTLS with login") << QByteArray("StartTLS=1\r\nPassword=pass word\r\n")
                                             << TestEmailRunner::kSent << "Test email sent.";
        QTest::newRow("wrong password")
            << QByteArray("StartTLS=1\r\nPassword=wrong\r\n") << TestEmailRunner::kFailed
            << kDateLine + " 5.7.8 Authentication credentials invalid\nUnable to send email";
        QTest::newRow("server without STARTTLS")
            << QByteArray("StartTLS=1\r\nPassword=pass word\r\n") << TestEmailRunner::kFailed
            << kDateLine + " Server does not offer STARTTLS.Unable to send email";
        // EmailPort is given twice; the row's "smtp" comes first and counts, so parsing fails
        // before any connection is made.
        QTest::newRow("port not a number")
            << QByteArray("EmailPort=smtp\r\n") << TestEmailRunner::kFailed
            << "'smtp' is not a valid integer value";
    }
    void testEmailFromSettingsFile() {
        QFETCH(QByteArray, extraKeys);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        // Only the row named "server without STARTTLS" starts a server without TLS; every other
        // row needs STARTTLS.
        const bool startTls = QByteArray(QTest::currentDataTag()) != "server without STARTTLS";
        QVERIFY(StartServer(startTls ? Certificate("trusted", true) : QStringList{}));
        // Reuses the run number so that each test's settings file is separate.
        const QString iniPath = m_dir.filePath(QStringLiteral("mail-%1.ini").arg(m_runs));
        // Keys given twice: the first one counts, so the row's keys go first.
        QVERIFY(WriteFile(iniPath, "[Mail]\r\n" + extraKeys + "Server=localhost\r\nEmailPort=" +
                                       m_settings.MailPort.toLatin1() +
                                       "\r\nLogin=1\r\nUsername=alerts\r\n"
                                       "From=tallycord@example.com\r\nTo=ops@example.com\r\n"));
        // The runner takes the password from the settings file; no window or notifier from init is
        // involved.
        TestEmailRunner runner(SettingsLocation(QCoreApplication::applicationFilePath(), iniPath),
                               m_clock, TestEmailRunner::Password::FromSettingsFile,
                               QLocale(QLocale::English, QLocale::UnitedStates));
        SmtpClientOptions options;
        options.ExtraCaCertificates = m_trustedCa;
        // The runner has client options of its own, separate from the notifier's, so the CA must
        // be given again.
        runner.SetClientOptions(options);
        QStringList printed;
        int result = -1;
        // Three callbacks: normal output, errors (marked "error: " here so the expected text shows
        // which one was used), and the exit code, which leaves result at -1 until it runs.
        runner.Start([&printed](const QString& text) { printed << text; },
                     [&printed](const QString& text) { printed << "error: " + text; },
                     [&result](int code) { result = code; });
        QVERIFY(QTest::qWaitFor([&result] { return result >= 0; }, 60000));
        QCOMPARE(result, exitCode);
        // Each row expects exactly one printed line; failed sends come through the normal output,
        // with "\n" where the window's memo had "\r\n".
        QCOMPARE(printed, QStringList{output});
        // The server holds one message only when the runner reported kSent.
        QCOMPARE(m_server->Received().size(), exitCode == TestEmailRunner::kSent ? 1 : 0);
    }

    // A settings file that is missing, or that is there but cannot be read: nothing is sent,
    // and an unreadable file is told apart from a mail setting that does not work.
    void testEmailWithoutSettingsFile_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        // A missing file goes to the normal output with kFailed, as a mail setting that does not
        // work would.
        QTest::newRow("missing") << false << TestEmailRunner::kFailed
                                 << "Settings file not found: " + m_dir.filePath("none.ini");
        // A folder at the path cannot be read: it goes to the error output with
        // kSettingsUnreadable and the system's text for EISDIR.
        QTest::newRow("a folder") << true << TestEmailRunner::kSettingsUnreadable
                                  << "error: Cannot read the settings file " +
                                         m_dir.filePath("none.ini") + ": " +
                                         qt_error_string(EISDIR);
    }
    void testEmailWithoutSettingsFile() {
        QFETCH(bool, folder);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        const QString iniPath = m_dir.filePath("none.ini");
        // The folder is made only for the "a folder" row; for the other row the check passes at
        // once.
        QVERIFY(!folder || QDir().mkpath(iniPath));
        // The guard removes the folder even when a check returns early; rmdir on a missing path
        // simply fails.
        const auto removeFolder = qScopeGuard([&iniPath] { QDir().rmdir(iniPath); });
        // No server is started and no client options are set, since nothing may be sent.
        TestEmailRunner runner(SettingsLocation(QCoreApplication::applicationFilePath(), iniPath),
                               m_clock, TestEmailRunner::Password::FromSettingsFile);
        QStringList printed;
        int result = -1;
        runner.Start([&printed](const QString& text) { printed << text; },
                     [&printed](const QString& text) { printed << "error: " + text; },
                     [&result](int code) { result = code; });
        // There is no network wait here, so 10 s is ample.
        QVERIFY(QTest::qWaitFor([&result] { return result >= 0; }, 10000));
        QCOMPARE(result, exitCode);
        QCOMPARE(printed, QStringList{output});
    }

private:
    // Server arguments that load the named authority's server certificate and key; "--starttls"
    // picks STARTTLS over implicit TLS.
    QStringList Certificate(const QString& authority, bool startTls = false) const {
        QStringList arguments{"--cert", m_dir.filePath(authority + "-server.crt"), "--key",
                              m_dir.filePath(authority + "-server.key")};
        if (startTls) {
            arguments << "--starttls";
        }
        return arguments;
    }

    bool StartServer(const QStringList& tlsArguments) {
        // Each call replaces the server, which records into the current run's output file.
        m_server = std::make_unique<SmtpTestServer>(m_output);
        // The login data match what init puts in the settings; Start returns the listening port,
        // or 0 or less on failure.
        const int port = m_server->Start(
            QStringList{"--user", "alerts", "--password", "pass word"} + tlsArguments);
        // The port goes into the settings as text, for the notifier and for the settings file.
        m_settings.MailPort = QString::number(port);
        return port > 0;
    }

    void StopServer() { m_server.reset(); }

    // Posts the body and runs the event loop for up to 60 s until the completion callback fires;
    // false means that it never fired.
    bool Send(const QString& body) {
        bool finished = false;
        m_notifier->PostEmail(body, [&finished] { finished = true; });
        return QTest::qWaitFor([&finished] { return finished; }, 60000);
    }

    // QList::value gives an empty object when nothing arrived, so key checks fail instead of
    // reading past the end.
    QJsonObject Received() const { return m_server->Received().value(0); }

    // Holds the CAs, certificates, settings files and output files for the whole test case.
    QTemporaryDir m_dir;
    QList<QSslCertificate> m_trustedCa;
    FixedClock m_clock;
    SettingsModel m_settings;
    std::unique_ptr<MailWindow> m_window;
    std::unique_ptr<EmailNotifier> m_notifier;
    std::unique_ptr<SmtpTestServer> m_server;
    QString m_output;
    // Counts init calls and so numbers the output and settings files.
    int m_runs = 0;
};

QTEST_GUILESS_MAIN(TestSmtpRealServer)
#include "tst_smtprealserver.moc"
