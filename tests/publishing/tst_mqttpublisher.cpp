// The MQTT publisher against a real mosquitto broker: what arrives, in what order and shape,
// across a broker that goes away, with a full queue, and when the broker or TLS says no.
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "base/DebugWindowView.h"
#include "publishing/MqttPublisher.h"
#include "publishing/MqttTestPublish.h"
#include "settings/SettingsModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

constexpr int kWait = 30000;  // generous: the machine may be loaded
const QString kUser = QStringLiteral("logger7");
const QString kPassword = QStringLiteral("pa55-w0rd-xyz");
// The port name handed to PublishPacket and PublishState and expected back in "port"; no device is
// opened there.
const QString kPort = QStringLiteral("/dev/ttyUSB7");

// The debug window as the publisher writes to it.
class DebugText final : public DebugWindowView {
public:
    void AppendText(const QString& text, bool) override { all += text; }
    void ClearText() override {}
    void LogNotice(const QString& text, LogPriority) override { notices += text + u'\n'; }
    QString all;
    QString notices;
};

// The "seq" field of each payload; one that is not JSON counts as 0.
QList<int64_t> Sequence(const QList<QByteArray>& payloads) {
    QList<int64_t> seqs;
    for (const QByteArray& payload : payloads) {
        seqs << QJsonDocument::fromJson(payload).object().value("seq").toInteger();
    }
    return seqs;
}

// The first arrival of each seq, and how many came again (QoS 1 may deliver twice what the
// broker got but could not acknowledge before it went).
QList<int64_t> FirstArrivals(const QList<int64_t>& seqs, int& repeats) {
    QList<int64_t> first;
    QSet<int64_t> seen;
    repeats = 0;
    for (const int64_t seq : seqs) {
        if (seen.contains(seq)) {
            ++repeats;
            continue;
        }
        seen.insert(seq);
        first << seq;
    }
    return first;
}

// Inclusive: Range(8, 12) is 8,9,10,11,12; from above to gives an empty list.
QList<int64_t> Range(int64_t from, int64_t to) {
    QList<int64_t> range;
    for (int64_t seq = from; seq <= to; ++seq) {
        range << seq;
    }
    return range;
}

}  // namespace

// One broker for the case, restarted in init if a test stopped it; each test gets fresh settings,
// topic plant/N and debug text.
class TestMqttPublisher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_broker = std::make_unique<MosquittoBroker>(m_dir.path());
        QVERIFY(m_broker->Prepare(kUser, kPassword));
        QVERIFY(m_broker->Start());
    }

    void init() {
        // Reset so TLS, usernames and queue limits set by one test do not carry into the next.
        m_settings = SettingsModel{};
        m_settings.MqttEnabled = true;
        m_settings.MqttBroker = QStringLiteral("127.0.0.1");
        m_settings.MqttPort = m_broker->OpenPort();
        m_settings.MqttTopic = QStringLiteral("plant/%1").arg(++m_run);
        m_text = std::make_unique<DebugText>();
        m_sink = std::make_unique<DebugWindowSink>(*m_text);
        // brokerAwayAndBack and fullQueueDropsTheOldest stop the broker; if either fails before
        // starting it again, the next test restarts it here.
        if (!m_broker->IsRunning()) {
            QVERIFY(m_broker->Start());
        }
    }

    void cleanup() {
        // The publisher goes first, before the sink it was built with and the text that sink
        // writes to.
        m_publisher.reset();
        m_subscriber.reset();
        m_sink.reset();
        m_text.reset();
    }

    // Every packet once and in order, with the time, the port and its number; a packet that is
    // not UTF-8 as base64, whatever its bytes. raw sends the bytes as they are.
    void packetsArriveInOrder_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("qos");
        QTest::newRow("json, QoS 1") << "json" << 1;
        QTest::newRow("json, QoS 0") << "json" << 0;
        QTest::newRow("raw, QoS 1") << "raw" << 1;
    }
    void packetsArriveInOrder() {
        QFETCH(QString, payload);
        QFETCH(int, qos);
        m_settings.MqttPayload = payload;
        m_settings.MqttQoS = qos;
        // Covers the empty packet, characters JSON must escape, control bytes, valid UTF-8 and two
        // kinds of invalid UTF-8.
        const QList<QByteArray> packets = {
            "1,21.5",
            "",
            "say \"hi\" \\ back",
            "tab\there, CR\rLF\nend",
            "\x01\x1f control",
            "22,5 \xc2\xb5g \xe2\x82\xac",           // UTF-8: µ and €
            QByteArray("\xff\xfe\x00raw\x80", 7),    // not UTF-8, with a NUL
            QByteArray("\xc3\x28 broken sequence"),  // a lead byte without its follower
        };
        Subscribe();
        StartPublisher();
        QVERIFY(WaitConnected());
        for (const QByteArray& packet : packets) {
            m_publisher->PublishPacket(packet, kPort);
        }
        QTRY_COMPARE_WITH_TIMEOUT(PacketPayloads().size(), packets.size(), kWait);
        // Exactly one "online" after all packets: reconnecting during the test would add a second.
        QCOMPARE(m_subscriber->Payloads(Topic("status")), QList<QByteArray>{"online"});
        if (payload == "raw") {
            // raw sends the bytes unchanged, NUL and empty packet included.
            QCOMPARE(PacketPayloads(), packets);
            return;
        }
        static const QRegularExpression kIsoLocal(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
        // The parsed time must lie between a minute ago and now, which leaves room for a loaded
        // machine.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
        for (int i = 0; i < packets.size(); ++i) {
            const QByteArray json = PacketPayloads()[i];
            const QJsonObject object = QJsonDocument::fromJson(json).object();
            QVERIFY2(!object.isEmpty(), json.constData());
            const QString time = object.value("time").toString();
            QVERIFY2(kIsoLocal.match(time).hasMatch(), qPrintable(time));
            const QDateTime when = QDateTime::fromString(time, Qt::ISODateWithMs);
            QVERIFY2(when >= start && when <= QDateTime::currentDateTime(), qPrintable(time));
            QCOMPARE(object.value("port").toString(), kPort);
            // seq counts from 1 for each new publisher.
            QCOMPARE(object.value("seq").toInteger(), i + 1);
            const bool utf8 = QUtf8StringView(packets[i]).isValidUtf8();
            // Exactly time, port, seq and one of packet or packet_base64, never both.
            QCOMPARE(object.size(), 4);
            if (utf8) {
                QCOMPARE(object.value("packet").toString(), QString::fromUtf8(packets[i]));
            } else {
                QCOMPARE(
                    QByteArray::fromBase64(object.value("packet_base64").toString().toLatin1()),
                    packets[i]);
            }
        }
    }

    // The state is published retained at each change, a repeat is not; a dashboard subscribing
    // later still sees the last one.
    void stateChangesAreRetained() {
        Subscribe();
        StartPublisher();
        QVERIFY(WaitConnected());
        // Six calls with Receiving repeated at the start; the expected list has five, as a repeat
        // is not published.
        const QList<LoggerState> told = {LoggerState::Receiving, LoggerState::Receiving,
                                         LoggerState::Silent,    LoggerState::Receiving,
                                         LoggerState::Waiting,   LoggerState::Disconnected};
        for (const LoggerState state : told) {
            m_publisher->PublishState(state, kPort);
        }
        const QStringList expected = {"receiving", "silent", "receiving", "waiting",
                                      "disconnected"};
        QTRY_COMPARE_WITH_TIMEOUT(States(*m_subscriber), expected, kWait);
        for (const QByteArray& json : m_subscriber->Payloads(Topic("state"))) {
            const QJsonObject object = QJsonDocument::fromJson(json).object();
            QCOMPARE(object.value("port").toString(), kPort);
            QVERIFY(QDateTime::fromString(object.value("since").toString(), Qt::ISODateWithMs)
                        .isValid());
            // No "dropped" key when nothing was dropped; fullQueueDropsTheOldest sees it when
            // something was.
            QVERIFY(!object.contains("dropped"));
        }

        // A second subscriber with its own client id, joining after everything was published, so
        // only retained messages reach it.
        MqttSubscriber late(m_broker->OpenPort(), Topic("#"), LateClientId());
        QVERIFY(late.Start());
        QTRY_COMPARE_WITH_TIMEOUT(States(late), QStringList{"disconnected"}, kWait);
        QVERIFY(late.Messages(Topic("state")).constFirst().retained);
        // status reaches the late subscriber too, so it is retained as well.
        QCOMPARE(late.Payloads(Topic("status")), QList<QByteArray>{"online"});
    }

    // The broker goes away for seconds while packets keep coming, and comes back: every packet
    // arrives, in order, each at least once.
    void brokerAwayAndBackDeliversEverythingInOrder() {
        Subscribe();
        StartPublisher();
        QVERIFY(WaitConnected());
        int64_t sent = 0;
        // A timer every 5 ms plays the device; it is destroyed at the end of the function, before
        // sent, which its lambda captures.
        QTimer device;
        connect(&device, &QTimer::timeout, this,
                [&] { m_publisher->PublishPacket(QByteArray::number(++sent) + ",21.5", kPort); });
        device.start(5);
        // At least 100 delivered before the outage, so the check covers traffic both before and
        // after it.
        QTRY_VERIFY_WITH_TIMEOUT(PacketPayloads().size() >= 100, kWait);

        m_broker->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!m_publisher->IsConnected(), kWait);
        const int64_t sentBeforeOutage = sent;
        QTest::qWait(4000);  // the outage: packets keep coming and wait in the queue
        // At 5 ms a tick, 4 s allows up to 800 packets; more than 100 leaves room for a loaded
        // machine.
        QVERIFY(sent > sentBeforeOutage + 100);
        QVERIFY(m_publisher->Queued() > 100);
        QVERIFY(m_broker->Start());
        QVERIFY(WaitConnected());
        // Packets keep coming for 500 ms after the reconnect, so new ones must line up after the
        // queued ones.
        QTest::qWait(500);
        device.stop();

        // Waits on the last seq rather than the count, since repeats make the count larger than
        // sent.
        QTRY_VERIFY_WITH_TIMEOUT(
            !Sequence(PacketPayloads()).isEmpty() && Sequence(PacketPayloads()).constLast() == sent,
            kWait);
        int repeats = 0;
        // The first arrivals must be exactly 1 to sent: nothing lost or reordered, repeats
        // allowed.
        QCOMPARE(FirstArrivals(Sequence(PacketPayloads()), repeats), Range(1, sent));
        qInfo("%lld packets, %lld while the broker was away, %d delivered twice", qlonglong(sent),
              qlonglong(sent - sentBeforeOutage), repeats);
        QTRY_COMPARE_WITH_TIMEOUT(m_publisher->Queued(), 0, kWait);
        // One outage, one "disconnected" line, however many reconnect attempts it took.
        QCOMPARE(CountOf(m_text->all, "MQTT disconnected: "), 1);
    }

    // With the broker away and the queue full, the oldest packets go: counted, said once, and
    // the count reaches the state's subscribers.
    void fullQueueDropsTheOldest() {
        m_settings.MqttQueueLimit = 5;
        Subscribe();
        // Stopped before the publisher starts, so everything waits in the queue.
        m_broker->Stop();
        StartPublisher();
        QSignalSpy events(m_publisher.get(), &MqttPublisher::event);
        m_publisher->PublishState(LoggerState::Receiving, kPort);
        for (int seq = 1; seq <= 12; ++seq) {
            m_publisher->PublishPacket(QByteArray::number(seq), kPort);
        }
        // Twelve packets into a queue of five: 1 to 7 are dropped, 8 to 12 stay.
        QCOMPARE(m_publisher->Queued(), 5);
        QVERIFY(m_broker->Start());
        QTRY_COMPARE_WITH_TIMEOUT(Sequence(PacketPayloads()), Range(8, 12), kWait);
        // The count of 7 is said once when the queue has emptied.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_text->notices.contains("MQTT queue emptied; 7 messages were dropped while it was "
                                     "full."),
            kWait);

        // Seven drops, yet the full queue is said only once.
        QCOMPARE(CountOf(m_text->all, "MQTT queue full (5 messages): dropping the oldest"), 1);
        int dropped = 0;
        for (const QList<QVariant>& args : events) {
            dropped += args.at(0).value<MqttEvent>() == MqttEvent::Dropped ? 1 : 0;
        }
        QCOMPARE(dropped, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber->Payloads(Topic("state")).isEmpty(), kWait);
        const QJsonObject state =
            QJsonDocument::fromJson(m_subscriber->Payloads(Topic("state")).constFirst()).object();
        QCOMPARE(state.value("state").toString(), QStringLiteral("receiving"));
        // The state was published before any drop, yet the message that arrives carries 7.
        QCOMPARE(state.value("dropped").toInteger(), 7);
    }

    // A refusal is said once however often the link tries again, with the broker's or TLS's
    // reason and never the password; a trusted broker under its own name is taken.
    void refusalsAreSaidOnce_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trustTestAuthority");
        QTest::addColumn<QString>("reason");  // empty: accepted
        QTest::newRow("login") << "127.0.0.1"
                               << "login" << kPassword << false << "";
        QTest::newRow("wrong password") << "127.0.0.1"
                                        << "login"
                                        << "not-the-password" << false << "not authorised";
        QTest::newRow("TLS, trusted") << "localhost"
                                      << "tls"
                                      << "" << true << "";
        // No caFile: the broker's certificate cannot be verified.
        QTest::newRow("TLS, untrusted authority") << "localhost"
                                                  << "tls"
                                                  << "" << false << "certificate verify failed";
        QTest::newRow("TLS, another name") << "127.0.0.1"
                                           << "tls"
                                           << "" << true << "certificate verify failed";
    }
    void refusalsAreSaidOnce() {
        QFETCH(QString, host);
        QFETCH(QString, listener);
        QFETCH(QString, password);
        QFETCH(bool, trustTestAuthority);
        QFETCH(QString, reason);
        m_settings.MqttBroker = host;
        m_settings.MqttTLS = listener == "tls";
        // TLS rows use the TLS listener with no username; the others use the login listener with
        // kUser.
        m_settings.MqttPort = m_settings.MqttTLS ? m_broker->TlsPort() : m_broker->LoginPort();
        m_settings.MqttUsername = m_settings.MqttTLS ? QString() : kUser;
        m_settings.MqttPassword = password;
        Subscribe();
        MqttOptions options;
        if (trustTestAuthority) {
            options.caFile = m_broker->CaFile();
        }
        StartPublisher(options);
        QSignalSpy events(m_publisher.get(), &MqttPublisher::event);
        if (reason.isEmpty()) {
            QVERIFY(WaitConnected());
            m_publisher->PublishPacket("accepted", kPort);
            QTRY_COMPARE_WITH_TIMEOUT(PacketPayloads().size(), 1, kWait);
            return;
        }
        // The first attempt and two more after it (after 1 s and 2 s).
        const QByteArray attempt = "New connection from 127.0.0.1";
        const int before = m_broker->LogCount(attempt);
        // Three attempts at least, so the single event below stands for several refusals.
        QTRY_VERIFY_WITH_TIMEOUT(m_broker->LogCount(attempt) >= before + 3, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), kWait);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.constFirst().at(0).value<MqttEvent>(), MqttEvent::Refused);
        const QString detail = events.constFirst().at(1).toString();
        // detail carries the broker's or TLS's reason from the data row.
        QVERIFY2(detail.contains(reason), qPrintable(detail));
        QVERIFY2(m_publisher->StateText().startsWith("MQTT refused: "),
                 qPrintable(m_publisher->StateText()));
        QCOMPARE(CountOf(m_text->all, "MQTT refused: "), 1);
        // An empty password is skipped: any text contains the empty string.
        QVERIFY(!m_text->all.contains(password) || password.isEmpty());
        QVERIFY(!m_publisher->IsConnected());
    }

    // A peer that takes the TCP connection and never answers holds the link no longer than the
    // keep-alive; packets wait in the queue meanwhile.
    void silentPeerEndsAtTheKeepAlive() {
        QTcpServer silent;
        // A listener that never accepts or answers: the TCP connection succeeds but MQTT gets no
        // reply.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        m_settings.MqttPort = silent.serverPort();
        MqttOptions options;
        options.keepAliveSeconds = 5;  // the least the library takes
        StartPublisher(options);
        QSignalSpy events(m_publisher.get(), &MqttPublisher::event);
        m_publisher->PublishPacket("waits", kPort);
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), kWait);
        // The connection was made, so the event comes from the missing answer, not from a refused
        // connection.
        QVERIFY(silent.hasPendingConnections());
        QCOMPARE(events.constFirst().at(0).value<MqttEvent>(), MqttEvent::Disconnected);
        const QString detail = events.constFirst().at(1).toString();
        QVERIFY2(detail.contains("no answer from the broker within the keep-alive time"),
                 qPrintable(detail));
        // The packet stays queued for a later connection.
        QCOMPARE(m_publisher->Queued(), 1);
    }

    // The settings' test: one message to <Topic>/test and its outcome in a line.
    void testPublishOutcome_data() {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("text");
        // {topic} and {port} are filled in below; rows are prefixes, since a reason may follow.
        QTest::newRow("open") << "open"
                              << "" << true
                              << "Test message published to {topic}/test on 127.0.0.1:{port}.";
        QTest::newRow("login") << "login" << kPassword << true << "Test message published to ";
        QTest::newRow("wrong password")
            << "login"
            << "wrong" << false
            << "The broker at 127.0.0.1:{port} refused: Connection Refused: not authorised";
        QTest::newRow("nobody listening")
            << "none"
            << "" << false << "Cannot reach the broker at 127.0.0.1:{port}: ";
    }
    void testPublishOutcome() {
        QFETCH(QString, listener);
        QFETCH(QString, password);
        QFETCH(bool, published);
        QFETCH(QString, text);
        m_settings.MqttEnabled = false;  // the test runs all the same
        // "none" takes a port with no listener.
        m_settings.MqttPort = listener == "open"    ? m_broker->OpenPort()
                              : listener == "login" ? m_broker->LoginPort()
                                                    : UnusedPort();
        m_settings.MqttUsername = listener == "login" ? kUser : QString();
        m_settings.MqttPassword = password;
        Subscribe();
        SystemClock clock;
        // MqttTestPublish is built from the settings alone, with no publisher, so it does not
        // depend on MqttEnabled.
        MqttTestPublish test(m_settings, m_dir.filePath("logger.ini"), clock);
        std::optional<std::pair<bool, QString>> outcome;
        // The callback gives once the outcome and its line; outcome stays empty until it does.
        test.Start([&](bool ok, const QString& line) { outcome = {ok, line}; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kWait);
        QCOMPARE(outcome->first, published);
        text.replace("{topic}", m_settings.MqttTopic)
            .replace("{port}", QString::number(m_settings.MqttPort));
        QVERIFY2(outcome->second.startsWith(text), qPrintable(outcome->second));
        // The line must not echo the password, even after a refusal.
        QVERIFY(!outcome->second.contains(kPassword));
        if (published) {
            QTRY_COMPARE_WITH_TIMEOUT(m_subscriber->Messages(Topic("test")).size(), 1, kWait);
            // The test message must also have arrived under <Topic>/test.
            QVERIFY(m_subscriber->Payloads(Topic("test"))
                        .constFirst()
                        .startsWith("Test message from Tallycord at "));
        }
    }

private:
    // Options are set before Start so the first connection uses them.
    void StartPublisher(const MqttOptions& options = {}) {
        m_publisher = std::make_unique<MqttPublisher>(m_settings, m_dir.filePath("logger.ini"),
                                                      *m_sink, m_clock);
        m_publisher->SetOptions(options);
        m_publisher->Start();
    }
    bool WaitConnected() {
        // qWaitFor keeps the event loop running while it polls, so the publisher can connect.
        return QTest::qWaitFor([this] { return m_publisher->IsConnected(); }, kWait);
    }
    void Subscribe() {
        // The watcher always uses the open listener, whatever listener the publisher uses; it is
        // the same broker, so messages reach it.
        m_subscriber = std::make_unique<MqttSubscriber>(m_broker->OpenPort(), Topic("#"),
                                                        QStringLiteral("watcher-%1").arg(m_run));
        QVERIFY(m_subscriber->Start());
    }
    QString Topic(const char* leaf) const { return m_settings.MqttTopic + u'/' + leaf; }
    // A client id different from watcher-N, so both subscribers can stay connected at once.
    QString LateClientId() const { return QStringLiteral("late-%1").arg(m_run); }
    QList<QByteArray> PacketPayloads() const { return m_subscriber->Payloads(Topic("packet")); }
    QStringList States(const MqttSubscriber& subscriber) const {
        QStringList states;
        for (const QByteArray& json : subscriber.Payloads(Topic("state"))) {
            states << QJsonDocument::fromJson(json).object().value("state").toString();
        }
        return states;
    }
    static int CountOf(const QString& text, const QString& part) { return int(text.count(part)); }
    // Takes a port the system hands out and frees it when probe goes out of scope; 0 if listen
    // fails.
    static int UnusedPort() {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MosquittoBroker> m_broker;
    int m_run = 0;
    SettingsModel m_settings;
    SystemClock m_clock;
    std::unique_ptr<DebugText> m_text;
    std::unique_ptr<DebugWindowSink> m_sink;
    std::unique_ptr<MqttSubscriber> m_subscriber;
    std::unique_ptr<MqttPublisher> m_publisher;
};

QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
