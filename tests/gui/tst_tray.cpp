// The tray on a real X display (the test runs under xvfb-run with Qt's xcb platform) whose
// notification area is a real XEmbed tray host, trayer; without it the desktop has none.

#include "SocatPair.h"
#include "base/Exception.h"
#include "gui/LedGlyphs.h"
#include "gui/TForm1.h"
#include "settings/SettingsModel.h"

#include "TestFiles.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
    int64_t MonotonicMSecs() const override { return 0; }
};

// trayer owns the display's system tray selection while it runs.
class TrayHost {
public:
    TrayHost() = default;
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    ~TrayHost() {
        if (m_trayer.state() == QProcess::NotRunning) {
            return;
        }
        m_trayer.terminate();
        m_trayer.waitForFinished(10000);
        if (!QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) {
            qWarning("the notification area outlived trayer");
        }
    }

    bool Start() {
        m_trayer.setProcessChannelMode(QProcess::ForwardedChannels);
        m_trayer.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24")});
        return m_trayer.waitForStarted(10000) &&
               QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20000);
    }

private:
    QProcess m_trayer;
};

// The lamp's colour in the middle of the icon's lamp, where the mark is drawn.
QColor MarkOf(TrayIcon& tray) {
    return tray.Icon().icon().pixmap(32, 32).toImage().pixelColor(22, 10);
}

QColor Lamp(TLedKind kind) {
    return LedGlyphs::Glyph(kind, true).pixelColor(7, 7);
}

const QColor kUnlit(128, 128, 128);

// Qt draws a notification as a balloon of its own when the desktop offers no notification
// service; the balloon is what the user sees.
bool BalloonShown() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qstrcmp(window->metaObject()->className(), "QBalloonTip") == 0 && window->isVisible()) {
            return true;
        }
    }
    return false;
}

}  // namespace

class TestTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_settings = SettingsModel{};
        m_pair = std::make_unique<SocatPair>(m_dir->path(), QStringLiteral("tc"));
        QVERIFY(m_pair->Start());
    }

    void cleanup() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && qobject_cast<QMessageBox*>(window)) {
                window->close();
            }
        }
        m_form.reset();
        m_host.reset();
        m_pair.reset();
        m_dir.reset();
    }

    // Today's fallback: no tray, so minimising leaves an ordinary minimised window, and no
    // notification is asked for whatever happens.
    void withoutNotificationArea() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        TForm1& form = MakeForm(QStringLiteral("Minimize=1\r\n"), QStringLiteral("Retry=0\r\n"));
        QSignalSpy notified(&form.Tray(), &TrayIcon::notified);
        form.ShowAtStart();
        form.showMinimized();
        QTest::qWait(300);
        QVERIFY(form.isVisible());
        QVERIFY(!form.Tray().IconVisible());

        Connect(form);
        Tick(form);
        Tick(form);
        QVERIFY(m_pair->Write("START1END"));
        QTRY_COMPARE_WITH_TIMEOUT(m_settings.PacketCount, 1, 20000);
        QCOMPARE(notified.size(), 0);
        QVERIFY(!BalloonShown());
    }

    // The mark is the window lamp's colour, and red from a failing tick until packets come
    // again, through the watchdog's re-open of the port too.
    void markAndToolTipFollowTheStates_data() {
        QTest::addColumn<bool>("retry");
        QTest::newRow("the watchdog leaves the port open") << false;
        QTest::newRow("the watchdog re-opens the port") << true;
    }

    void markAndToolTipFollowTheStates() {
        QFETCH(bool, retry);
        QVERIFY2(StartHost(), "trayer gave the display no notification area");
        TForm1& form =
            MakeForm(QStringLiteral("Minimize=1\r\n"),
                     retry ? QStringLiteral("Retry=1\r\n") : QStringLiteral("Retry=0\r\n"));
        form.Logic().SetPause([](int, std::function<void()> then) { then(); });
        TrayIcon& tray = form.Tray();
        form.ShowAtStart();
        form.showMinimized();
        QTRY_VERIFY(tray.IconVisible() && !form.isVisible());

        QCOMPARE(MarkOf(tray), kUnlit);
        QCOMPARE(tray.Icon().toolTip(), ToolTip("not connected", 0));

        Connect(form);
        QCOMPARE(MarkOf(tray), Lamp(lkYellowLight));
        QCOMPARE(tray.Icon().toolTip(), ToolTip("waiting for packets", 0));

        QVERIFY(m_pair->Write("START1END"));
        QTRY_COMPARE_WITH_TIMEOUT(tray.Icon().toolTip(), ToolTip("receiving", 1), 20000);
        QCOMPARE(MarkOf(tray), Lamp(lkGreenLight));

        Tick(form);  // one packet, two wanted
        QCOMPARE(MarkOf(tray), Lamp(lkRedLight));
        QCOMPARE(tray.Icon().toolTip(), ToolTip("failed", 1));
        QCOMPARE(form.Logic().ComPort().Connected(), true);

        QVERIFY(m_pair->Write("START2END"));
        QTRY_COMPARE_WITH_TIMEOUT(tray.Icon().toolTip(), ToolTip("receiving", 2), 20000);
        QCOMPARE(MarkOf(tray), Lamp(lkGreenLight));

        Tick(form);  // passes: the count starts again
        Tick(form);
        QCOMPARE(MarkOf(tray), Lamp(lkRedLight));
        // Connecting or disconnecting ends the failure without a packet.
        Child<QPushButton>(form, "btnStart")->click();
        QCOMPARE(MarkOf(tray), kUnlit);
        QCOMPARE(tray.Icon().toolTip(), ToolTip("not connected", 2));

        form.Logic().ComPort().OnBeforeOpen = [] {
            throw Exception(QStringLiteral("Access is denied"));
        };
        Child<QPushButton>(form, "btnStart")->click();
        QCOMPARE(MarkOf(tray), Lamp(lkRedLight));
        QCOMPARE(tray.Icon().toolTip(), ToolTip("failed", 2));
    }

    // One notification when a failure starts and one when packets come back, each time the
    // program is in the tray; none while the window is shown.
    void notifiesOncePerEventInTheTray() {
        QVERIFY2(StartHost(), "trayer gave the display no notification area");
        TForm1& form = MakeForm(QStringLiteral("Minimize=1\r\n"), QStringLiteral("Retry=0\r\n"));
        QSignalSpy notified(&form.Tray(), &TrayIcon::notified);
        form.ShowAtStart();
        Connect(form);
        QVERIFY(m_pair->Write("START1END"));
        QTRY_COMPARE_WITH_TIMEOUT(m_settings.PacketCount, 1, 20000);
        form.showMinimized();
        QTRY_VERIFY(form.Tray().IconVisible() && !form.isVisible());

        Tick(form);
        Tick(form);
        Tick(form);
        QCOMPARE(notified.size(), 1);
        QCOMPARE(notified[0][0].toString(), QStringLiteral("Tallycord: communication failed"));
        QCOMPARE(notified[0][1].toString(),
                 Port() + QStringLiteral(": 1 packets since the last good check, 2 wanted "
                                         "every 3600 s"));
        QTRY_VERIFY(BalloonShown());

        QVERIFY(m_pair->Write("START2END"));
        QTRY_COMPARE_WITH_TIMEOUT(m_settings.PacketCount, 2, 20000);
        QVERIFY(m_pair->Write("START3END"));
        QTRY_COMPARE_WITH_TIMEOUT(m_settings.PacketCount, 3, 20000);
        QCOMPARE(notified.size(), 2);
        QCOMPARE(notified[1][0].toString(), QStringLiteral("Tallycord recovered"));
        QCOMPARE(notified[1][1].toString(),
                 QStringLiteral("Packets arrive again on %1.").arg(Port()));

        Tick(form);  // passes
        Tick(form);  // a new failure
        QCOMPARE(notified.size(), 3);

        // With the window shown the lamp is in sight: no notification.
        form.Tray().Restore()->trigger();
        QTRY_VERIFY(form.isVisible());
        QVERIFY(m_pair->Write("START4END"));
        QTRY_COMPARE_WITH_TIMEOUT(m_settings.PacketCount, 1, 20000);
        Tick(form);
        QCOMPARE(notified.size(), 3);
    }

private:
    bool StartHost() {
        m_host = std::make_unique<TrayHost>();
        return m_host->Start();
    }

    // Two packets wanted per hour, so only the test's own ticks count.
    TForm1& MakeForm(const QString& window, const QString& watchdog) {
        const QString ini =
            QStringLiteral(
                "[ComPort]\r\nPort=%1\r\nRaw=0\r\nWriteFile=1\r\n"
                "DataFile=%2\r\n%3[Mail]\r\nPackets=2\r\n"
                "Seconds=3600\r\n%4")
                .arg(Port(), m_dir->filePath(QStringLiteral("out.txt")), window, watchdog);
        if (!WriteFile(m_dir->filePath(QStringLiteral("Tallycord.ini")), ini.toUtf8())) {
            qFatal("cannot write the settings file");
        }
        m_form = std::make_unique<TForm1>(m_settings, m_clock,
                                          m_dir->filePath(QStringLiteral("Tallycord")));
        return *m_form;
    }

    QString Port() const { return m_pair->DevicePath(); }

    QString ToolTip(const char* state, int packets) const {
        return QStringLiteral("Tallycord\nPort: %1\nState: %2\nPackets: %3")
            .arg(Port(), QLatin1String(state))
            .arg(packets);
    }

    static void Connect(TForm1& form) {
        Child<QPushButton>(form, "btnStart")->click();
        QVERIFY(form.Logic().ComPort().Connected());
    }

    static void Tick(TForm1& form) { form.Logic().Timer1().OnTimer(); }

    template <typename T>
    static T* Child(TForm1& form, const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    SettingsModel m_settings;
    FixedClock m_clock;
    std::unique_ptr<SocatPair> m_pair;
    std::unique_ptr<TrayHost> m_host;
    std::unique_ptr<TForm1> m_form;
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
