// The main window through a mail server that stays broken for days: the watchdog fails every
// tick and every alert is refused, and the window's memory must stop growing.

#include "HeapInUse.h"
#include "ScriptedSmtpPeer.h"
#include "gui/TForm1.h"
#include "settings/SettingsModel.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include <unistd.h>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        return QDateTime(QDate(2026, 12, 16), QTime(8, 28, 39)).toMSecsSinceEpoch();
    }
    int64_t MonotonicMSecs() const override { return 0; }
};

// Resident memory of this process, from /proc/self/statm.
long long ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

struct Reading {
    long long heap = 0;
    long long resident = 0;
};

Reading Read() {
    return {static_cast<long long>(HeapInUse()), ResidentBytes()};
}

}  // namespace

class TestWindowMailSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // No desktop keyring: with no bus to reach, the credential store answers at once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallycord-test-bus");
    }

    // Each failing tick adds its lines to the debug window (the watchdog's line with the box
    // on, the failure entry always); once the window holds all it keeps, more failures must cost
    // nothing more. The ticks come back to back, each one's lines inserted on their own as
    // they are when ticks come a second apart.
    void failedAlertsStopCostingMemory_data() {
        QTest::addColumn<bool>("debug");
        QTest::newRow("debug window off") << false;
        QTest::newRow("debug window on") << true;
    }

    void failedAlertsStopCostingMemory() {
        QFETCH(bool, debug);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ScriptedSmtpPeer peer;
        peer.Replies["greeting"] = "554 5.3.2 peer.example has no service for you\r\n";
        SettingsModel settings;
        FixedClock clock;
        TForm1 form(settings, clock, dir.filePath(QStringLiteral("Tallycord")));
        form.show();
        form.findChild<QRadioButton*>(QStringLiteral("cbWriteFile"))->setChecked(true);
        form.findChild<QCheckBox*>(QStringLiteral("cbDebug"))->setChecked(debug);
        settings.SendMail = true;
        settings.RetryPort = false;
        settings.MailServer = QStringLiteral("127.0.0.1");
        settings.MailPort = QString::number(peer.Port());
        settings.MailTo = QStringLiteral("ops@example.com");
        settings.MailLogin = false;
        TallycordCore& logic = form.Logic();

        constexpr int kSettled = 500;
        constexpr int kTicks = 5000;
        Reading settled;
        for (int tick = 1; tick <= kTicks; ++tick) {
            peer.Lines.clear();
            peer.Received.clear();
            logic.Timer1().OnTimer();
            QVERIFY(logic.Notifier().IsSending());
            // An event loop of its own: a polling wait sleeps between turns, and the peer on
            // this thread would then answer late.
            QEventLoop loop;
            QTimer finished;
            connect(&finished, &QTimer::timeout, &loop, [&] {
                if (!logic.Notifier().IsSending()) {
                    loop.quit();
                }
            });
            finished.start(0);
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            limit.start(10000);
            loop.exec();
            QVERIFY(!logic.Notifier().IsSending());
            // As the program's own event loop does when it is back at the top, and as the
            // debug window's pacing does a second later.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            logic.DebugWindow().Flush();
            if (tick == kSettled) {
                settled = Read();
            }
        }
        const Reading end = Read();
        const long long heap = end.heap - settled.heap;
        const long long resident = end.resident - settled.resident;
        qInfo(
            "after tick %d: heap %lld KB, resident %lld KB; tick %d: heap %+lld KB (%.1f bytes a "
            "tick), resident %+lld KB",
            kSettled, settled.heap / 1024, settled.resident / 1024, kTicks, heap / 1024,
            double(heap) / (kTicks - kSettled), resident / 1024);
        QVERIFY(!settings.EmailSent);
        const QString text = form.findChild<QPlainTextEdit*>(QStringLiteral("memo"))->toPlainText();
        QVERIFY(text.endsWith(QStringLiteral("Unable to send email")));
        QCOMPARE(text.contains(QStringLiteral("COM Port Error.")), debug);
        // The window's own text buffer may double once on the way (Qt compacts the text of
        // dropped lines only when there is a lot of it); a leak of what one failure costs the
        // window below its cap, over a kilobyte, would be several megabytes.
        QVERIFY2(heap < 1024 * 1024, qPrintable(QString::number(heap)));
        QVERIFY2(resident < 4 * 1024 * 1024, qPrintable(QString::number(resident)));
    }
};

QTEST_MAIN(TestWindowMailSoak)
#include "tst_windowmailsoak.moc"
