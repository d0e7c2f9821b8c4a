#include "app/Exception.h"
#include "watchdog/Watchdog.h"
#include "watchdog/WatchdogTimer.h"

#include <QTest>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        return QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
};

const QString kAlertBody = QStringLiteral(
    "Mon 04 Mar 2024 - 14:07:09\n\rTallycord error.\n\rCommunication failed on COM1");

// The main window as the watchdog sees it; every visible step lands in one log.
class FakeMainWindow final : public WatchdogView, public DebugWindowView {
public:
    bool DebugChecked() const override { return debug; }
    bool RawChecked() const override { return raw; }
    void SetLampKind(TLedKind kind) override {
        log << (kind == lkRedLight ? "red" : kind == lkYellowLight ? "yellow" : "other");
    }
    void ShowConnectionControls(const QString& caption, bool modeButtonsEnabled) override {
        log << caption + (modeButtonsEnabled ? "+modes" : "-modes");
    }
    void AppendText(const QString& text, bool scrollToEnd) override {
        memo += text;
        scrolled = scrolled || scrollToEnd;
    }
    void ClearText() override { memo.clear(); }

    bool debug = true;
    bool raw = false;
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
                                m_settings.EmailSent = m_mailWorks;
                            },
                            [this] { return m_sending; }};
        m_watchdog = std::make_unique<Watchdog>(
            m_settings, *m_window, *m_sink, port, mail, m_clock,
            [this](int ms) { m_window->log << QStringLiteral("pause %1").arg(ms); },
            QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void failingTickNotesReopensAndAlerts() {
        m_settings.SendMail = true;
        m_watchdog->Tick();
        m_sink->Flush();
        QCOMPARE(m_window->memo, QStringLiteral("14:07:09- COM Port Error."));
        QVERIFY(!m_window->scrolled);
        const QStringList expected{"red",  "close",  "Connect+modes",   "pause 1000",
                                   "open", "yellow", "Disconnect-modes"};
        QCOMPARE(m_window->log, expected);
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
        QCOMPARE(passed, (QList<bool>{false, true, false, true}));
        QCOMPARE(m_settings.PacketCount, 0);
    }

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
        QCOMPARE(m_posted.size(), 1);

        m_settings.PacketCount = 1;  // a packet clears the flag, as the recorder does
        m_settings.EmailSent = false;
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 2);

        m_settings.PacketCount = 2;  // a passing tick re-arms as well
        m_watchdog->Tick();
        QVERIFY(!m_settings.EmailSent);
        m_watchdog->Tick();
        QCOMPARE(m_posted.size(), 3);
    }

    void aSuccessfulTestEmailSuppressesTheNextAlert() {
        m_settings.SendMail = true;
        m_settings.EmailSent = true;
        m_watchdog->Tick();
        QVERIFY(m_posted.isEmpty());
    }

    void anUnreachableServerIsTriedAtEveryFailingTick() {
        m_settings.SendMail = true;
        m_mailWorks = false;
        for (int i = 0; i < 3; ++i) {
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
        m_window->raw = true;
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
        m_window->debug = false;
        m_closeFails = true;
        m_watchdog->Tick();
        m_sink->Flush();
        QCOMPARE(m_window->memo, QStringLiteral("Mon 04 Mar 2024 - 14:07:09 COM Port error."));
        QVERIFY(m_window->log.contains(QStringLiteral("Disconnect-modes")));
    }

    void aReopenThatRaisesEndsTheTickWithoutAlert() {
        m_settings.SendMail = true;
        m_openFails = true;
        QVERIFY_THROWS_EXCEPTION(Exception, m_watchdog->Tick());
        QCOMPARE(m_window->log.last(), QStringLiteral("open"));
        QVERIFY(m_window->log.contains(QStringLiteral("Connect+modes")));
        QVERIFY(m_posted.isEmpty());
    }

    void intervalForSeconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<uint>("interval");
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
        QCOMPARE(timer.RemainingTime(), -1);  // 0 never ticks

        timer.SetInterval(60000);
        QTest::qWait(300);
        timer.SetInterval(60000);
        timer.SetEnabled(true);
        QVERIFY(timer.RemainingTime() <= 59800);

        timer.SetInterval(50000);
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
