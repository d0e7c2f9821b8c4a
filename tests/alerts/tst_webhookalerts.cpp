/*
 * Drives WebhookAlerts and WebhookNotifier against a local HttpTestPeer, with a clock the tests
 * advance by hand and a Screen that records the debug text and status reports. init builds fresh
 * settings, a fresh peer and a fresh notifier for each test, and points the webhook URL at the
 * peer's port. The tests then call AlertDue and EpisodeEnded, and read back what the peer received
 * and what the screen showed. cleanup runs after every test and fails it if anything shown reveals
 * the URL path or the token. testRunner covers the command-line runner, which reads its webhook
 * and token from a settings file written to a temporary directory.
 */
#include "HttpTestPeer.h"
#include "alerts/TestWebhookRunner.h"
#include "alerts/WebhookAlerts.h"
#include "alerts/WebhookNotifier.h"
#include "base/DebugWindowView.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A fixed starting moment, so the timestamp in the debug text and the runner output is
// predictable; the expected strings spell it out as formatted in the English/US locale.
const int64_t kStart = QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)).toMSecsSinceEpoch();
// The path part of the URL; cleanup fails if "s3cr3t" or "/api" is ever shown, so displayed
// targets must stop at scheme, host and port.
const QString kSecretPath = QStringLiteral("/api/webhook/s3cr3t-id");
// Goes out as "Bearer <token>" in the authorization header, and must never appear on screen or in
// the runner's output.
const QString kToken = QStringLiteral("tok-5ecr3t");

// Both readings return the same msecs, so advancing msecs by hand moves wall time and monotonic
// time together; reminder timing is tested this way to the millisecond.
class SteppedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return msecs; }
    int64_t MonotonicMSecs() const override { return msecs; }
    int64_t msecs = kStart;
};

// The debug window and the front end's reports, as one text each.
class Screen final : public DebugWindowView, public WebhookStatusView {
public:
    // All appended text is concatenated into memo with no separator; the bool argument is ignored.
    void AppendText(const QString& text, bool) override { memo += text; }
    void ClearText() override { memo.clear(); }
    // Reports are recorded as exact strings ("<event> sent to <target>"), which the tests compare
    // whole.
    void ShowWebhookSent(WebhookEvent event, const QString& target) override {
        reports << WebhookMessage::EventName(event) + " sent to " + target;
    }
    void ShowWebhookFailed(WebhookEvent event, const QString& message) override {
        reports << WebhookMessage::EventName(event) + " failed: " + message;
    }

    QString memo;
    QStringList reports;
};

// The body is quoted back in the notifier's failure text, giving "HTTP 500: receiver says no" for
// Status(500).
HttpTestPeer::Response Status(int status) {
    HttpTestPeer::Response response;
    response.Status = status;
    response.Body = "receiver says no";
    return response;
}

// The peer never answers, so the request runs into the 300 ms time limit set in init.
HttpTestPeer::Response Silent() {
    HttpTestPeer::Response response;
    response.Silent = true;
    return response;
}

}  // namespace

// Lets HttpTestPeer::Response be a QTest data column and go through QFETCH.
Q_DECLARE_METATYPE(HttpTestPeer::Response)

class TestWebhookAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test: a new peer means a new port and an empty Received list, and settings
    // return to the defaults plus an enabled webhook with the token.
    void init() {
        m_settings = SettingsModel{};
        m_settings.WebhookEnabled = true;
        m_settings.WebhookToken = kToken;
        m_clock.msecs = kStart;
        m_screen = std::make_unique<Screen>();
        m_sink = std::make_unique<DebugWindowSink>(*m_screen);
        m_peer = std::make_unique<HttpTestPeer>();
        QVERIFY(m_peer->Listen());
        // The URL is known only after Listen, because the port comes from the peer.
        m_settings.WebhookURL =
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_peer->Port()).arg(kSecretPath);
        // The lambda supplies the port name that alerts carry in their "port" field; the fixed
        // locale makes the day and month names in the debug text English.
        m_notifier = std::make_unique<WebhookNotifier>(
            m_settings, *m_screen, *m_sink, m_clock, [] { return QStringLiteral("COM3"); },
            QLocale(QLocale::English, QLocale::UnitedStates));
        WebhookSenderOptions options;
        // Keeps the timeout row short; the failure text quotes the limit as "no answer within 300
        // ms".
        options.TimeLimit = std::chrono::milliseconds(300);
        m_notifier->SetSenderOptions(options);
        // Tests change m_settings after this point (remind minutes, recovery, URL, format) and
        // expect WebhookAlerts and the notifier to act on the new values.
        m_alerts = std::make_unique<WebhookAlerts>(m_settings, *m_notifier, m_clock);
    }

    void cleanup() {
        // No secret of the webhook in anything shown.
        m_sink->Flush();
        const QString shown = m_screen->memo + m_screen->reports.join(u'\n');
        QVERIFY2(!shown.contains(QStringLiteral("s3cr3t")), qPrintable(shown));
        QVERIFY2(!shown.contains(kToken), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("/api")), qPrintable(shown));
        // WebhookAlerts holds a reference to the notifier, so it is destroyed first, and the peer
        // is destroyed last, after any request could still reach it.
        m_alerts.reset();
        m_notifier.reset();
        m_peer.reset();
    }

    // Within one failing episode only the first AlertDue sends; EpisodeEnded arms it again.
    void oneAlertPerEpisodeUntilReArmed() {
        Due();
        Due(Expect::Nothing);
        QCOMPARE(Events(), QStringList{"alert"});
        m_alerts->EpisodeEnded(QString());  // a passing tick: re-armed, nothing to recover from
        Due();
        QCOMPARE(Events(), (QStringList{"alert", "alert"}));
        const QJsonObject alert = Json(0);
        QCOMPARE(alert.value("message").toString(), QStringLiteral("alert body"));
        QCOMPARE(alert.value("port").toString(), QStringLiteral("COM3"));
        // The token arrives as a bearer credential in the authorization header.
        QCOMPARE(m_peer->Received().constFirst().Headers.value("authorization"),
                 "Bearer " + kToken.toUtf8());
        // The report names the target without the path.
        QCOMPARE(m_screen->reports.constFirst(),
                 QStringLiteral("alert sent to http://127.0.0.1:%1").arg(m_peer->Port()));
    }

    // A failed alert is logged and tried again at the next failing tick, which then succeeds.
    void failureIsLoggedAndRetriedAtTheNextFailingTick_data() {
        QTest::addColumn<HttpTestPeer::Response>("failure");
        QTest::addColumn<QString>("why");
        QTest::newRow("500") << Status(500) << "HTTP 500: receiver says no";
        QTest::newRow("timeout") << Silent() << "no answer within 300 ms";
    }

    void failureIsLoggedAndRetriedAtTheNextFailingTick() {
        QFETCH(HttpTestPeer::Response, failure);
        QFETCH(QString, why);
        // The peer answers requests in order: the first gets the failure, the second gets a
        // default Response, which counts as delivered.
        m_peer->SetResponses({failure, HttpTestPeer::Response{}});
        Due();
        QCOMPARE(Events(), QStringList{"alert"});
        m_sink->Flush();
        const QString target = QStringLiteral("http://127.0.0.1:%1").arg(m_peer->Port());
        // The debug entry is the kStart timestamp, the event, the target without path and the
        // reason, followed by a second line.
        QCOMPARE(m_screen->memo, "Mon 04 Mar 2024 - 14:07:09 Webhook (alert): " + target + ": " +
                                     why + "\nUnable to send webhook");
        QCOMPARE(m_screen->reports, QStringList{"alert failed: " + target + ": " + why});
        // The next failing tick sends the alert again because the first one was not delivered.
        Due();
        QCOMPARE(Events(), (QStringList{"alert", "alert"}));
        QCOMPARE(m_screen->reports.last(), "alert sent to " + target);
        Due(Expect::Nothing);  // delivered: no more until re-armed
        QCOMPARE(Events(), (QStringList{"alert", "alert"}));
    }

    void remindersFollowEveryRemindMinutes() {
        // 2 minutes is 120000 ms between reminders.
        m_settings.MailRemindMinutes = 2;
        Due();
        // 119999 ms after the alert is one millisecond short, so nothing is sent.
        m_clock.msecs += 2 * 60 * 1000 - 1;
        Due(Expect::Nothing);
        QCOMPARE(Events(), QStringList{"alert"});
        // At exactly 120000 ms the reminder is due.
        m_clock.msecs += 1;
        Due();
        // At 180000 ms the next reminder, due at 240000 ms, is still ahead.
        m_clock.msecs += 60 * 1000;
        Due(Expect::Nothing);
        QCOMPARE(Events(), (QStringList{"alert", "reminder"}));
        const QJsonObject reminder = Json(1);
        // A reminder's title is the subject with " - still failing" appended.
        QCOMPARE(reminder.value("title").toString(),
                 QStringLiteral("Tallycord - COM Error. - still failing"));
    }

    // A recovery is sent only when MailRecovery is on and the episode's alert was delivered.
    void recoveryFollowsADeliveredAlertOnly_data() {
        QTest::addColumn<bool>("alertDelivered");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("delivered") << true << true << QStringList{"alert", "recovery"};
        QTest::newRow("recovery off") << true << false << QStringList{"alert"};
        QTest::newRow("alert failed") << false << true << QStringList{"alert"};
    }

    void recoveryFollowsADeliveredAlertOnly() {
        QFETCH(bool, alertDelivered);
        QFETCH(bool, recovery);
        QFETCH(QStringList, events);
        m_settings.MailRecovery = recovery;
        // The first response goes to the alert; the second goes to a recovery, if one is sent.
        m_peer->SetResponses(
            {alertDelivered ? HttpTestPeer::Response{} : Status(500), HttpTestPeer::Response{}});
        Due();
        m_alerts->EpisodeEnded(QStringLiteral("recovery body"));
        // Waits for the expected count, then 100 ms more so that an extra request would show up in
        // Received.
        QVERIFY(QTest::qWaitFor([&] { return Events().size() >= events.size(); }, 5000));
        QTest::qWait(100);  // time for a request that should not come
        QCOMPARE(Events(), events);
        if (events.size() == 2) {
            QCOMPARE(Json(1).value("message").toString(), QStringLiteral("recovery body"));
        }
    }

    // Traffic that resumes while the alert is still on its way: the recovery follows once the
    // alert is delivered.
    void recoveryWaitsForTheAlertUnderWay() {
        // Returns while the alert request is still open, so EpisodeEnded arrives before its
        // answer.
        Due(Expect::NoWait);
        m_alerts->EpisodeEnded(QStringLiteral("recovery body"));
        QVERIFY(QTest::qWaitFor([&] { return Events().size() == 2; }, 5000));
        QCOMPARE(Events(), (QStringList{"alert", "recovery"}));
    }

    // SendMail on does not enable the webhook; only WebhookEnabled does.
    void nothingWhileDisabled() {
        m_settings.WebhookEnabled = false;
        m_settings.SendMail = true;
        Due(Expect::Nothing);
        m_alerts->EpisodeEnded(QStringLiteral("recovery body"));
        QTest::qWait(100);
        QVERIFY(m_peer->Received().isEmpty());
    }

    // With no URL the message has no target prefix; with an unknown format it starts with the
    // target, cut to scheme, host and port.
    void unusableSettingsAreFailureEntries_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("message");
        QTest::newRow("no URL") << ""
                                << "json"
                                << "the webhook URL must be an http:// or https:// address";
        QTest::newRow("unknown format") << "http://127.0.0.1:1/api/x"
                                        << "slack"
                                        << "http://127.0.0.1:1: the webhook format \"slack\" is "
                                           "unknown; use json or ntfy";
    }

    void unusableSettingsAreFailureEntries() {
        QFETCH(QString, url);
        QFETCH(QString, format);
        QFETCH(QString, message);
        m_settings.WebhookURL = url;
        m_settings.WebhookFormat = format;
        Due();
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->reports.isEmpty(); }, 5000));
        QCOMPARE(m_screen->reports, QStringList{"alert failed: " + message});
    }

    // The command line's test: the settings file's webhook, event "test", whether or not the
    // webhook is enabled; the token from the token file or the service's credential, read by
    // the password file's rules.
    void testRunner_data() {
        // tokenSource selects a Token key, a TokenFile entry or a credential file; mode is the
        // token file's Unix permission in octal.
        QTest::addColumn<QString>("tokenSource");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        const QString sent = QStringLiteral("Test webhook sent to http://127.0.0.1:%1.");
        QTest::newRow("token in the file") << "key" << 0600 << 0 << sent;
        QTest::newRow("token file") << "TokenFile" << 0600 << 0 << sent;
        QTest::newRow("service credential") << "credential" << 0400 << 0 << sent;
        // Group and others may read the token file, so the run ends with exit code 1 and no
        // request; %1 and %2 are filled in after the run.
        QTest::newRow("token file others may read")
            << "TokenFile" << 0644 << 1
            << "Mon 04 Mar 2024 - 14:07:09 Webhook (test): http://127.0.0.1:%1: The password file "
               "%2 is readable by group or others, so it is not used; let only its owner read it "
               "(chmod 600).\nUnable to send webhook";
    }

    void testRunner() {
        QFETCH(QString, tokenSource);
        QFETCH(int, mode);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // As a credential the token is read from a file named webhook-token in the credentials
        // directory; otherwise the file is "tok", which only the TokenFile row names.
        const QString tokenPath = dir.filePath(
            tokenSource == "credential" ? QStringLiteral("webhook-token") : QStringLiteral("tok"));
        QFile tokenFile(tokenPath);
        QVERIFY(tokenFile.open(QIODevice::WriteOnly));
        tokenFile.write(kToken.toUtf8() + "\n");
        tokenFile.close();
        // Maps the octal bits to QFileDevice flags: 0644 gives
        // ReadOwner|WriteOwner|ReadGroup|ReadOther, that is 0x6044, and 0400 gives 0x4000.
        QVERIFY(tokenFile.setPermissions(QFileDevice::Permissions::fromInt(
            (mode & 0400 ? 0x4000 : 0) | (mode & 0200 ? 0x2000 : 0) | (mode & 040 ? 0x0040 : 0) |
            (mode & 04 ? 0x0004 : 0))));
        // The ComPort section's Port is what the test message carries in its "port" field.
        QByteArray ini =
            "[ComPort]\r\nPort=/dev/ttyACM0\r\n[Webhook]\r\nURL=" + m_settings.WebhookURL.toUtf8() +
            "\r\n";
        if (tokenSource == "key") {
            ini += "Token=" + kToken.toUtf8() + "\r\n";
        } else if (tokenSource == "TokenFile") {
            ini += "TokenFile=tok\r\n";
        }
        QFile iniFile(dir.filePath("Tallycord.ini"));
        QVERIFY(iniFile.open(QIODevice::WriteOnly));
        iniFile.write(ini);
        iniFile.close();
        // The old value is restored after the run so that it does not leak into later tests; rows
        // other than the credential row run with it set empty.
        const QByteArray credentials = qgetenv("CREDENTIALS_DIRECTORY");
        qputenv("CREDENTIALS_DIRECTORY",
                tokenSource == "credential" ? dir.path().toUtf8() : QByteArray());
        TestWebhookRunner runner(
            SettingsLocation(QCoreApplication::applicationFilePath(), iniFile.fileName()), m_clock,
            TestWebhookRunner::Token::FromSettingsFile,
            QLocale(QLocale::English, QLocale::UnitedStates));
        QString printed;
        int code = -1;
        // Both output callbacks write to printed, so the last text from either one is what gets
        // compared.
        runner.Start([&printed](const QString& text) { printed = text; },
                     [&printed](const QString& text) { printed = text; },
                     [&code](int result) { code = result; });
        // code starts at -1 and becomes the exit code when the runner finishes.
        QVERIFY(QTest::qWaitFor([&] { return code >= 0; }, 10000));
        qputenv("CREDENTIALS_DIRECTORY", credentials);
        output.replace(QStringLiteral("%1"), QString::number(m_peer->Port()));
        QCOMPARE(printed, output.replace(QStringLiteral("%2"), tokenPath));
        QCOMPARE(code, exitCode);
        // The token must not appear even in an error message.
        QVERIFY(!printed.contains(kToken));
        if (exitCode != 0) {
            QVERIFY(m_peer->Received().isEmpty());
            return;
        }
        QCOMPARE(m_peer->Received().size(), 1);
        QCOMPARE(m_peer->Received().constFirst().Headers.value("authorization"),
                 "Bearer " + kToken.toUtf8());
        const QJsonObject test = Json(0);
        QCOMPARE(test.value("event").toString(), QStringLiteral("test"));
        QCOMPARE(test.value("port").toString(), QStringLiteral("/dev/ttyACM0"));
        // The test message is the timestamp, a blank line and a fixed text.
        QCOMPARE(test.value("message").toString(),
                 QStringLiteral("Mon 04 Mar 2024 - 14:07:09\n\nTest webhook from Tallycord."));
    }

private:
    // A failing tick. One that sends waits for its answer; one that should send nothing gives a
    // request that was wrongly started the time to reach the peer.
    enum class Expect { Request, Nothing, NoWait };
    // Counts the reports before the call; Request waits until a new report (sent or failed)
    // appears, Nothing waits 100 ms, and NoWait returns at once.
    void Due(Expect expect = Expect::Request) {
        const qsizetype reports = m_screen->reports.size();
        m_alerts->AlertDue(QStringLiteral("alert body"));
        if (expect == Expect::Nothing) {
            QTest::qWait(100);
        }
        if (expect == Expect::Request) {
            QVERIFY2(QTest::qWaitFor([&] { return m_screen->reports.size() > reports; }, 5000),
                     "the request never ended");
        }
    }

    // Lists each received body's "event" field in arrival order; a body that is not a JSON object
    // yields an empty string.
    QStringList Events() const {
        QStringList events;
        for (const HttpTestPeer::Request& request : m_peer->Received()) {
            events << QJsonDocument::fromJson(request.Body).object().value("event").toString();
        }
        return events;
    }

    // index must be below the number of received requests; at() asserts otherwise.
    QJsonObject Json(qsizetype index) const {
        return QJsonDocument::fromJson(m_peer->Received().at(index).Body).object();
    }

    SettingsModel m_settings;
    SteppedClock m_clock;
    std::unique_ptr<Screen> m_screen;
    std::unique_ptr<DebugWindowSink> m_sink;
    std::unique_ptr<HttpTestPeer> m_peer;
    std::unique_ptr<WebhookNotifier> m_notifier;
    std::unique_ptr<WebhookAlerts> m_alerts;
};

QTEST_GUILESS_MAIN(TestWebhookAlerts)
#include "tst_webhookalerts.moc"
