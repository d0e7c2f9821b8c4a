/*
 * Drives Watchdog through fakes: port open and close callbacks that log to FakeMainWindow::log,
 * mail callbacks that record alerts and follow-ups, a pause callback that logs and keeps its
 * continuation, and a SteppedClock moved by hand. Tick compares the packet count with the
 * WatchPackets threshold; a failing tick may write a note, close the port, pause 1000 ms and
 * reopen, then post at most one alert per episode, followed by reminders and a recovery email
 * through the follow-up callback. A packet, a passing tick or ConnectionChanged ends an episode.
 * The last tests cover how WatchdogTimer turns seconds into an interval and when it restarts.
 */
#include "alerts/Watchdog.h"
#include "alerts/WatchdogTimer.h"
#include "base/Exception.h"
#include "settings/MainWindowOptionValues.h"

#include <QTest>

namespace {

// Wall-clock start, 4 March 2024 14:07:09 local time, which kAlertBody and the expected notes
// show.
const int64_t kStart = QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)).toMSecsSinceEpoch();
const int64_t kBoot = 42000;  // the monotonic reading at kStart: seconds since boot
// One hour in milliseconds, for stepping the clocks.
const int64_t kHour = 60 * 60000;

// Stands still until a test moves it on: time passing moves both readings, a step of the
// system's clock only the wall clock.
class SteppedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return msecs; }
    int64_t MonotonicMSecs() const override { return monotonic; }
    void Pass(int64_t ms) {
        msecs += ms;
        monotonic += ms;
    }
    int64_t msecs = kStart;
    int64_t monotonic = kBoot;
};

// The alert the watchdog builds at kStart for port COM1; "\n\r" separates its lines.
const QString kAlertBody = QStringLiteral(
    "Mon 04 Mar 2024 - 14:07:09\n\rTallycord error.\n\rCommunication failed on COM1");

// The debug window, and a log of the port's steps and pauses.
class FakeMainWindow final : public DebugWindowView {
public:
    FakeMainWindow() { options.SetWriteFile(true); }

    // The memo collects all text, and scrolled records whether any append asked to scroll.
    void AppendText(const QString& text, bool scrollToEnd) override {
        memo += text;
        scrolled = scrolled || scrollToEnd;
    }
    void ClearText() override { memo.clear(); }

    MainWindowOptionValues options;
    QStringList log;
    QString memo;
    bool scrolled = false;
};

}  // namespace

class TestWatchdog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_settings = SettingsModel{};
        m_window = std::make_unique<FakeMainWindow>();
        m_sink = std::make_unique<DebugWindowSink>(*m_window);
        // Every flag is reset so that one test's failures cannot leak into the next; by default
        // mail and follow-ups succeed and pauses end at once.
        m_closeFails = m_openFails = m_sending = m_holdAlert = m_mailThrows = false;
        m_mailWorks = m_followUpsWork = m_pauseAtOnce = true;
        m_posted.clear();
        m_followUps.clear();
        m_bodyNote.clear();
        m_afterPause = nullptr;
        m_alertDone = nullptr;
        // The clocks go back to kStart and kBoot before the watchdog is built.
        m_clock = SteppedClock{};
        // Close, open and the port's name; close and open log themselves and throw when their flag
        // is set.
        Watchdog::Port port{[this] {
                                m_window->log << "close";
                                if (m_closeFails) {
                                    throw Exception(QStringLiteral("close failed"));
                                }
                            },
                            [this] {
                                m_window->log << "open";
                                if (m_openFails) {
                                    throw Exception(QStringLiteral("open failed"));
                                }
                            },
                            [] { return QStringLiteral("COM1"); }};
        Watchdog::Mail mail{
            [this](const QString& body, std::function<void()> done) {
                if (m_mailThrows) {
                    throw Exception(QStringLiteral("'x' is not a valid integer value"));
                }
                m_posted << body;
                // The alert's end sets EmailSent to m_mailWorks before telling the watchdog; with
                // m_holdAlert it waits for FinishAlert, so a test can act while the alert is in
                // flight.
                m_alertDone = [this, done] {
                    m_settings.EmailSent = m_mailWorks;
                    done();
                };
                if (!m_holdAlert) {
                    FinishAlert();
                }
            },
            [this](const QString& body, const QString& suffix, std::function<void(bool)> done) {
                // Recorded as suffix, "|", body; the completion may be empty.
                m_followUps << suffix + u'|' + body;
                if (done) {
                    done(m_followUpsWork);
                }
            },
            [this] { return m_sending; },
            [this](const QString& body) {
                // Adds a note after the body the way the rest of the program would, for tests that
                // set m_bodyNote.
                return m_bodyNote.isEmpty() ? body : body + "\n\r" + m_bodyNote;
            }};
        m_watchdog = std::make_unique<Watchdog>(
            m_settings, m_window->options, *m_sink, port, mail, m_clock,
            [this](int ms, std::function<void()> then) {
                m_window->log << QStringLiteral("pause %1").arg(ms);
                m_afterPause = std::move(then);
                if (m_pauseAtOnce) {
                    EndPause();
                }
            },
            QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void failingTickNotesReopensAndAlerts() {
        m_settings.SendMail = true;
        m_watchdog->Tick();
        m_sink->Flush();
        // The ordinary note shows only the time, followed by "- COM Port Error.".
        QCOMPARE(m_window->memo, QStringLiteral("14:07:09- COM Port Error."));
        QVERIFY(!m_window->scrolled);
        // Close, a 1000 ms pause, then open, in that order.
        QCOMPARE(m_window->log, (QStringList{"close", "pause 1000", "open"}));
        QCOMPARE(m_posted, QStringList{kAlertBody});
    }

    // The default threshold here is two packets, as the test's name says.
    void ticksAlternateWithOnePacketPerIntervalAtThresholdTwo() {
        m_settings.RetryPort = false;
        QList<bool> passed;
        for (int interval = 0; interval < 4; ++interval) {
            // Trace: a count of 1 fails and is kept, 2 passes and resets to 0, and the pattern
            // repeats, so the ticks go fail, pass, fail, pass and end at 0.
            ++m_settings.PacketCount;  // one packet during the interval
            m_window->memo.clear();
            m_watchdog->Tick();
            m_sink->Flush();
            passed << m_window->memo.isEmpty();
        }
        QCOMPARE(passed, (QList<bool>{false, true, false, true}));
        QCOMPARE(m_settings.PacketCount, 0);
    }

    // A threshold of zero or below makes every tick pass: each one re-arms and none touches the
    // port.
    void thresholdZeroOrBelowAlwaysPasses() {
        for (int threshold : {0, -5}) {
            m_settings.WatchPackets = threshold;
            m_settings.EmailSent = true;
            m_watchdog->Tick();
            QVERIFY(!m_settings.EmailSent);
            QVERIFY(m_window->log.isEmpty());
        }
    }

    void oneAlertPerEpisodeUntilTrafficReArms() {
        m_settings.SendMail = true;
        m_watchdog->Tick();
        m_watchdog->Tick();
        // The second failing tick of the same episode posts nothing.
        QCOMPARE(m_posted.size(), 1);

        m_watchdog->CountPacket();
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 2);

        m_settings.PacketCount = 2;  // a passing tick re-arms as well
        m_watchdog->Tick();
        // The cleared EmailSent shows the re-arm.
        QVERIFY(!m_settings.EmailSent);
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 3);
    }

    // Every way the alert's flag is cleared, and the one tick that leaves it set.
    void reArmingTransitions_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("reArmed");
        QTest::addColumn<int>("count");
        QTest::newRow("packet") << "packet" << true << 42;
        QTest::newRow("passing tick") << "passing tick" << true << 0;
        QTest::newRow("connect or disconnect") << "connection" << true << 41;
        QTest::newRow("failing tick") << "failing tick" << false << 41;
    }

    void reArmingTransitions() {
        QFETCH(QString, event);
        m_settings.RetryPort = false;
        m_settings.EmailSent = true;
        // Trace from 41: a packet makes 42 and re-arms; a connection change re-arms and leaves 41;
        // a tick with threshold 41 passes and resets to 0; a tick with threshold 42 fails and
        // keeps both the count and the flag.
        m_settings.PacketCount = 41;
        if (event == "packet") {
            QCOMPARE(m_watchdog->CountPacket(), 42);
        } else if (event == "connection") {
            m_watchdog->ConnectionChanged();
        } else {
            m_settings.WatchPackets = event == "passing tick" ? 41 : 42;
            m_watchdog->Tick();
        }
        QTEST(!m_settings.EmailSent, "reArmed");
        QTEST(int(m_settings.PacketCount), "count");
    }

    void aSuccessfulTestEmailSuppressesTheNextAlert() {
        m_settings.SendMail = true;
        // A successful test email leaves EmailSent set, which counts as an alert already sent.
        m_settings.EmailSent = true;
        m_watchdog->Tick();
        QVERIFY(m_posted.isEmpty());
    }

    void anUnreachableServerIsTriedAtEveryFailingTick() {
        m_settings.SendMail = true;
        // A failed send leaves EmailSent false, so each failing tick tries again.
        m_mailWorks = false;
        for (int i = 0; i < 3; ++i) {
            m_watchdog->Tick();
        }
        QCOMPARE(m_posted.size(), 3);
    }

    void aSendUnderWayIsNotDoubled() {
        m_settings.SendMail = true;
        // While the mail callbacks report a send in progress, no alert is posted; the next tick
        // posts once they do not.
        m_sending = true;
        m_watchdog->Tick();
        QVERIFY(m_posted.isEmpty());
        m_sending = false;
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 1);
    }

    void rawModeWritesNoNoteButStillReopensAndAlertsOnce() {
        // Raw mode writes no note, but each failing tick still closes and reopens, three times
        // here, while the alert goes out once.
        m_window->options.SetRaw(true);
        m_settings.SendMail = true;
        for (int i = 0; i < 3; ++i) {
            m_watchdog->Tick();
        }
        m_sink->Flush();
        QVERIFY(m_window->memo.isEmpty());
        QCOMPARE(m_window->log.count(QStringLiteral("open")), 3);
        QCOMPARE(m_posted.size(), 1);
    }

    void aCloseErrorIsNotedEvenWithTheWindowOff() {
        // With the debug window off, a close error is still written, in the full date form with a
        // lowercase "error", and the reopen still happens.
        m_window->options.SetDebug(false);
        m_closeFails = true;
        m_watchdog->Tick();
        m_sink->Flush();
        QCOMPARE(m_window->memo, QStringLiteral("Mon 04 Mar 2024 - 14:07:09 COM Port error."));
        QCOMPARE(m_window->log.last(), QStringLiteral("open"));
    }

    void aReopenThatRaisesEndsTheTickWithoutAlert() {
        m_settings.SendMail = true;
        m_openFails = true;
        // The open's exception leaves Tick, and no alert follows it.
        QVERIFY_THROWS_EXCEPTION(Exception, m_watchdog->Tick());
        QCOMPARE(m_window->log.last(), QStringLiteral("open"));
        QVERIFY(m_posted.isEmpty());
    }

    // The port stays closed for the pause without holding the thread; the open and the alert
    // come after it, and nothing else of the watchdog runs meanwhile.
    void ticksInsideThePauseDoNothing() {
        m_pauseAtOnce = false;
        m_settings.SendMail = true;
        m_watchdog->Tick();
        QCOMPARE(m_window->log, (QStringList{"close", "pause 1000"}));
        m_watchdog->Tick();
        m_watchdog->Tick();
        QCOMPARE(m_window->log, (QStringList{"close", "pause 1000"}));
        QVERIFY(m_posted.isEmpty());

        EndPause();
        QCOMPARE(m_window->log, (QStringList{"close", "pause 1000", "open"}));
        QCOMPARE(m_posted, QStringList{kAlertBody});
        m_watchdog->Tick();  // the next tick is an ordinary one again
        // Five entries: the first tick's close, pause and open, then the new tick's close and
        // pause.
        QCOMPARE(m_window->log.size(), 5);
    }

    void connectingDuringThePauseDropsTheReopen() {
        m_pauseAtOnce = false;
        m_settings.SendMail = true;
        m_watchdog->Tick();
        // The continuation still runs at EndPause but opens nothing, because a connection change
        // cancelled it.
        m_watchdog->ConnectionChanged();
        EndPause();
        QCOMPARE(m_window->log, (QStringList{"close", "pause 1000"}));
        QVERIFY(m_posted.isEmpty());
        m_watchdog->Tick();
        // Four entries: the next tick closes and pauses again as usual.
        QCOMPARE(m_window->log.size(), 4);
    }

    // Reminders: the alert's body under its own subject, at the first failing tick at or after
    // each interval since the alert or the last reminder that went out.
    void reminders_data() {
        QTest::addColumn<int>("remindMinutes");
        QTest::addColumn<bool>("followUpsWork");
        QTest::addColumn<QList<int>>("atMinutes");
        QTest::newRow("off") << 0 << true << QList<int>{};
        QTest::newRow("negative is off") << -5 << true << QList<int>{};
        // Over minutes 0 to 12, a 5-minute interval reminds at 5 and 10, and a 4-minute interval
        // at 4, 8 and 12.
        QTest::newRow("every 5 minutes") << 5 << true << QList<int>{5, 10};
        QTest::newRow("every 4 minutes") << 4 << true << QList<int>{4, 8, 12};
        // A failed reminder does not restart the interval, so one is tried at every tick from
        // minute 10 on.
        QTest::newRow("failing reminders tried at every tick")
            << 10 << false << QList<int>{10, 11, 12};
    }
    void reminders() {
        QFETCH(int, remindMinutes);
        QFETCH(bool, followUpsWork);
        QFETCH(QList<int>, atMinutes);
        m_settings.SendMail = true;
        m_settings.RetryPort = false;
        m_settings.MailRemindMinutes = remindMinutes;
        m_followUpsWork = followUpsWork;
        QList<int> reminded;
        // Minute 0 brings the alert; each later minute moves both clocks 60 s before the tick.
        for (int minute = 0; minute <= 12; ++minute) {
            if (minute > 0) {
                m_clock.Pass(60000);
            }
            const qsizetype before = m_followUps.size();
            m_watchdog->Tick();
            if (m_followUps.size() > before) {
                reminded << minute;
                // Reminders use the " - still failing" suffix and the alert's body.
                QVERIFY(m_followUps.last().startsWith(" - still failing|"));
                QVERIFY(m_followUps.last().endsWith("\n\rCommunication failed on COM1"));
            }
        }
        QCOMPARE(reminded, atMinutes);
        // However many reminders go out, the alert itself is posted once.
        QCOMPARE(m_posted.size(), 1);

        // Traffic ends the episode: no more reminders, and the next silence alerts anew.
        m_watchdog->CountPacket();
        m_followUps.clear();
        // An hour later the new episode brings a fresh alert and no reminder.
        m_clock.Pass(kHour);
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 2);
        QVERIFY(m_followUps.isEmpty());
    }

    // The system's clock is set while the link is down, as NTP does at boot on a board without a
    // battery: the reminder still goes ten minutes after the alert and the recovery tells how
    // long the trouble really lasted, while every time shown is the wall clock's.
    void clockStepsMoveNeitherRemindersNorDurations_data() {
        QTest::addColumn<int>("stepHours");
        QTest::addColumn<QString>("remindedAt");
        QTest::addColumn<QString>("endedAt");
        // The wall clock is shifted 5 hours, so the reminder's minute 10 (14:17:09) shows as
        // 19:17:09; a shift of a whole day changes the date, so the full date is shown.
        QTest::newRow("forward by hours") << 5 << "19:17:09"
                                          << "19:19:09";
        QTest::newRow("backward by hours") << -5 << "09:17:09"
                                           << "09:19:09";
        QTest::newRow("backward by a day") << -24 << "Sun 03 Mar 2024 - 14:17:09"
                                           << "Sun 03 Mar 2024 - 14:19:09";
    }
    void clockStepsMoveNeitherRemindersNorDurations() {
        QFETCH(int, stepHours);
        QFETCH(QString, remindedAt);
        QFETCH(QString, endedAt);
        m_settings.SendMail = true;
        m_settings.RetryPort = false;
        m_settings.MailRemindMinutes = 10;
        QList<int> reminded;
        for (int minute = 0; minute <= 12; ++minute) {
            if (minute > 0) {
                m_clock.Pass(60000);
            }
            if (minute == 3) {
                // Only the wall clock steps; the monotonic clock keeps counting minutes.
                m_clock.msecs += stepHours * kHour;
            }
            const qsizetype before = m_followUps.size();
            m_watchdog->Tick();
            if (m_followUps.size() > before) {
                reminded << minute;
            }
        }
        // The reminder follows the monotonic clock: after 10 minutes, not at the step and not
        // hours later.
        QCOMPARE(reminded, QList<int>{10});
        QVERIFY2(m_followUps[0].contains(remindedAt), qPrintable(m_followUps[0]));

        m_watchdog->CountPacket();
        // The first packet sends the recovery at once as a second follow-up.
        QCOMPARE(m_followUps.size(), 2);
        QVERIFY(m_followUps[1].startsWith(" - restored|"));
        QVERIFY2(m_followUps[1].contains("Trouble noticed: Mon 04 Mar 2024 - 14:07:09\n\r"
                                         "Trouble ended: "),
                 qPrintable(m_followUps[1]));
        // The duration is 12 minutes of monotonic time, not the wall clock's difference of 5 hours
        // and 12 minutes.
        QVERIFY2(m_followUps[1].contains(endedAt + "\n\rDuration: 00:12:00"),
                 qPrintable(m_followUps[1]));
    }

    // What the rest of the program adds to an alert (such as packets the output file lost) is
    // in every reminder too; the recovery email is not an alert.
    void remindersCarryWhatIsAddedToTheAlert() {
        m_settings.SendMail = true;
        m_settings.RetryPort = false;
        // A one-minute interval gives one reminder at the second tick.
        m_settings.MailRemindMinutes = 1;
        m_bodyNote = "Packets not saved: 7.";
        m_watchdog->Tick();
        m_clock.Pass(60000);
        m_watchdog->Tick();
        m_watchdog->CountPacket();
        QCOMPARE(m_posted, QStringList{kAlertBody + "\n\rPackets not saved: 7."});
        QCOMPARE(m_followUps.size(), 2);
        QVERIFY(m_followUps[0].endsWith("on COM1\n\rPackets not saved: 7."));
        QVERIFY(m_followUps[1].startsWith(" - restored|"));
        // The recovery does not go through the body decorator, so the note is left out.
        QVERIFY(!m_followUps[1].contains("Packets not saved"));
    }

    void remindersStopWhenTheUserConnectsOrDisconnects() {
        m_settings.SendMail = true;
        m_settings.RetryPort = false;
        m_settings.MailRemindMinutes = 1;
        m_watchdog->Tick();
        // ConnectionChanged ends the episode, so the old reminder never comes.
        m_watchdog->ConnectionChanged();
        m_clock.Pass(5 * 60000);
        m_watchdog->Tick();  // a new episode's alert, no reminder of the old one
        QCOMPARE(m_posted.size(), 2);
        QVERIFY(m_followUps.isEmpty());
    }

    // The recovery email: once per episode, only after an alert that went out.
    void recovery_data() {
        QTest::addColumn<QString>("story");
        QTest::addColumn<bool>("recovered");
        QTest::newRow("alert went out, then a packet") << "packet" << true;
        QTest::newRow("recovery off") << "off" << false;
        QTest::newRow("alert failed") << "alert failed" << false;
        QTest::newRow("email off") << "email off" << false;
        QTest::newRow("test email held the alert back") << "test email" << false;
        QTest::newRow("user reconnected instead") << "connection" << false;
        QTest::newRow("packet while the alert was being sent") << "packet during alert" << true;
        QTest::newRow("packet while an alert was being sent that then failed")
            << "packet during failed alert" << false;
    }
    void recovery() {
        QFETCH(QString, story);
        QFETCH(bool, recovered);
        // Each story sets only the flags it needs; the two "packet during" stories hold the alert
        // in flight.
        m_settings.SendMail = story != "email off";
        m_settings.MailRecovery = story != "off";
        m_settings.EmailSent = story == "test email";
        m_mailWorks = story != "alert failed" && story != "packet during failed alert";
        m_holdAlert = story.startsWith("packet during");
        m_watchdog->Tick();
        // 30 minutes and 3 seconds: 14:07:09 becomes 14:37:12, and the duration reads 00:30:03.
        m_clock.Pass(30 * 60000 + 3000);
        if (story == "connection") {
            m_watchdog->ConnectionChanged();
        }
        m_watchdog->CountPacket();
        if (m_holdAlert) {
            QVERIFY(m_followUps.isEmpty());  // not before the alert's fate is known
            FinishAlert();
        }
        m_watchdog->CountPacket();  // only the first packet counts
        const QStringList expected{
            " - restored|Mon 04 Mar 2024 - 14:37:12\n\rTallycord recovered.\n\r"
            "Packets arrive again on COM1\n\rTrouble noticed: Mon 04 Mar 2024 - 14:07:09\n\r"
            "Trouble ended: Mon 04 Mar 2024 - 14:37:12\n\rDuration: 00:30:03"};
        QCOMPARE(m_followUps, recovered ? expected : QStringList{});
    }

    // Whoever shows the return of traffic hears it once per episode, mail or none.
    void trafficResumedOncePerEpisode_data() {
        QTest::addColumn<QString>("story");
        QTest::addColumn<int>("resumed");
        // With a threshold of 1, "two episodes" runs: fail, a packet ends it (1), a passing tick
        // resets the count, two fails, and a packet ends the second (2).
        QTest::newRow("failing ticks, then packets") << "fail fail packet packet" << 1;
        QTest::newRow("packets without a failure") << "packet packet" << 0;
        QTest::newRow("user reconnected, then packets") << "fail connection packet" << 0;
        QTest::newRow("two episodes") << "fail packet pass fail fail packet" << 2;
    }

    void trafficResumedOncePerEpisode() {
        QFETCH(QString, story);
        m_settings.RetryPort = false;
        m_settings.SendMail = false;
        m_settings.WatchPackets = 1;
        int resumed = 0;
        // Called when traffic returns after a failing tick in the same episode, and not after a
        // passing tick or a connection change.
        m_watchdog->OnTrafficResumed = [&resumed] { ++resumed; };
        for (const QString& step : story.split(u' ')) {
            if (step == "packet") {
                m_watchdog->CountPacket();
            } else if (step == "connection") {
                m_watchdog->ConnectionChanged();
            } else {
                // Checks that each tick step is labelled right: a count of at least one makes it a
                // passing tick.
                QCOMPARE(m_settings.PacketCount >= 1, step == "pass");
                m_watchdog->Tick();
            }
        }
        QTEST(resumed, "resumed");
    }

    // The webhook hears of every failing tick where an alert may go out, whatever SendMail
    // says and whatever the mail does, and of every episode's end, with the recovery's body
    // when traffic resumed.
    void webhookHearsEveryAlertPointAndEpisodeEnd_data() {
        QTest::addColumn<bool>("sendMail");
        QTest::addColumn<bool>("mailRaises");
        QTest::addColumn<bool>("trafficResumes");
        QTest::newRow("mail off, traffic resumes") << false << false << true;
        QTest::newRow("mail on, passing tick") << true << false << false;
        QTest::newRow("mail raises, traffic resumes") << true << true << true;
    }

    void webhookHearsEveryAlertPointAndEpisodeEnd() {
        QFETCH(bool, sendMail);
        QFETCH(bool, mailRaises);
        QFETCH(bool, trafficResumes);
        m_settings.SendMail = sendMail;
        m_bodyNote = QStringLiteral("Packets not saved: 3");
        QStringList due;
        QStringList ended;
        // The webhook callbacks: OnAlertDue gets the decorated alert body, and OnEpisodeEnded gets
        // the recovery body or an empty string.
        m_watchdog->OnAlertDue = [&due](const QString& body) { due << body; };
        m_watchdog->OnEpisodeEnded = [&ended](const QString& body) { ended << body; };
        m_mailThrows = mailRaises;
        // Two failing ticks: OnAlertDue hears both even when the mail is off or throws out of
        // Tick.
        for (int tick = 0; tick < 2; ++tick) {
            try {
                m_watchdog->Tick();
                QVERIFY(!mailRaises);
            } catch (const Exception&) {
                QVERIFY(mailRaises);
            }
        }
        const QString body = kAlertBody + QStringLiteral("\n\rPackets not saved: 3");
        QCOMPARE(due, (QStringList{body, body}));
        // 90 s later, so the recovery reports a duration of 00:01:30.
        m_clock.Pass(90 * 1000);
        if (trafficResumes) {
            m_watchdog->CountPacket();
        } else {
            // A count equal to the threshold passes, which ends the episode without traffic and
            // with an empty body.
            m_settings.PacketCount = m_settings.WatchPackets;
            m_watchdog->Tick();
        }
        m_watchdog->CountPacket();  // the episode is over already
        QCOMPARE(ended.size(), 1);
        // Empty after a passing tick; the recovery's text when a packet ended the episode.
        QCOMPARE(ended.constFirst().isEmpty(), !trafficResumes);
        if (trafficResumes) {
            QVERIFY2(ended.constFirst().contains(QStringLiteral("Duration: 00:01:30")),
                     qPrintable(ended.constFirst()));
        }
    }

    void intervalForSeconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<uint>("interval");
        // Seconds become milliseconds, so 30 gives 30000.
        QTest::newRow("default") << 30 << 30000u;
        QTest::newRow("zero is off") << 0 << 0u;
        QTest::newRow("negative is off") << -1 << 0u;
        // 3000000 s would be 3000000000 ms, more than an int can hold, so the interval is capped
        // at 2147483647.
        QTest::newRow("beyond the timer's range") << 3000000 << 2147483647u;
        QTest::newRow("int max") << 2147483647 << 2147483647u;
    }

    void intervalForSeconds() {
        QFETCH(int, seconds);
        QTEST(uint(WatchdogTimer::IntervalForSeconds(seconds)), "interval");
    }

    void timerRestartsOnlyOnANewValue() {
        WatchdogTimer timer;
        int ticks = 0;
        timer.OnTimer = [&ticks] { ++ticks; };
        timer.SetInterval(0);
        timer.SetEnabled(true);
        // An interval of 0 never runs the timer, so RemainingTime reports -1.
        QCOMPARE(timer.RemainingTime(), -1);  // 0 never ticks

        timer.SetInterval(60000);
        QTest::qWait(300);
        // Setting the same value again 300 ms later does not restart the timer, so at most 59800
        // ms remain.
        timer.SetInterval(60000);
        timer.SetEnabled(true);
        QVERIFY(timer.RemainingTime() <= 59800);

        timer.SetInterval(50000);
        // A new value restarts at once, so close to 50000 ms remain.
        QVERIFY(timer.RemainingTime() > 49000);

        timer.SetInterval(50);
        // A 50 ms interval must fire at least twice within QTRY_VERIFY's wait.
        QTRY_VERIFY(ticks >= 2);
        timer.SetEnabled(false);
        // Disabling stops the timer, which again reports -1.
        QCOMPARE(timer.RemainingTime(), -1);
    }

private:
    void EndPause() {
        // The continuation is taken out before it runs, so it runs at most once, and a pause it
        // starts keeps its own continuation.
        if (auto then = std::exchange(m_afterPause, nullptr)) {
            then();
        }
    }
    void FinishAlert() {
        // Like EndPause, this runs the held alert completion at most once.
        if (auto done = std::exchange(m_alertDone, nullptr)) {
            done();
        }
    }

    SteppedClock m_clock;
    SettingsModel m_settings;
    std::unique_ptr<FakeMainWindow> m_window;
    std::unique_ptr<DebugWindowSink> m_sink;
    std::unique_ptr<Watchdog> m_watchdog;
    QStringList m_posted;
    QStringList m_followUps;  // subject suffix, "|", body
    QString m_bodyNote;       // what the program adds to an alert
    // The continuation of the latest pause, kept until EndPause.
    std::function<void()> m_afterPause;
    // The held alert's completion, kept until FinishAlert.
    std::function<void()> m_alertDone;
    bool m_closeFails = false, m_openFails = false, m_sending = false, m_mailWorks = true;
    bool m_followUpsWork = true, m_pauseAtOnce = true, m_holdAlert = false, m_mailThrows = false;
};

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
