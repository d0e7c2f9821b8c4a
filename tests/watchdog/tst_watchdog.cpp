/*
 * Tests the Watchdog's tick against a packet threshold and the WatchdogTimer's interval rules.
 * Before every test, init builds a fresh Watchdog over fakes: a port whose close and open record
 * themselves in the window's log and can be made to throw, and a mail pair that records each
 * posted body and stores the mail's outcome in EmailSent. It also uses a clock fixed at one
 * instant and a pause that only logs its length. The tests drive Tick, CountPacket and
 * ConnectionChanged, then read the settings, the log, the flushed debug text and the posted
 * bodies.
 */
#include "app/Exception.h"
#include "app/MainWindowOptionValues.h"
#include "watchdog/Watchdog.h"
#include "watchdog/WatchdogTimer.h"

#include <QTest>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        // A fixed instant makes note and alert texts, with their time stamps, compare exactly.
        return QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
};

// The expected alert at the fixed clock, with COM1 from the fake port and the US English locale
// given to the Watchdog.
const QString kAlertBody = QStringLiteral(
    "Mon 04 Mar 2024 - 14:07:09\n\rTallycord error.\n\rCommunication failed on COM1");

// The debug window, and a log of the port's steps and pauses.
class FakeMainWindow final : public DebugWindowView {
public:
    FakeMainWindow() { options.SetWriteFile(true); }

    void AppendText(const QString& text, bool scrollToEnd) override {
        memo += text;
        // Sticky: records whether any append asked to scroll.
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
        // Every test starts with port calls that succeed, mail that works and no send under way.
        m_closeFails = m_openFails = m_sending = false;
        m_mailWorks = true;
        m_posted.clear();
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
        Watchdog::Mail mail{[this](const QString& body) {
                                m_posted << body;
                                // The mail's result lands in EmailSent, which the Watchdog reads
                                // to hold back further alerts.
                                m_settings.EmailSent = m_mailWorks;
                            },
                            [this] { return m_sending; }};
        m_watchdog = std::make_unique<Watchdog>(
            m_settings, m_window->options, *m_sink, port, mail, m_clock,
            [this](int ms) { m_window->log << QStringLiteral("pause %1").arg(ms); },
            QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void failingTickNotesReopensAndAlerts() {
        m_settings.SendMail = true;
        // Default settings and no counted packets make this tick fail.
        m_watchdog->Tick();
        m_sink->Flush();
        QCOMPARE(m_window->memo, QStringLiteral("14:07:09- COM Port Error."));
        QVERIFY(!m_window->scrolled);
        // Close, a one-second pause, then open, in that order.
        QCOMPARE(m_window->log, (QStringList{"close", "pause 1000", "open"}));
        QCOMPARE(m_posted, QStringList{kAlertBody});
    }

    void ticksAlternateWithOnePacketPerIntervalAtThresholdTwo() {
        m_settings.RetryPort = false;
        QList<bool> passed;
        for (int interval = 0; interval < 4; ++interval) {
            ++m_settings.PacketCount;  // one packet during the interval
            m_window->memo.clear();
            m_watchdog->Tick();
            m_sink->Flush();
            passed << m_window->memo.isEmpty();
        }
        // A failing tick keeps the count, so the count runs 1, 2, 1, 2: the first tick fails, the
        // second passes and resets to 0, and the pattern repeats.
        QCOMPARE(passed, (QList<bool>{false, true, false, true}));
        QCOMPARE(m_settings.PacketCount, 0);
    }

    void thresholdZeroOrBelowAlwaysPasses() {
        // A threshold of zero or below passes each tick: EmailSent is cleared and the port is
        // never touched.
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
        QCOMPARE(m_posted.size(), 1);

        // The first tick posted and the working mail set EmailSent, so the second tick posted
        // nothing. A packet clears the flag, and with one packet against the threshold of two the
        // next tick fails and posts again.
        m_watchdog->CountPacket();
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 2);

        m_settings.PacketCount = 2;  // a passing tick re-arms as well
        m_watchdog->Tick();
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
        m_settings.PacketCount = 41;
        if (event == "packet") {
            QCOMPARE(m_watchdog->CountPacket(), 42);
        } else if (event == "connection") {
            m_watchdog->ConnectionChanged();
        } else {
            // A count of 41 passes at threshold 41, which resets the count to 0. At threshold 42
            // it fails and the count stays 41.
            m_settings.WatchPackets = event == "passing tick" ? 41 : 42;
            m_watchdog->Tick();
        }
        QTEST(!m_settings.EmailSent, "reArmed");
        QTEST(int(m_settings.PacketCount), "count");
    }

    void aSuccessfulTestEmailSuppressesTheNextAlert() {
        m_settings.SendMail = true;
        m_settings.EmailSent = true;
        // EmailSent already set, as after a successful test email, so the failing tick posts
        // nothing.
        m_watchdog->Tick();
        QVERIFY(m_posted.isEmpty());
    }

    void anUnreachableServerIsTriedAtEveryFailingTick() {
        m_settings.SendMail = true;
        m_mailWorks = false;
        for (int i = 0; i < 3; ++i) {
            // Failing mail leaves EmailSent false, so each failing tick posts again.
            m_watchdog->Tick();
        }
        QCOMPARE(m_posted.size(), 3);
    }

    void aSendUnderWayIsNotDoubled() {
        m_settings.SendMail = true;
        m_sending = true;
        m_watchdog->Tick();
        QVERIFY(m_posted.isEmpty());
        m_sending = false;
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 1);
    }

    void rawModeWritesNoNoteButStillReopensAndAlertsOnce() {
        m_window->options.SetRaw(true);
        m_settings.SendMail = true;
        for (int i = 0; i < 3; ++i) {
            m_watchdog->Tick();
        }
        m_sink->Flush();
        QVERIFY(m_window->memo.isEmpty());
        // Raw mode writes no note, yet every failing tick reopens the port. Only the first tick
        // alerts, because the working mail set EmailSent.
        QCOMPARE(m_window->log.count(QStringLiteral("open")), 3);
        QCOMPARE(m_posted.size(), 1);
    }

    void aCloseErrorIsNotedEvenWithTheWindowOff() {
        m_window->options.SetDebug(false);
        m_closeFails = true;
        m_watchdog->Tick();
        m_sink->Flush();
        // With the debug window off, a failed close is still noted, with the full date, and the
        // open still follows.
        QCOMPARE(m_window->memo, QStringLiteral("Mon 04 Mar 2024 - 14:07:09 COM Port error."));
        QCOMPARE(m_window->log.last(), QStringLiteral("open"));
    }

    void aReopenThatRaisesEndsTheTickWithoutAlert() {
        m_settings.SendMail = true;
        m_openFails = true;
        // The open's exception leaves Tick, so the alert after it is never posted.
        QVERIFY_THROWS_EXCEPTION(Exception, m_watchdog->Tick());
        QCOMPARE(m_window->log.last(), QStringLiteral("open"));
        QVERIFY(m_posted.isEmpty());
    }

    void intervalForSeconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<uint>("interval");
        // Seconds become milliseconds, 0 or below means off, and the result is clamped at int max:
        // 3,000,000 s would be 3e9 ms.
        QTest::newRow("default") << 30 << 30000u;
        QTest::newRow("zero is off") << 0 << 0u;
        QTest::newRow("negative is off") << -1 << 0u;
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
        // An interval of 0 leaves the timer stopped even when it is enabled.
        QCOMPARE(timer.RemainingTime(), -1);  // 0 never ticks

        timer.SetInterval(60000);
        QTest::qWait(300);
        timer.SetInterval(60000);
        timer.SetEnabled(true);
        // The same value and a repeated enable do not restart the timer, so at least 200 of the
        // 300 waited milliseconds have gone.
        QVERIFY(timer.RemainingTime() <= 59800);

        timer.SetInterval(50000);
        // A new value restarts the countdown from 50000.
        QVERIFY(timer.RemainingTime() > 49000);

        timer.SetInterval(50);
        QTRY_VERIFY(ticks >= 2);
        timer.SetEnabled(false);
        QCOMPARE(timer.RemainingTime(), -1);
    }

private:
    FixedClock m_clock;
    SettingsModel m_settings;
    std::unique_ptr<FakeMainWindow> m_window;
    std::unique_ptr<DebugWindowSink> m_sink;
    std::unique_ptr<Watchdog> m_watchdog;
    QStringList m_posted;
    bool m_closeFails = false, m_openFails = false, m_sending = false, m_mailWorks = true;
};

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_watchdog.moc"
