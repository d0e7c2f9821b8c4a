// The [MQTT] settings as the link uses them, and the time text of the published messages.
#include "TestFiles.h"

#include "publishing/MqttEndpoint.h"
#include "publishing/MqttPayload.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

// MqttEndpoint::From turns a SettingsModel and the ini path into the names, password and checks
// the link uses; MqttPayload::Time formats a moment.
class TestMqttEndpoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        // Unset before and after each test, so a credential directory in the environment that runs
        // the tests cannot change which password is used.
        qunsetenv("CREDENTIALS_DIRECTORY");
    }
    void cleanup() { qunsetenv("CREDENTIALS_DIRECTORY"); }

    // Empty topic and client id: named after the machine and the settings file, so that two
    // loggers on one machine differ and a restart keeps the names.
    void namesFollowHostAndSettingsFile_data() {
        QTest::addColumn<QString>("iniPath");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("expectedTopic");  // {host}: the machine's short name
        QTest::addColumn<QString>("expectedClientId");
        // From /etc/tallycord/scale1.ini the base name is scale1, giving tallycord/HOST/scale1 and
        // tallycord-HOST-scale1.
        QTest::newRow("defaults") << "/etc/tallycord/scale1.ini"
                                  << ""
                                  << ""
                                  << "tallycord/{host}/scale1"
                                  << "tallycord-{host}-scale1";
        // A topic of blanks counts as empty, and only the last suffix goes: line.4.conf.ini gives
        // line.4.conf.
        QTest::newRow("dotted base name") << "/srv/line.4.conf.ini"
                                          << "  "
                                          << ""
                                          << "tallycord/{host}/line.4.conf"
                                          << "tallycord-{host}-line.4.conf";
        // Values that are set are only trimmed, not prefixed or changed otherwise.
        QTest::newRow("set, blanks trimmed") << "/etc/tallycord/scale1.ini"
                                             << " plant/line-4 "
                                             << " scale-4 "
                                             << "plant/line-4"
                                             << "scale-4";
    }
    void namesFollowHostAndSettingsFile() {
        QFETCH(QString, iniPath);
        QFETCH(QString, topic);
        QFETCH(QString, clientId);
        QFETCH(QString, expectedTopic);
        QFETCH(QString, expectedClientId);
        SettingsModel settings;
        settings.MqttTopic = topic;
        settings.MqttClientId = clientId;
        const MqttEndpoint endpoint = MqttEndpoint::From(settings, iniPath);
        const QString host = QSysInfo::machineHostName();
        // An empty host name would make the expected names look the same with or without it.
        QVERIFY(!host.isEmpty());
        QCOMPARE(endpoint.topic, expectedTopic.replace("{host}", host));
        QCOMPARE(endpoint.clientId, expectedClientId.replace("{host}", host));
    }

    // The password file wins over the credential that systemd hands over, which wins over the
    // password kept in memory; a file others may read is not used, and says why.
    void passwordSource_data() {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("withCredential");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("problem");
        QTest::newRow("kept in memory") << false << 0 << false << "in-memory" << false;
        // File and credential both present: the file wins.
        QTest::newRow("password file") << true << 0600 << true << "from-file" << false;
        QTest::newRow("systemd credential") << false << 0 << true << "from-credential" << false;
        // Unreadable-by-others rule: the file is refused and the empty password shows it does not
        // fall back to the in-memory one either.
        QTest::newRow("file others may read") << true << 0644 << false << "" << true;
    }
    void passwordSource() {
        QFETCH(bool, withFile);
        QFETCH(int, fileMode);
        QFETCH(bool, withCredential);
        QFETCH(QString, password);
        QFETCH(bool, problem);
        SettingsModel settings;
        settings.MqttPassword = QStringLiteral("in-memory");
        if (withFile) {
            settings.MqttPasswordFile = m_dir.filePath("mqtt.pass");
            QVERIFY(WriteFile(settings.MqttPasswordFile, "from-file\n"));
            // fileMode only picks between two sets: 0600 is owner read and write, anything else
            // adds group and other read.
            const QFileDevice::Permissions ownerOnly =
                QFileDevice::ReadOwner | QFileDevice::WriteOwner;
            QVERIFY(QFile::setPermissions(
                settings.MqttPasswordFile,
                fileMode == 0600 ? ownerOnly
                                 : ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        if (withCredential) {
            QVERIFY(QDir().mkpath(m_dir.filePath("creds")));
            const QString credential = m_dir.filePath("creds/mqtt-password");
            QVERIFY(WriteFile(credential, "from-credential\n"));
            QVERIFY(QFile::setPermissions(credential, QFileDevice::ReadOwner));
            // From points at this directory; the credential is the file mqtt-password in it.
            qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(m_dir.filePath("creds")));
        }
        const MqttEndpoint endpoint = MqttEndpoint::From(settings, m_dir.filePath("a.ini"));
        QCOMPARE(endpoint.password, password);
        // passwordProblem holds a reason exactly when the source was refused.
        QCOMPARE(!endpoint.passwordProblem.isEmpty(), problem);
    }

    void unusable_data() {
        QTest::addColumn<QString>("broker");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("qos");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<int>("queueLimit");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("why");
        // A usable row gives an empty reason; each other row breaks one field and expects its
        // sentence.
        QTest::newRow("usable") << "mqtt.lan" << 1883 << 1 << "" << 1 << "json"
                                << "";
        // Blanks are trimmed and case ignored in the payload name.
        QTest::newRow("raw, any case") << "mqtt.lan" << 1883 << 1 << "" << 1 << " RAW "
                                       << "";
        QTest::newRow("no broker") << "  " << 1883 << 1 << "" << 100 << "json"
                                   << "no broker is set";
        // Ports 0 and 65536 bracket the range 1 to 65535.
        QTest::newRow("port 0") << "mqtt.lan" << 0 << 1 << "" << 100 << "json"
                                << "the port 0 is not between 1 and 65535";
        QTest::newRow("port too high") << "mqtt.lan" << 65536 << 1 << "" << 100 << "json"
                                       << "the port 65536 is not between 1 and 65535";
        QTest::newRow("QoS 2") << "mqtt.lan" << 1883 << 2 << "" << 100 << "json"
                               << "QoS 2 is not 0 or 1";
        QTest::newRow("unknown payload") << "mqtt.lan" << 1883 << 1 << "" << 100 << "xml"
                                         << "the payload xml is not json or raw";
        // An empty payload is taken as json, not refused.
        QTest::newRow("empty payload: json") << "mqtt.lan" << 1883 << 1 << "" << 100 << ""
                                             << "";
        QTest::newRow("wildcard topic") << "mqtt.lan" << 1883 << 1 << "plant/+" << 100 << "json"
                                        << "the topic plant/+ holds a wildcard (+ or #)";
        // QoS 0 here is valid, so the reason is only the queue limit of 0.
        QTest::newRow("no queue") << "mqtt.lan" << 1883 << 0 << "" << 0 << "json"
                                  << "QueueLimit 0 is below 1";
    }
    void unusable() {
        QFETCH(QString, broker);
        QFETCH(int, port);
        QFETCH(int, qos);
        QFETCH(QString, topic);
        QFETCH(int, queueLimit);
        QFETCH(QString, payload);
        QFETCH(QString, why);
        SettingsModel settings;
        settings.MqttBroker = broker;
        settings.MqttPort = port;
        settings.MqttQoS = qos;
        settings.MqttTopic = topic;
        settings.MqttQueueLimit = queueLimit;
        settings.MqttPayload = payload;
        // The ini path only has to exist as a name; the fields not set keep SettingsModel's
        // defaults.
        QCOMPARE(MqttEndpoint::From(settings, m_dir.filePath("a.ini")).Unusable(), why);
    }

    // Local time with milliseconds and the offset from UTC, east and west, whole and half hours.
    void timeCarriesTheOffset_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        // POSIX TZ strings count hours west as positive: IST-5:30 is 5:30 east, so 13:05:09.042
        // UTC shows as 18:35:09.042+05:30; NST3:30 gives 09:35 and EST5 gives 08:05.
        QTest::newRow("UTC") << QByteArray("UTC0") << "2026-03-01T13:05:09.042+00:00";
        QTest::newRow("east, half hour")
            << QByteArray("IST-5:30") << "2026-03-01T18:35:09.042+05:30";
        QTest::newRow("west, half hour")
            << QByteArray("NST3:30") << "2026-03-01T09:35:09.042-03:30";
        QTest::newRow("west, whole") << QByteArray("EST5") << "2026-03-01T08:05:09.042-05:00";
    }
    void timeCarriesTheOffset() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        // Restored before QCOMPARE, so a failing comparison cannot leave the zone changed for the
        // following rows.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        ::tzset();
        // 42 ms must show as three digits, .042.
        const QDateTime moment(QDate(2026, 3, 1), QTime(13, 5, 9, 42), Qt::UTC);
        const QString text = MqttPayload::Time(moment);
        qputenv("TZ", saved);
        ::tzset();
        QCOMPARE(text, expected);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMqttEndpoint)
#include "tst_mqttendpoint.moc"
