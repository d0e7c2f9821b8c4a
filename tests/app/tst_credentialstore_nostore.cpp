// The credential store where the session has none: the password stays in the settings file.
#include "CoreStart.h"
#include "DebugWindowOnly.h"
#include "HttpTestPeer.h"
#include "PrivateBus.h"
#include "SilentFrontEnd.h"
#include "SilentSecretService.h"
#include "StoreProbe.h"
#include "TestFiles.h"
#include "app/ClosingSave.h"
#include "app/TallycordCore.h"
#include "settings/CredentialStore.h"
#include "settings/IniFile.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/SettingsStore.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <pty.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The longest any spy or QTRY here waits, in milliseconds. It is kept apart from the timeouts each
// Run hands its credential store, which are 10 s and 1 s.
constexpr int kWaitMs = 20000;

// A port settings storage that neither reads nor writes. A SettingsStore built on it touches only
// the mail settings and the credential store it is given.
class NoPort : public PortSettingsStorage {
public:
    void LoadPortSettings(const QString&) override {}
    void SavePortSettings(IniFile&) override {}
};

// Members are built in the order they are declared, not the order of the initializer list. The
// model must come before credentials, and credentials before settings, because credentials and
// settings take them by reference. Reordering the fields would hand those constructors objects
// that are not built yet.
struct Run {
    // The timeout is how long the credential store waits for a Secret Service before going on
    // without it. The hanging-store test below cuts a load off after about 1 s on that basis.
    Run(const QString& iniPath, std::chrono::milliseconds timeout)
        : credentials(model, StoredSecret::MailPassword(), QStringLiteral("TallycordTest"),
                      QStringLiteral("MailPassword"), timeout),
          settings(iniPath, QStringLiteral("/tmp/data.txt"), model, options, port, {&credentials}) {
    }

    SettingsModel model;
    MainWindowOptionValues options;
    NoPort port;
    CredentialStore credentials;
    SettingsStore settings;
};

// The signal may already have been emitted before the wait starts, because a load or save can
// finish at once. Checking the spy first avoids waiting 20 s for a second emission that never
// comes.
bool WaitFor(QSignalSpy& spy) {
    return !spy.isEmpty() || spy.wait(kWaitMs);
}

// Yields an empty array when the file cannot be opened. A missing file then fails the contains and
// startsWith checks instead of stopping the test.
QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestCredentialStoreWithoutStore : public QObject {
    Q_OBJECT

private:
    // Every test shares this folder and its Tallycord.ini. Tests that need particular content
    // therefore truncate the file before writing it.
    QTemporaryDir m_dir;

    QString IniPath() const { return m_dir.filePath(QStringLiteral("Tallycord.ini")); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        // Every test below assumes no Secret Service name is on the session bus. If one were, a
        // keyring would answer and the "no store" outcomes would not hold.
        QVERIFY(!bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value());
    }

    // No store keeps the password: the settings file's value stays where it was, and the
    // user is told, once.
    void passwordStaysInTheFile() {
        QFile file(IniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Mail]\r\nPassword=hunter2-in-file\r\nLogin=1\r\nSubject=s\r\n");
        file.close();

        // The settings store reads the file and hands the Password value to the credential store.
        // The credential store then tries the bus, finds no store and keeps that value.
        Run run(IniPath(), 10s);
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy notices(&run.credentials, &CredentialStore::notice);
        run.settings.Load();
        QVERIFY(WaitFor(loaded));
        QCOMPARE(run.model.MailPassword, QStringLiteral("hunter2-in-file"));
        QVERIFY(!run.credentials.IsAvailable());
        const QString status = QStringLiteral(
            "No credential store answered: the mail password is taken from the settings file "
            "and stays there.");
        QCOMPARE(run.credentials.StatusText(), status);
        // Exactly one notice is sent, and its text equals StatusText. The same notice count is
        // checked again after the saves below.
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), status);

        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        // Credentials are saved before settings. With no store, the settings save must still write
        // the password into the file instead of emptying it.
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        run.settings.Save();
        QCOMPARE(notices.count(), 1);  // the same news is not told twice
        QCOMPARE(run.model.MailPassword, QStringLiteral("hunter2-in-file"));
        // The password line keeps its place between the same neighbouring lines. This shows the
        // value was written back where it was rather than appended.
        QVERIFY(ContentOf(IniPath()).contains("\r\nPassword=hunter2-in-file\r\nLogin=1\r\n"));
        // Nothing under the private home directory holds the password. So no fallback file store
        // was used in place of the Secret Service.
        QCOMPARE(StoreProbe::FilesContaining(PrivateHome(), QStringLiteral("hunter2")),
                 QStringList());

        // An alert that failed for want of the password brings the news back.
        run.credentials.RepeatNotice();
        QCOMPARE(notices.count(), 2);
    }

    void userToldWhatTheMissingStoreMeans_data() {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("passwordKey");
        QTest::addColumn<QString>("typed");  // after the load; empty: none
        QTest::addColumn<QString>("status");
        QTest::newRow("login without a password")
            << true << ""
            << ""
            << "No credential store answered and no mail password is set: emails that need the "
               "login will fail.";
        QTest::newRow("no login, no password") << false << ""
                                               << ""
                                               << "";
        QTest::newRow("typed in this run")
            << true << "old"
            << "typed-later"
            << "No credential store answered: the mail password will not be kept after the "
               "program ends.";
    }

    void userToldWhatTheMissingStoreMeans() {
        QFETCH(bool, login);
        QFETCH(QString, passwordKey);
        QFETCH(QString, typed);
        QFETCH(QString, status);
        Run run(IniPath(), 10s);
        run.model.MailLogin = login;
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy notices(&run.credentials, &CredentialStore::notice);
        // Load is called directly with the row's value, so the ini file in m_dir is not read for
        // these rows.
        run.credentials.Load(passwordKey);
        QVERIFY(WaitFor(loaded));
        if (!typed.isEmpty()) {
            run.model.MailPassword = typed;
            QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
            run.credentials.Save();
            QVERIFY(WaitFor(saved));
        }
        QCOMPARE(run.credentials.StatusText(), status);
        // The last notice is compared, not the first. In the "typed in this run" row, the notice
        // sent by the save must carry the newer status.
        QCOMPARE(notices.isEmpty() ? QString() : notices.last().at(0).toString(), status);
    }

    void hangingStoreIsCutOffByTheTimeout() {
        SilentSecretService silent;
        QVERIFY(silent.Register());

        // With a 1 s timeout, the load can end only by giving up on the registered service, which
        // takes its calls but gives no answer.
        Run run(IniPath(), 1s);
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy notices(&run.credentials, &CredentialStore::notice);
        QElapsedTimer clock;
        clock.start();
        run.credentials.Load(QStringLiteral("from-key"));
        QVERIFY(WaitFor(loaded));
        // The threshold is 900 rather than 1000 ms to allow for timer coarseness. Finishing sooner
        // would mean the load ended without waiting for the timeout.
        QVERIFY2(clock.elapsed() >= 900, "finished before the store could have answered");
        QVERIFY(silent.CallsSeen() > 0);
        // After the timeout the value Load was given is kept as the password, just as when no
        // service is registered.
        QCOMPARE(run.model.MailPassword, QStringLiteral("from-key"));
        QVERIFY(!run.credentials.IsAvailable());
        QCOMPARE(notices.count(), 1);

        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        clock.restart();
        // Once the store is marked unavailable, a save finishes without a second long wait and
        // sends no further notice.
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        QVERIFY(clock.elapsed() < kWaitMs);
        QCOMPARE(notices.count(), 1);
    }

    // Closing while the store has not answered the start's question: the file is saved once
    // the wait is over, and the password it held is still there.
    void closingSaveGoesOnWithoutAHangingStore() {
        SilentSecretService silent;
        QVERIFY(silent.Register());
        QFile file(IniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Mail]\r\nPassword=hunter2-in-file\r\nSubject=s\r\n");
        file.close();

        Run run(IniPath(), 10s);
        run.settings.Load();
        // The 10 s timeout and the silent service keep the start's load pending while the closing
        // save begins.
        QVERIFY(run.credentials.IsLoading());
        run.model.MailSubject = QStringLiteral("changed");
        ClosingSave closing(run.settings, {&run.credentials});
        QSignalSpy finished(&closing, &ClosingSave::finished);
        // ClosingSave gets 300 ms. It must finish and write the file even though the credential
        // load is still pending afterwards. An empty string in finished means no error.
        closing.Start(300ms);
        QVERIFY(closing.IsRunning());
        QVERIFY(WaitFor(finished));
        QVERIFY(run.credentials.IsLoading());  // still waiting for the store
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        // The file starts with the unchanged password line followed by the changed subject. So the
        // pending load neither emptied nor moved the password.
        QVERIFY(ContentOf(IniPath()).startsWith(
            "[Mail]\r\nPassword=hunter2-in-file\r\nSubject=changed\r\n"));
    }

    // The webhook token as the mail password: with no store it stays in the settings file, is
    // sent from there, and the user is told where it is; the debug window and its log never
    // show the token.
    void tokenStaysInTheFileAndIsNeverShown() {
        HttpTestPeer peer;
        QVERIFY(peer.Listen());
        // The receiver answers 500, so the test webhook fails. Its failure entry is then what the
        // debug window shows of the webhook.
        peer.SetResponses({HttpTestPeer::Response{500, {}, "no thanks"}});
        QVERIFY(WriteFile(IniPath(), QStringLiteral("[Webhook]\r\nURL=http://127.0.0.1:%1/hook/p4th"
                                                    "\r\nToken=tk-in-file\r\n")
                                         .arg(peer.Port())
                                         .toUtf8()));

        // Only the executable path is given, and the test expects this to read the same file as
        // IniPath(): m_dir/Tallycord.ini beside the executable.
        CoreStart start(m_dir.filePath(QStringLiteral("Tallycord")), kWaitMs);
        QVERIFY(start.Load());
        QCOMPARE(start.settings.WebhookToken, QStringLiteral("tk-in-file"));
        const QString notice = QStringLiteral(
            "No credential store answered: the webhook token is taken from the settings file and "
            "stays there.");
        QCOMPARE(start.core.WebhookCredentials().StatusText(), notice);
        QCOMPARE(start.PostTestWebhook(), QStringLiteral("failed"));
        QCOMPARE(peer.Received().size(), 1);
        QCOMPARE(peer.Received().constFirst().Headers.value("authorization"),
                 QByteArray("Bearer tk-in-file"));

        QCOMPARE(start.Close(), QString());
        QVERIFY(ReadFile(IniPath()).contains("\r\nToken=tk-in-file\r\n"));
        const QString shown = start.Shown();
        // The notice is shown once and logged once, with the "<4>" prefix. The log holds no other
        // line, so the webhook failure adds no log entry.
        QCOMPARE(start.window.memo.count(notice), 1);
        QCOMPARE(start.window.log, QStringList{QStringLiteral("<4>") + notice});
        QVERIFY(shown.contains(QStringLiteral("Unable to send webhook")));
        // The failure is reported without the token or the "p4th" part of the URL path.
        QVERIFY(!shown.contains(QStringLiteral("tk-in-file")) && !shown.contains("p4th"));
    }

    // With the login on and no store, the debug window says at start that no password is
    // set, and says it again when an alert then fails; a log has each of them as a warning.
    void missingStoreToldAtStartAndAfterAFailedAlert() {
        int master = -1;
        int slave = -1;
        char device[256] = {};
        // openpty gives a terminal device whose name is written as the ComPort port, so the core
        // has a port it can open.
        QCOMPARE(::openpty(&master, &slave, device, nullptr, nullptr), 0);
        const auto closePty = qScopeGuard([&] {
            ::close(slave);
            ::close(master);
        });
        // Listening picks a free local port, and closing the server leaves nothing on it. The mail
        // server setting then points at a port that refuses connections.
        QTcpServer refusing;  // a port that was just free refuses the connection
        QVERIFY(refusing.listen(QHostAddress::LocalHost));
        const quint16 mailPort = refusing.serverPort();
        refusing.close();
        QFile file(IniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[ComPort]\r\nPort=%1\r\n[Mail]\r\nPackets=1\r\nRetry=0\r\n"
                                  "SendMail=1\r\nServer=127.0.0.1\r\nEmailPort=%2\r\nLogin=1\r\n"
                                  "Username=me\r\nTo=ops@example.com\r\nFrom=t@example.com\r\n")
                       .arg(QString::fromLocal8Bit(device))
                       .arg(mailPort)
                       .toUtf8());
        file.close();

        SettingsModel settings;
        DebugWindowOnly window;
        SystemClock clock;
        TallycordCore core(settings, window, window, window, clock,
                           m_dir.filePath(QStringLiteral("Tallycord")));
        // The pause hands its continuation back at once, so any step the core would delay runs
        // without waiting.
        core.SetPause([](int, std::function<void()> then) { then(); });
        QVERIFY(core.LoadSettings());
        const QString notice = QStringLiteral(
            "No credential store answered and no mail password is set: emails that need the "
            "login will fail.");
        // The notice must appear exactly once at start, before any alert has run.
        QTRY_COMPARE_WITH_TIMEOUT(window.memo.count(notice), 1, kWaitMs);

        core.ToggleConnection();
        QVERIFY(core.ComPort().Connected());
        // A shorter Timer1 interval brings the next step on sooner, so the wait below does not
        // depend on the file's timing.
        core.Timer1().SetInterval(200);
        QTRY_VERIFY_WITH_TIMEOUT(window.memo.count(notice) >= 2, kWaitMs);
        // The first email failure comes before the last copy of the notice. This shows the repeat
        // follows a failed alert rather than the start.
        QVERIFY(window.memo.indexOf(QStringLiteral("Unable to send email")) <
                window.memo.lastIndexOf(notice));
        // Disconnecting stops further alerts before the memo and log are counted.
        core.ToggleConnection();
        QCOMPARE(window.log.count(QStringLiteral("<4>") + notice), window.memo.count(notice));
        // Every log line is a warning copy of the notice, one per appearance in the memo. Neither
        // the email failure nor anything else is logged here.
        QCOMPARE(window.log.size(), window.memo.count(notice));
    }
};

int main(int argc, char** argv) {
    // The test object and the application are created inside the callback, so they exist only
    // within the private D-Bus session RunInPrivateBus sets up.
    return RunInPrivateBus(argc, argv, [](int count, char** arguments) {
        QCoreApplication app(count, arguments);
        TestCredentialStoreWithoutStore test;
        return QTest::qExec(&test, count, arguments);
    });
}

#include "tst_credentialstore_nostore.moc"
