// The MQTT password kept by a real Secret Service (a gnome-keyring-daemon in a private D-Bus
// session that this test starts for itself) and used by the core's publisher against a real
// mosquitto broker that wants a login: typed once, it is in the store and never in the
// settings file, and the next start logs in with it without a refused attempt first.
#include "CoreStart.h"
#include "KeyringDaemon.h"
#include "MosquittoBroker.h"
#include "PrivateBus.h"
#include "StoreProbe.h"
#include "app/TallycordCore.h"
#include "settings/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;
const QString kUser = QStringLiteral("line-7");
const QString kPassword = QStringLiteral("br0ker-pw-7");

// Whether the publisher's line says connected, once it says anything for good.
bool Connected(CoreStart& start) {
    return QTest::qWaitFor(
        [&start] {
            return start.core.Mqtt().StateText().startsWith(QStringLiteral("MQTT connected"));
        },
        kWaitMs);
}

}  // namespace

class TestMqttCredentials : public QObject {
    Q_OBJECT

private:
    KeyringDaemon m_daemon;
    QTemporaryDir m_dir;
    std::unique_ptr<MosquittoBroker> m_broker;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString failure = m_daemon.Start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_broker = std::make_unique<MosquittoBroker>(m_dir.path());
        QVERIFY(m_broker->Prepare(kUser, kPassword));
        QVERIFY(m_broker->Start());
    }

    void passwordTypedOnceIsKeptInTheStore() {
        const SettingsLocation location(m_dir.filePath(QStringLiteral("bin/Tallycord")),
                                        m_dir.filePath(QStringLiteral("line7.ini")));
        QFile ini(location.IniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[MQTT]\r\nEnabled=1\r\nBroker=127.0.0.1\r\nPort=" +
                  QByteArray::number(m_broker->LoginPort()) + "\r\nUsername=" + kUser.toUtf8() +
                  "\r\n");
        ini.close();
        const QString entry =
            QStringLiteral("MqttPassword:") + QDir::toNativeSeparators(location.IniPath());
        {
            // No password yet: the broker refuses; the dialog's password starts the link over.
            CoreStart first(location, kWaitMs);
            first.core.LoadSettings();
            QTRY_VERIFY_WITH_TIMEOUT(
                first.core.Mqtt().StateText().startsWith(QStringLiteral("MQTT refused")), kWaitMs);
            first.settings.MqttPassword = kPassword;
            first.core.Mqtt().Restart();
            QVERIFY2(Connected(first), qPrintable(first.core.Mqtt().StateText()));
            QCOMPARE(first.Close(), QString());
        }
        QCOMPARE(StoreProbe::Read(QStringLiteral("Tallycord"), entry),
                 std::make_pair(0, kPassword));
        QCOMPARE(StoreProbe::FilesContaining(m_dir.path(), kPassword), QStringList());
        QCOMPARE(StoreProbe::FilesContaining(PrivateHome(), kPassword), QStringList());
        {
            CoreStart second(location, kWaitMs);
            second.core.LoadSettings();
            QVERIFY2(Connected(second), qPrintable(second.core.Mqtt().StateText()));
            QCOMPARE(second.settings.MqttPassword, kPassword);
            QVERIFY2(!second.Shown().contains(QStringLiteral("refused")),
                     qPrintable(second.Shown()));
            QVERIFY(!second.Shown().contains(kPassword));
            // Emptied, the entry goes at the close.
            second.settings.MqttPassword.clear();
            QCOMPARE(second.Close(), QString());
        }
        QVERIFY(StoreProbe::Read(QStringLiteral("Tallycord"), entry).first != 0);
    }
};

int main(int argc, char** argv) {
    return RunInPrivateBus(argc, argv, [](int count, char** arguments) {
        QCoreApplication app(count, arguments);
        TestMqttCredentials test;
        return QTest::qExec(&test, count, arguments);
    });
}
#include "tst_mqttcredentials.moc"
