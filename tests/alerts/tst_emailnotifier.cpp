/*
 * Drives EmailNotifier against a scripted SMTP peer on the loopback address and checks, line by
 * line, what the client writes, what the debug window memo and Label4 show, and when EmailSent
 * changes. For each test, init builds a fresh peer, fresh settings pointing MailServer and
 * MailPort at it, a MailWindow and a notifier; cleanup destroys the notifier before the peer. Most
 * tests go through Send, which posts one email, waits for its completion callback and then for the
 * peer to see the client close. Failures are checked as FailureEntry texts.
 */
#include "MailWindow.h"
#include "ScriptedSmtpPeer.h"
#include "TestFiles.h"
#include "alerts/EmailNotifier.h"
#include "base/Exception.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Matches the FixedClock's instant, 2024-03-05 14:03:07, written in the English United States
// locale that init hands the notifier; every failure entry begins with it.
const QString kDateLine = QStringLiteral("Tue 05 Mar 2024 - 14:03:07");
// The body separates its lines with LF CR, as Watchdog::SendAlert builds it;
// alertGoesOutLineForLine expects each separator to come out as a line break followed by an empty
// line.
const QString kAlertBody = kDateLine + "\n\rTallycord error.\n\rCommunication failed on COM1";
const QString kTestBody = kDateLine + "\n\rTest email from Tallycord.";

// A clock that stands still: wall time and monotonic time both return msecs, so every date the
// notifier writes is the same and ExpectedDateHeader can compute it beforehand.
class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return msecs; }
    // Moved on as time passes, never stepped.
    int64_t MonotonicMSecs() const override { return msecs; }
    // The instant of local time 2024-03-05 14:03:07 on the machine running the tests.
    int64_t msecs = QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7)).toMSecsSinceEpoch();
};

// The memo entry a failed send leaves: the date line, a space, the error message, then "Unable to
// send email" with no separator, so a message that should end its line must carry its own CR LF,
// as the server refusals do.
QString FailureEntry(const QString& message) {
    return kDateLine + u' ' + message + QStringLiteral("Unable to send email");
}

// The three lines an AUTH LOGIN exchange writes: the command, then the user name and the password,
// each in Base64; for "a" and "b" the last two are "YQ==" and "Yg==".
QList<QByteArray> Base64Lines(const QByteArray& user, const QByteArray& password) {
    return {"AUTH LOGIN", user.toBase64(), password.toBase64()};
}

// A loopback port where a TCP connect neither succeeds nor fails: the listening socket's
// backlog is full and nobody accepts, so further handshakes go unanswered.
class UnansweredPort {
public:
    // Binds a listener to a loopback port the system picks, listens with a backlog of 0 and takes
    // that backlog with one connection nobody accepts; if bind, listen or getsockname fails it
    // returns early, leaving IsReady false.
    UnansweredPort() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        // The zeroed address asks for port 0, so the system chooses a free port; getsockname then
        // writes the chosen one back into address.
        if (bind(m_listener, generic, length) != 0 || listen(m_listener, 0) != 0 ||
            getsockname(m_listener, generic, &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        // This filler connection takes the backlog the class comment relies on; waiting up to 5000
        // ms confirms it before any test counts on the port being unanswered.
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_filled = m_filler.waitForConnected(5000);
    }
    // The listener is closed here; m_filler, a member, closes with its own destructor.
    ~UnansweredPort() { close(m_listener); }
    // Copying is deleted because the object owns the listener's descriptor and closes it once.
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    bool IsReady() const { return m_filled; }
    quint16 Port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
    bool m_filled = false;
};

}  // namespace

// Each private slot is a test; QTest calls init before and cleanup after every test function and
// every data row.
class TestEmailNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_peer = std::make_unique<ScriptedSmtpPeer>();
        // A port of 0 means the peer could not listen, and the test stops here.
        QVERIFY(m_peer->Port() != 0);
        m_settings = SettingsModel{};
        m_settings.MailServer = "127.0.0.1";
        m_settings.MailPort = QString::number(m_peer->Port());
        m_settings.MailFrom = "tallycord@example.com";
        m_settings.MailTo = "ops@example.com";
        m_window = std::make_unique<MailWindow>(m_settings);
        m_notifier =
            std::make_unique<EmailNotifier>(m_settings, *m_window, m_window->sink, m_clock,
                                            QLocale(QLocale::English, QLocale::UnitedStates));
        // The client greets with the local host name, so the expected EHLO and HELO lines are
        // built from it.
        m_helo = QHostInfo::localHostName().toLatin1();
    }
    void cleanup() {
        // The notifier, which may still hold a connection to the peer, is reset before the peer.
        m_notifier.reset();
        m_peer.reset();
    }

    // Follows one successful alert from EHLO to QUIT.
    void alertGoesOutLineForLine() {
        m_settings.MailServer = "LocalHost";  // any letter case means the loopback address
        // Recipients separated by a semicolon, the second with a quoted display name holding a
        // comma: each address gets its own RCPT TO, while the To header joins the recipients with
        // a comma and keeps the display name.
        m_settings.MailTo = "ops@example.com; \"Night, Shift\" <night@example.com>";
        QVERIFY(Send(kAlertBody));

        // The session opens EHLO, RSET, MAIL FROM, one RCPT TO per recipient, then DATA; no AUTH,
        // since MailLogin is off by default in the fresh settings.
        QCOMPARE(m_peer->Lines.mid(0, 6),
                 (QList<QByteArray>{"EHLO " + m_helo, "RSET", "MAIL FROM:<tallycord@example.com>",
                                    "RCPT TO:<ops@example.com>", "RCPT TO:<night@example.com>",
                                    "DATA"}));
        // The headers in this order, then an empty line, then the body, whose LF CR separators
        // each became a line break and an empty line.
        QCOMPARE(
            m_peer->MessageLines,
            (QList<QByteArray>{"From: tallycord@example.com", "Subject: Tallycord - COM Error.",
                               "To: ops@example.com, \"Night, Shift\" <night@example.com>",
                               "Date: " + ExpectedDateHeader(), "X-Priority: 3",
                               "X-Library: Indy 9.00.10", "", kDateLine.toLatin1(), "",
                               "Tallycord error.", "", "Communication failed on COM1"}));
        // After the message only the terminating dot and QUIT remain.
        QCOMPARE(m_peer->Lines.mid(6 + m_peer->MessageLines.size()),
                 (QList<QByteArray>{".", "QUIT"}));
        QVERIFY(m_peer->Received.endsWith("\r\n"));
        // Every LF sent is part of a CR LF pair, so no line ends in a bare LF.
        QCOMPARE(m_peer->Received.count("\r\n"), m_peer->Received.count('\n'));

        // A success sets EmailSent, writes nothing to the memo, and Label4 goes from the sending
        // text back to empty.
        QVERIFY(m_settings.EmailSent);
        QVERIFY(m_window->Memo().isEmpty());
        QCOMPARE(m_window->label4, (QStringList{"Sending email...", ""}));
        QCOMPARE(m_window->emailSentAtLabel4.last(), true);  // set before Label4 is emptied
        QVERIFY(!m_notifier->IsSending());
    }

    void testEmailBody() {
        QVERIFY(Send(kTestBody));
        // Compares from the first empty line, the end of the headers, so only the body is checked.
        QCOMPARE(m_peer->MessageLines.mid(m_peer->MessageLines.indexOf("")),
                 (QList<QByteArray>{"", kDateLine.toLatin1(), "", "Test email from Tallycord."}));
        QVERIFY(m_settings.EmailSent);
    }

    // Whether AUTH LOGIN is sent depends on MailLogin and the EHLO reply: LOGIN must follow AUTH
    // on one reply line as a separate word, after a space or an equals sign, in any letter case;
    // PLAIN alone, no AUTH line, or XAUTH means no login.
    void login_data() {
        QTest::addColumn<bool>("mailLogin");
        QTest::addColumn<QByteArray>("ehloReply");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<QByteArray>>("authLines");
        const QByteArray offered = "250-peer\r\n250 AUTH PLAIN LOGIN\r\n";
        // A two-line EHLO reply whose last line offers PLAIN and LOGIN.
        QTest::newRow("offered") << true << offered << "alerts"
                                 << "s3cret" << Base64Lines("alerts", "s3cret");
        QTest::newRow("offered with =")
            << true << QByteArray("250-peer\r\n250 AUTH=LOGIN\r\n") << "a"
            << "b" << Base64Lines("a", "b");
        // The AUTH line need not be the last, is matched in lower case, and has an equals sign
        // between the mechanism names.
        QTest::newRow("offered, lower case, = between names")
            << true << QByteArray("250-peer\r\n250-auth plain=login\r\n250 HELP\r\n") << "a"
            << "b" << Base64Lines("a", "b");
        // Empty credentials still make the exchange happen, with empty Base64 lines.
        QTest::newRow("empty credentials are empty lines")
            << true << offered << ""
            << "" << QList<QByteArray>{"AUTH LOGIN", "", ""};
        QTest::newRow("login not wanted") << false << offered << "alerts"
                                          << "s3cret" << QList<QByteArray>{};
        QTest::newRow("not offered")
            << true << QByteArray("250-peer\r\n250 AUTH PLAIN CRAM-MD5\r\n") << "alerts"
            << "s3cret" << QList<QByteArray>{};
        QTest::newRow("no AUTH line")
            << true << QByteArray("250-peer\r\n250 SIZE 1000\r\n") << "alerts"
            << "s3cret" << QList<QByteArray>{};
        // XAUTH is a different keyword, so the LOGIN after it is not an offer.
        QTest::newRow("XAUTH is another word")
            << true << QByteArray("250 XAUTH LOGIN\r\n") << "alerts"
            << "s3cret" << QList<QByteArray>{};
    }
    void login() {
        QFETCH(bool, mailLogin);
        QFETCH(QByteArray, ehloReply);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QList<QByteArray>, authLines);
        m_peer->Replies["EHLO"] = ehloReply;
        m_settings.MailLogin = mailLogin;
        m_settings.MailUsername = user;
        m_settings.MailPassword = password;
        QVERIFY(Send(kAlertBody));
        QVERIFY(m_settings.EmailSent);
        // When login happens, the AUTH lines sit between RSET and MAIL FROM; when it does not, the
        // client goes straight from RSET to the sender.
        const QList<QByteArray> expected = QList<QByteArray>{"EHLO " + m_helo, "RSET"} + authLines +
                                           QList<QByteArray>{"MAIL FROM:<tallycord@example.com>"};
        QCOMPARE(m_peer->Lines.mid(0, expected.size()), expected);
    }

    // The login password comes from the file named by PasswordFile, else from the credential
    // systemd hands over, else from MailPassword; a file that others may read is never sent.
    void passwordFile_data() {
        QTest::addColumn<QByteArray>("keyFile");  // empty: no PasswordFile; "-": missing file
        QTest::addColumn<int>("keyMode");
        QTest::addColumn<QByteArray>("credential");  // empty: none in the credentials folder
        QTest::addColumn<QString>("sent");           // empty: nothing may be sent
        QTest::addColumn<QString>("problem");
        // 0600 lets only the owner read and write; the 0400 row shows that read-only for the owner
        // is enough.
        const int owner = 0600;
        QTest::newRow("key file") << QByteArray("fromfile\n") << owner << QByteArray() << "fromfile"
                                  << "";
        // Only the first line is used, without its CR LF; the space inside it is kept.
        QTest::newRow("first line only, CR LF")
            << QByteArray("pa ss\r\nsecond\n") << owner << QByteArray() << "pa ss"
            << "";
        QTest::newRow("no line break") << QByteArray("x") << 0400 << QByteArray() << "x"
                                       << "";
        QTest::newRow("key file wins over credential")
            << QByteArray("fromfile\n") << owner << QByteArray("cred\n") << "fromfile"
            << "";
        QTest::newRow("credential") << QByteArray() << owner << QByteArray("cred\n") << "cred"
                                    << "";
        QTest::newRow("neither: MailPassword")
            << QByteArray() << owner << QByteArray() << "inmemory"
            << "";
        // A read bit for others (0644) or, in the next row, for the group (0640) keeps the file
        // from being used: the send fails and MailPassword is not taken in its place.
        QTest::newRow("readable by others")
            << QByteArray("fromfile\n") << 0644 << QByteArray() << ""
            << "is readable by group or others, so it is not used";
        QTest::newRow("readable by group") << QByteArray("fromfile\n") << 0640 << QByteArray() << ""
                                           << "is readable by group or others, so it is not used";
        // The "-" row sets PasswordFile to a path that is never written.
        QTest::newRow("missing") << QByteArray("-") << owner << QByteArray() << ""
                                 << "cannot be read";
        // A file holding only a line break counts as holding no password.
        QTest::newRow("empty") << QByteArray("\n") << owner << QByteArray() << ""
                               << "holds no password";
    }
    void passwordFile() {
        QFETCH(QByteArray, keyFile);
        QFETCH(int, keyMode);
        QFETCH(QByteArray, credential);
        QFETCH(QString, sent);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString keyPath = dir.filePath("smtp.pw");
        // PasswordFile is set in the missing-file row too, so the notifier looks for a file that
        // does not exist.
        if (!keyFile.isEmpty()) {
            m_settings.MailPasswordFile = keyPath;
        }
        if (!keyFile.isEmpty() && keyFile != "-") {
            QVERIFY(WriteFile(keyPath, keyFile));
            // chmod after writing sets the exact permission bits, whatever the umask gave the new
            // file.
            QVERIFY(::chmod(QFile::encodeName(keyPath).constData(), mode_t(keyMode)) == 0);
        }
        // The credentials folder exists in every row; only its smtp-password file depends on the
        // row.
        QVERIFY(QDir(dir.path()).mkdir("credentials"));
        const QString credentials = dir.filePath("credentials");
        if (!credential.isEmpty()) {
            const QString path = credentials + "/smtp-password";
            QVERIFY(WriteFile(path, credential));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0400) == 0);
        }
        // The scope guard unsets CREDENTIALS_DIRECTORY even when a failed check returns from the
        // test early, so later tests do not see it.
        qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(credentials));
        const auto unset = qScopeGuard([] { qunsetenv("CREDENTIALS_DIRECTORY"); });
        m_peer->Replies["EHLO"] = "250-peer\r\n250 AUTH LOGIN\r\n";
        m_settings.MailLogin = true;
        m_settings.MailUsername = "alerts";
        m_settings.MailPassword = "inmemory";

        QVERIFY(Send(kAlertBody));
        if (problem.isEmpty()) {
            QVERIFY(m_settings.EmailSent);
            // The third to fifth lines of the session are AUTH LOGIN, the user name and the
            // password the row expects, in Base64.
            QCOMPARE(m_peer->Lines.mid(2, 3), Base64Lines("alerts", sent.toUtf8()));
            return;
        }
        // A password problem stops the send before any connection, leaves EmailSent false, and
        // writes one failure entry naming the file path and the problem, never the file's content.
        QCOMPARE(m_peer->Connections, 0);
        QVERIFY(!m_settings.EmailSent);
        const QString entry = m_window->Memo();
        QCOMPARE(entry.count(QStringLiteral("Unable to send email")), 1);
        QVERIFY2(entry.contains(keyPath + ' ' + problem), qPrintable(entry));
        QVERIFY(entry.endsWith("\nUnable to send email"));
        QVERIFY(!entry.contains("fromfile"));
    }

    // A refused EHLO is followed by HELO with the same host name and the session goes on at RSET;
    // no AUTH line follows although MailLogin is on.
    void ehloRefusedFallsBackToHelo() {
        m_peer->Replies["EHLO"] = "502 5.5.2 Command not recognized\r\n";
        m_settings.MailLogin = true;
        m_settings.MailUsername = "alerts";
        QVERIFY(Send(kAlertBody));
        QVERIFY(m_settings.EmailSent);
        QCOMPARE(m_peer->Lines.mid(0, 4),
                 (QList<QByteArray>{"EHLO " + m_helo, "HELO " + m_helo, "RSET",
                                    "MAIL FROM:<tallycord@example.com>"}));
    }

    // An empty MailFrom becomes MAIL FROM:<> and a blank MailTo gives no RCPT TO; the client still
    // sends DATA, and the refusal of DATA becomes the failure message without its code, keeping
    // its CR LF.
    void emptySenderAndRecipients() {
        m_settings.MailFrom.clear();
        m_settings.MailTo = " ";
        m_peer->Replies["DATA"] = "503 5.5.1 Error: need RCPT command\r\n";
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_peer->Lines,
                 (QList<QByteArray>{"EHLO " + m_helo, "RSET", "MAIL FROM:<>", "DATA", "QUIT"}));
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("5.5.1 Error: need RCPT command\r\n")));
    }

    // Each row names the step the peer refuses by its key in Replies, the reply it gives, the
    // message the failure entry must carry, and the last line the client writes before QUIT.
    void refusedByServer_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("lastCommand");  // the last line before QUIT

        // The reply code is dropped and the rest of the reply, CR LF included, is the message.
        QTest::newRow("greeting not 220")
            << QByteArray("greeting") << QByteArray("554 5.3.2 Go away\r\n") << "5.3.2 Go away\r\n"
            << QByteArray();
        // Garbage is cut as if it began with a code: the first four characters of "hello there"
        // go, leaving "o there".
        QTest::newRow("garbage instead of a code")
            << QByteArray("greeting") << QByteArray("hello there\r\n") << "o there\r\n"
            << QByteArray();
        // refusedByServer also refuses EHLO in this row, so HELO is tried, and its refusal ends
        // the session.
        QTest::newRow("HELO refused after EHLO")
            << QByteArray("HELO") << QByteArray("501 5.5.4 Bad HELO\r\n") << "5.5.4 Bad HELO\r\n"
            << "HELO " + m_helo;
        QTest::newRow("AUTH LOGIN refused")
            << QByteArray("AUTH") << QByteArray("504 5.7.4 Unrecognized\r\n")
            << "5.7.4 Unrecognized\r\n"
            << QByteArray("AUTH LOGIN");
        // AUTH-USER and AUTH-PASSWORD key the replies to the user name and password lines; the
        // last command is the Base64 line that was refused.
        QTest::newRow("user name refused")
            << QByteArray("AUTH-USER") << QByteArray("535 5.7.8 No such user\r\n")
            << "5.7.8 No such user\r\n"
            << QByteArray("dXNlcg==");
        // A two-line refusal keeps each line's text without its code and dash, each ending in CR
        // LF.
        QTest::newRow("password refused")
            << QByteArray("AUTH-PASSWORD")
            << QByteArray("535-5.7.8 Username and Password\r\n535 5.7.8 not accepted\r\n")
            << "5.7.8 Username and Password\r\n5.7.8 not accepted\r\n"
            << QByteArray("cGFzcw==");
        QTest::newRow("sender refused")
            << QByteArray("MAIL") << QByteArray("553 5.1.8 Sender rejected\r\n")
            << "5.1.8 Sender rejected\r\n"
            << QByteArray("MAIL FROM:<tallycord@example.com>");
        QTest::newRow("second recipient refused")
            << QByteArray("RCPT#2") << QByteArray("550 5.1.1 No such user\r\n")
            << "5.1.1 No such user\r\n"
            << QByteArray("RCPT TO:<b@example.com>");
        QTest::newRow("DATA refused")
            << QByteArray("DATA") << QByteArray("554 5.5.1 No\r\n") << "5.5.1 No\r\n"
            << QByteArray("DATA");
        // A refusal after the terminating dot still fails the send; this is the only row in which
        // message lines were written.
        QTest::newRow("message refused")
            << QByteArray(".") << QByteArray("552 5.3.4 Too big\r\n") << "5.3.4 Too big\r\n"
            << QByteArray(".");
        // "250-" plus 16381 characters makes a line of 16385 characters before CR LF, which the
        // client refuses as too long.
        QTest::newRow("line of 16385 characters")
            << QByteArray("EHLO") << "250-" + QByteArray(16381, 'x') + "\r\n250 OK\r\n"
            << "Max line length exceeded."
            << "EHLO " + m_helo;
        // 3 MB of allowed lines that never end the reply: refused once the reply is far beyond
        // any real one, not when the reply time limit runs out.
        QTest::newRow("reply without end")
            << QByteArray("EHLO") << ("250-" + QByteArray(16000, 'x') + "\r\n").repeated(200)
            << "Max reply size exceeded."
            << "EHLO " + m_helo;
    }
    void refusedByServer() {
        SmtpClientOptions options;
        // A 10 s reply limit is far more than the peer needs, so the "reply without end" row has
        // to fail on size, not on time.
        options.Limits.Reply = 10s;
        m_notifier->SetClientOptions(options);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(QByteArray, lastCommand);
        m_peer->Replies[key] = reply;
        // Two recipients give the RCPT#2 row a second one to refuse; login is on so the AUTH rows
        // are reached.
        m_settings.MailTo = "a@example.com, b@example.com";
        m_settings.MailLogin = true;
        m_settings.MailUsername = "user";
        m_settings.MailPassword = "pass";
        // HELO is only tried after EHLO is refused.
        if (key == "HELO") {
            m_peer->Replies["EHLO"] = "500 5.5.1 What?\r\n";
        }
        QVERIFY(Send(kAlertBody));

        QCOMPARE(m_window->Memo(), Shown(FailureEntry(message)));
        QVERIFY(!m_settings.EmailSent);
        QCOMPARE(m_window->label4, (QStringList{"Sending email...", ""}));
        // The entry comes before Label4 empties.
        QCOMPARE(m_window->memoAtLabel4.last(), Shown(FailureEntry(message)));
        // The connection was still open: QUIT closes it, right after the refused step.
        QCOMPARE(m_peer->Lines.last(), QByteArray("QUIT"));
        // The line before QUIT, or empty when fewer than two lines were written, as in the
        // greeting rows where QUIT is the only line.
        QCOMPARE(m_peer->Lines.size() >= 2 ? m_peer->Lines[m_peer->Lines.size() - 2] : QByteArray(),
                 lastCommand);
        // Apart from a refused final dot, every refusal comes before any message line was written.
        if (key != ".") {
            QVERIFY(m_peer->MessageLines.isEmpty());
        }
    }

    // Every step before the session is encrypted; the password never leaves in the clear.
    void startTlsFails_data() {
        QTest::addColumn<QByteArray>("ehloReply");
        QTest::addColumn<QByteArray>("startTlsReply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<QByteArray>>("lines");
        // A reply offering STARTTLS as its own word; in the first row X-STARTTLS does not count as
        // an offer.
        const QByteArray offered = "250-peer.example\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n";
        const QByteArray ehlo = "EHLO " + m_helo;
        // Without STARTTLS on offer the client quits right after EHLO and never logs in
        // unencrypted.
        QTest::newRow("not offered")
            << QByteArray("250-peer.example\r\n250-AUTH LOGIN\r\n250 X-STARTTLS\r\n")
            << QByteArray() << "Server does not offer STARTTLS." << QList<QByteArray>{ehlo, "QUIT"};
        // When STARTTLS is required, a refused EHLO is not followed by HELO; the client quits.
        QTest::newRow("EHLO refused")
            << QByteArray("502 5.5.2 Command not recognized\r\n") << QByteArray()
            << "Server does not offer STARTTLS." << QList<QByteArray>{ehlo, "QUIT"};
        QTest::newRow("STARTTLS refused")
            << offered << QByteArray("454 4.7.0 TLS not available\r\n")
            << "4.7.0 TLS not available\r\n"
            << QList<QByteArray>{ehlo, "STARTTLS", "QUIT"};
        // An empty reply leaves STARTTLS unanswered until the 300 ms reply limit ends the send.
        QTest::newRow("no reply to STARTTLS") << offered << QByteArray() << "Read timed out."
                                              << QList<QByteArray>{ehlo, "STARTTLS", "QUIT"};
        // The peer accepts STARTTLS but never starts the handshake; the TLS handshake limit ends
        // the send and no QUIT is written.
        QTest::newRow("no handshake after 220")
            << offered << QByteArray("220 2.0.0 Ready to start TLS\r\n")
            << "TLS handshake timed out." << QList<QByteArray>{ehlo, "STARTTLS"};
        // kClose makes the peer close the connection right after sending the 220.
        QTest::newRow("hung up instead of the handshake")
            << offered << "220 2.0.0 Ready to start TLS\r\n" + ScriptedSmtpPeer::kClose
            << "Error connecting with SSL." << QList<QByteArray>{ehlo, "STARTTLS"};
    }
    void startTlsFails() {
        QFETCH(QByteArray, ehloReply);
        QFETCH(QByteArray, startTlsReply);
        QFETCH(QString, message);
        QFETCH(QList<QByteArray>, lines);
        m_peer->Replies["EHLO"] = ehloReply;
        m_peer->Replies["STARTTLS"] = startTlsReply;
        m_settings.MailStartTLS = true;
        m_settings.MailLogin = true;
        m_settings.MailUsername = "alerts";
        m_settings.MailPassword = "s3cret";
        SmtpClientOptions options;
        // Short limits keep the timeout rows well under a second each.
        options.Limits.Reply = 300ms;
        options.Limits.TlsHandshake = 300ms;
        m_notifier->SetClientOptions(options);
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_window->Memo(), Shown(FailureEntry(message)));
        QVERIFY(!m_settings.EmailSent);
        QCOMPARE(m_peer->Lines, lines);
        // The password in Base64 appears nowhere in what the peer received, in any row.
        QVERIFY(!m_peer->Received.contains(QByteArray("s3cret").toBase64()));
    }

    void connectionLost_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("closed before the greeting")
            << QByteArray("greeting") << ScriptedSmtpPeer::kClose;
        // The connection is closed in the middle of a continuation line of the EHLO reply.
        QTest::newRow("closed in the middle of a reply")
            << QByteArray("EHLO") << "250-peer\r\n250-SIZE" + ScriptedSmtpPeer::kClose;
        QTest::newRow("closed instead of the message reply")
            << QByteArray(".") << ScriptedSmtpPeer::kClose;
    }
    // Wherever the peer closes, the send fails with the same message, leaves EmailSent false, and
    // writes no QUIT to the closed connection.
    void connectionLost() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, reply);
        m_peer->Replies[key] = reply;
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("Connection Closed Gracefully.")));
        QVERIFY(!m_settings.EmailSent);
        QVERIFY(!m_peer->Lines.contains("QUIT"));
    }

    // With the greeting withheld, the send waits out the 300 ms reply limit, lasts at least 250
    // ms, and still writes QUIT before it ends.
    void silentServerEndsAtTheReplyLimit() {
        m_peer->Replies["greeting"] = "";
        SmtpClientOptions options;
        options.Limits.Reply = 300ms;
        m_notifier->SetClientOptions(options);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(Send(kAlertBody));
        QVERIFY(elapsed.elapsed() >= 250);
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("Read timed out.")));
        QCOMPARE(m_peer->Lines, QList<QByteArray>{"QUIT"});
        QVERIFY(!m_settings.EmailSent);
    }

    void refusedConnection() {
        // Destroying the peer frees its port, so a connect there is refused; Send does not wait
        // for a peer that no longer exists.
        const quint16 closedPort = m_peer->Port();
        m_peer.reset();  // nobody listens there any more
        m_settings.MailPort = QString::number(closedPort);
        QVERIFY(Send(kAlertBody));
        QCOMPARE(
            m_window->Memo(),
            Shown(kDateLine + " Socket Error # 10061\r\nConnection refused.Unable to send email"));
        QCOMPARE(m_window->label4, (QStringList{"Sending email...", ""}));
    }

    // 70000 is above 65535, the largest TCP port; it still parses as an integer, so the send
    // starts, then fails without reaching the peer.
    void portOutsideTcpRange() {
        m_settings.MailPort = "70000";
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_window->Memo(),
                 Shown(FailureEntry("Socket Error # 10049\r\nCannot assign requested address.")));
        QCOMPARE(m_peer->Connections, 0);
    }

    // A connect to the full backlog neither succeeds nor fails, so the notifier's five-second
    // connect limit ends it; the 15000 ms upper bound catches a wait on some longer limit.
    void unansweredConnectTimesOutAfterFiveSeconds() {
        UnansweredPort unanswered;
        QVERIFY(unanswered.IsReady());
        m_settings.MailPort = QString::number(unanswered.Port());
        // The event loop keeps turning while the connect waits.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // Over a wait of about five seconds at 100 ms, at least 20 ticks show the event loop was
        // not blocked by the connect.
        ticker.start(100);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(Send(kAlertBody));
        QVERIFY2(elapsed.elapsed() >= 4900 && elapsed.elapsed() < 15000,
                 qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(ticks >= 20);
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("Connect timed out.")));
    }

    // With MailUseSSL the client starts TLS at once, which the plain peer cannot complete; the
    // send fails without writing QUIT.
    void tlsAgainstPlainServer() {
        m_settings.MailUseSSL = true;
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("Error connecting with SSL.")));
        QVERIFY(m_peer->Lines.isEmpty() || !m_peer->Lines.contains("QUIT"));
    }

    void tlsLibraryMissing() {
        m_settings.MailUseSSL = true;
        SmtpClientOptions options;
        // TlsAvailable returning false stops an SSL send before any connection is made.
        options.TlsAvailable = [] { return false; };
        m_notifier->SetClientOptions(options);
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("Could not load SSL library.")));
        QCOMPARE(m_peer->Connections, 0);
    }

    // Errors that PostEmail throws itself, before a send starts.
    void refusedSynchronously_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("mailTo");
        QTest::addColumn<QString>("message");
        QTest::newRow("port not an integer") << "25x"
                                             << "ops@example.com"
                                             << "'25x' is not a valid integer value";
        QTest::newRow("port empty") << ""
                                    << "ops@example.com"
                                    << "'' is not a valid integer value";
        QTest::newRow("address outside brackets") << "25"
                                                  << "<a@example.com> b@example.com"
                                                  << "@ Outside address";
    }
    void refusedSynchronously() {
        QFETCH(QString, port);
        QFETCH(QString, mailTo);
        QFETCH(QString, message);
        // For the "25" row MailPort keeps the peer's port, so only the recipient list is at fault.
        if (port == "25") {
            port = m_settings.MailPort;
        }
        m_settings.MailPort = port;
        m_settings.MailTo = mailTo;
        bool finished = false;
        // These errors leave PostEmail as Exception; reaching QFAIL means it returned normally.
        try {
            m_notifier->PostEmail(kAlertBody, [&finished] { finished = true; });
            QFAIL("no error");
        } catch (const Exception& error) {
            QCOMPARE(error.Message(), message);
        }
        // After a thrown refusal nothing runs: no connection within 200 ms, an empty memo, a
        // Label4 that showed the sending text and was never emptied, and a done callback that is
        // never called.
        QVERIFY(!m_notifier->IsSending());
        QTest::qWait(200);
        QCOMPARE(m_peer->Connections, 0);
        QVERIFY(m_window->Memo().isEmpty());
        QCOMPARE(m_window->label4, QStringList{"Sending email..."});
        QVERIFY(!m_settings.EmailSent);
        QVERIFY(!finished);
    }

    void secondSendRefusedWhileOneRuns() {
        m_peer->Replies["greeting"] = "";  // held back until the second request has been made
        bool firstDone = false;
        bool secondDone = false;
        m_notifier->PostEmail(kAlertBody, [&firstDone] { firstDone = true; });
        // Waiting until the peer counts the connection makes sure the first send is under way when
        // the second request is made.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->Connections, 1, 10000);
        // The second request is refused with a failure entry while the first keeps running; its
        // done callback still runs.
        m_notifier->PostEmail(kTestBody, [&secondDone] { secondDone = true; });

        QCOMPARE(m_window->Memo(), Shown(FailureEntry("Another email is still being sent.\r\n")));
        QVERIFY(m_notifier->IsSending());
        QTRY_VERIFY_WITH_TIMEOUT(secondDone, 10000);
        QVERIFY(!firstDone);

        // The late greeting lets the first send finish on the one connection; only the second
        // request left a failure entry.
        m_peer->SendGreeting("220 late but ready\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 20000);
        QVERIFY(m_settings.EmailSent);
        QCOMPARE(m_peer->Connections, 1);
        QCOMPARE(m_window->Memo().count(QStringLiteral("Unable to send email")), 1);
        QVERIFY(m_peer->MessageLines.contains("Tallycord error."));
        QCOMPARE(m_window->label4, (QStringList{"Sending email...", ""}));
    }

    // Mails after an alert: their own subject, EmailSent left alone, never two conversations.
    void followUpWaitsForTheRunningSendAndLeavesEmailSentAlone() {
        m_peer->Replies["greeting"] = "";  // the first send hangs until the greeting comes
        QStringList order;
        m_notifier->PostEmail(kTestBody, [&order] { order << "test"; });
        QTRY_COMPARE_WITH_TIMEOUT(m_peer->Connections, 1, 10000);
        // A follow-up made while a send runs waits rather than failing: 100 ms later there is
        // still one connection.
        m_notifier->PostFollowUp(kAlertBody, " - still failing",
                                 [&order](bool sent) { order << (sent ? "reminder" : "failed"); });
        QTest::qWait(100);
        QCOMPARE(m_peer->Connections, 1);
        // The greeting reply is set for the follow-up's new connection before the held greeting
        // goes to the first one.
        m_peer->Replies["greeting"] = "220 ready\r\n";  // for the follow-up's connection
        m_peer->SendGreeting("220 ready\r\n");
        // The test email finishes first, then the follow-up on a second connection, with its
        // suffix appended to the alert subject.
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"test", "reminder"}), 20000);
        QCOMPARE(m_peer->Connections, 2);
        QVERIFY(m_peer->MessageLines.contains("Subject: Tallycord - COM Error. - still failing"));
        QVERIFY(m_window->Memo().isEmpty());

        // With EmailSent cleared first, a successful follow-up leaves it false.
        m_settings.EmailSent = false;
        bool sent = false;
        m_notifier->PostFollowUp(kAlertBody, " - restored", [&sent](bool ok) { sent = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
        QVERIFY(!m_settings.EmailSent);
        QVERIFY(m_peer->MessageLines.contains("Subject: Tallycord - COM Error. - restored"));
    }

    void followUpThatCannotStartIsAFailureEntry() {
        // Unlike PostEmail, a follow-up that cannot start does not throw: its callback runs once,
        // before PostFollowUp returns, with false; the entry's message ends in CR LF and Label4 is
        // emptied.
        m_settings.MailPort = "25x";
        int done = 0;
        bool sent = true;
        m_notifier->PostFollowUp(kAlertBody, " - restored", [&](bool ok) {
            ++done;
            sent = ok;
        });
        QCOMPARE(done, 1);
        QVERIFY(!sent);
        QCOMPARE(m_window->Memo(), Shown(FailureEntry("'25x' is not a valid integer value\r\n")));
        QCOMPARE(m_window->label4.last(), QString());
        QCOMPARE(m_peer->Connections, 0);
    }

    // The server takes the message and resets the connection, so "QUIT" cannot be written. The
    // message counts as sent and the send ends as any other does; the failure is a notice of
    // the debug window, and the next send goes out.
    void connectionDroppedAfterTheMessageCountsAsSent() {
        // kReset makes the peer reset the connection right after accepting the message, so the
        // client cannot write QUIT.
        m_peer->Replies["."] = "250 2.0.0 OK queued\r\n" + ScriptedSmtpPeer::kReset;
        QVERIFY(Send(kAlertBody));
        QVERIFY(m_settings.EmailSent);
        QVERIFY(!m_peer->Lines.contains("QUIT"));
        QCOMPARE(m_window->label4, (QStringList{"Sending email...", ""}));
        const QString notice = QStringLiteral(
            "Email sent; the connection failed as it was closed: Socket Error # 10054\r\n"
            "Connection reset by peer.");
        // The notice follows the date line in the memo with no "Unable to send email", and goes to
        // the log as well, which MailWindow records as the priority in angle brackets and the
        // text.
        QCOMPARE(m_window->Memo(), Shown(kDateLine + u' ' + notice));
        QCOMPARE(m_window->memoAtLabel4.last(), m_window->Memo());
        QCOMPARE(m_window->log, QStringList{"<4>" + notice});

        // A following follow-up opens a second connection and succeeds, so the reset left no send
        // running.
        m_peer->Replies["."] = "250 2.0.0 OK queued\r\n";
        bool followUpSent = false;
        m_notifier->PostFollowUp(kAlertBody, " - restored",
                                 [&](bool sent) { followUpSent = sent; });
        QTRY_VERIFY_WITH_TIMEOUT(followUpSent, 30000);
        QCOMPARE(m_peer->Connections, 2);
    }

    void failedSendLeavesNothingBehind() {
        // After a refused RCPT, a second send on a new connection succeeds and adds no second
        // failure entry.
        m_peer->Replies["RCPT"] = "550 5.1.1 No such user\r\n";
        QVERIFY(Send(kAlertBody));
        QCOMPARE(m_window->Memo().count(QStringLiteral("Unable to send email")), 1);
        m_peer->Replies["RCPT"] = "250 OK\r\n";
        m_peer->Lines.clear();
        QVERIFY(Send(kTestBody));
        QVERIFY(m_settings.EmailSent);
        QCOMPARE(m_window->Memo().count(QStringLiteral("Unable to send email")), 1);
        QCOMPARE(m_peer->Connections, 2);
    }

private:
    // Fails if the done callback does not run within 30 s; then waits for the peer to see the
    // client close, unless there is no peer or nothing connected, and finally requires that no
    // send is still marked running.
    bool Send(const QString& body) {
        bool finished = false;
        m_notifier->PostEmail(body, [&finished] { finished = true; });
        if (!QTest::qWaitFor([&finished] { return finished; }, 30000)) {
            return false;
        }
        // What the client wrote last (QUIT) has reached the peer once the peer sees it close.
        const bool peerDone = !m_peer || m_peer->Connections == 0 ||
                              QTest::qWaitFor([this] { return m_peer->ClientClosed; }, 10000);
        return peerDone && !m_notifier->IsSending();
    }

    // The Date header the client should write: day and month names in the C locale, then the UTC
    // offset as a sign and four digits; an offset of -330 minutes gives "-0530", one of +60 gives
    // "+0100".
    QByteArray ExpectedDateHeader() const {
        const QDateTime now = m_clock.LocalNow();
        const int offset = now.offsetFromUtc() / 60;
        const int absolute = qAbs(offset);
        return QLocale::c().toString(now, "ddd, d MMM yyyy HH:mm:ss ").toLatin1() +
               (offset < 0 ? '-' : '+') + QByteArray::number(absolute / 60).rightJustified(2, '0') +
               QByteArray::number(absolute % 60).rightJustified(2, '0');
    }

    // m_clock is the only member init does not rebuild; no test here changes its msecs.
    FixedClock m_clock;
    SettingsModel m_settings;
    std::unique_ptr<ScriptedSmtpPeer> m_peer;
    std::unique_ptr<MailWindow> m_window;
    std::unique_ptr<EmailNotifier> m_notifier;
    QByteArray m_helo;
};

// QTEST_GUILESS_MAIN runs the tests under a core application without widgets, whose event loop the
// sockets and timers need.
QTEST_GUILESS_MAIN(TestEmailNotifier)
#include "tst_emailnotifier.moc"
