#include "HeapInUse.h"
#include "ScriptedSmtpPeer.h"
#include "SilentEmailStatusView.h"
#include "alerts/EmailNotifier.h"
#include "base/DebugWindowSink.h"
#include "base/DebugWindowView.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return 1709647387000; }
    int64_t MonotonicMSecs() const override { return 0; }
};

// Keeps only the number of failure entries, so the window itself does not grow.
class CountingWindow final : public SilentEmailStatusView, public DebugWindowView {
public:
    void AppendText(const QString& text, bool) override {
        entries += int(text.count(QStringLiteral("Unable to send email")));
    }
    void ClearText() override {}
    int entries = 0;
};

}  // namespace

// A mail server that stays broken for days: the sender's memory must not grow with the number
// of failed sends.
class TestEmailSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failedSendsKeepMemoryFlat_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("recipient refused") << "recipient";
        QTest::newRow("TLS against a plain server") << "tls";
        QTest::newRow("STARTTLS not offered") << "starttls";
    }
    void failedSendsKeepMemoryFlat() {
        QFETCH(QString, failure);
        auto peer = std::make_unique<ScriptedSmtpPeer>();
        SettingsModel settings;
        settings.MailServer = "127.0.0.1";
        settings.MailPort = QString::number(peer->Port());
        settings.MailTo = "ops@example.com";
        settings.MailLogin = true;
        settings.MailPassword = "s3cret";
        settings.MailUseSSL = failure == "tls";
        settings.MailStartTLS = failure == "starttls";
        peer->Replies["RCPT"] = "550 5.1.1 No such user\r\n";
        if (failure == "refused") {
            peer.reset();
        }
        CountingWindow window;
        DebugWindowSink sink(window);
        FixedClock clock;
        EmailNotifier notifier(settings, window, sink, clock);

        constexpr int kWarmUp = 50;
        constexpr int kSends = 500;
        size_t before = 0;
        for (int send = 0; send < kWarmUp + kSends; ++send) {
            if (send == kWarmUp) {
                before = HeapInUse();
            }
            if (peer) {
                peer->Lines.clear();
                peer->Received.clear();
            }
            // An event loop of its own: a polling wait sleeps between turns, and the peer on
            // this thread would then answer every line late.
            QEventLoop loop;
            bool finished = false;
            notifier.PostEmail("body", [&finished, &loop] {
                finished = true;
                loop.quit();
            });
            QTimer limit;  // not a single-shot helper: it would outlive the loop
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            limit.start(10000);
            loop.exec();
            QVERIFY(finished);
            // As the program's own event loop does when it is back at the top.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        const auto growth = static_cast<long long>(HeapInUse()) - static_cast<long long>(before);
        qInfo("%s: %lld bytes after %d failed sends (%.1f per send)", qPrintable(failure), growth,
              kSends, double(growth) / kSends);
        sink.Flush();
        QCOMPARE(window.entries, kWarmUp + kSends);
        QVERIFY(!settings.EmailSent);
        // Allocator bookkeeping moves in pages; a leak of even 100 bytes a send is far above.
        QVERIFY2(growth < 100 * kSends, qPrintable(QString::number(growth)));
    }
};

QTEST_GUILESS_MAIN(TestEmailSoak)
#include "tst_emailsoak.moc"
