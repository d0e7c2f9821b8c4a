// The MQTT dialog over its editor: what it shows of the settings, what OK and Cancel leave in
// them, and its test against a real mosquitto broker.
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "TestFiles.h"

#include "app/MqttSettingsEditor.h"
#include "gui/MqttDialog.h"
#include "settings/SettingsModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr int kWait = 30000;  // the machine may be loaded
const QString kUser = QStringLiteral("scale-3");
const QString kPassword = QStringLiteral("s3cr3t-pw");

// Gives the editor the same wall time on every call and a monotonic time that never moves, so
// nothing it derives from this clock changes from one run to the next; the date and time are read
// in the machine's local time zone.
class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        return QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
    int64_t MonotonicMSecs() const override { return 0; }
};

}  // namespace

// Qt Test runs initTestCase once, then init, each test slot (once per data row) and cleanup, in
// that order. The broker and the temporary directory live for the whole run, while the settings,
// editor and dialog are rebuilt for every row.
class TestMqttDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One broker serves every test; a failed check here stops the whole run before any test slot.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_broker = std::make_unique<MosquittoBroker>(m_dir.path());
        QVERIFY(m_broker->Prepare(kUser, kPassword));
        QVERIFY(m_broker->Start());
    }

    // m_applied counts the editor's apply callback, so each test can tell how many times the new
    // settings were applied.
    void init() {
        m_settings = SettingsModel{};
        m_applied = 0;
        m_editor = std::make_unique<MqttSettingsEditor>(m_settings,
                                                        m_dir.filePath(QStringLiteral("line4.ini")),
                                                        m_clock, [this] { ++m_applied; });
        m_editor->SetTestOptions({m_broker->CaFile(), 5}, 10000);
        // The dialog works on the editor it is given, so it must go before the editor does.
        m_dialog = std::make_unique<MqttDialog>(*m_editor);
    }

    // Destroy the dialog first, because it refers to the editor. Then wait until any test publish
    // has ended, so the editor is never destroyed while one is still running.
    void cleanup() {
        m_dialog.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->IsTesting(), kWait);
        m_editor.reset();
    }

    // Every key reaches its control and comes back. A value the dialog cannot show (a port out
    // of range, a QoS or payload it does not offer, a queue below one) stays as the file has it
    // until its control is changed: opening the dialog and pressing OK rewrites nothing.
    void showsAndAppliesTheSettings_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("qos");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("queueLimit");
        QTest::addColumn<int>("shownPort");
        QTest::addColumn<QString>("shownQoS");
        QTest::addColumn<QString>("shownPayload");
        QTest::addColumn<int>("shownQueueLimit");
        // Values the controls can show come back unchanged.
        QTest::newRow("defaults") << 1883 << 1 << "json" << 100000 << 1883 << "1"
                                  << "json" << 100000;
        QTest::newRow("every choice other") << 8883 << 0 << "raw" << 250 << 8883 << "0"
                                            << "raw" << 250;
        // The combo shows the payload in lower case, yet OK keeps "RAW" as stored, because the
        // control was never changed.
        QTest::newRow("payload in capitals") << 1883 << 1 << "RAW" << 100000 << 1883 << "1"
                                             << "raw" << 100000;
        // The spin boxes clamp 70000 to 65535 and 0 to 1, and the combos show nothing for QoS 2 or
        // "xml". OK must still leave 70000, 2, "xml" and 0 in the settings.
        QTest::newRow("beyond the controls") << 70000 << 2 << "xml" << 0 << 65535 << ""
                                             << "" << 1;
    }
    void showsAndAppliesTheSettings() {
        QFETCH(int, port);
        QFETCH(int, qos);
        QFETCH(QString, payload);
        QFETCH(int, queueLimit);
        QFETCH(int, shownPort);
        QFETCH(QString, shownQoS);
        QFETCH(QString, shownPayload);
        QFETCH(int, shownQueueLimit);
        m_settings.MqttEnabled = true;
        m_settings.MqttBroker = QStringLiteral("broker.plant.example");
        m_settings.MqttPort = port;
        m_settings.MqttTLS = true;
        m_settings.MqttUsername = kUser;
        m_settings.MqttPassword = kPassword;
        m_settings.MqttTopic = QStringLiteral("plant/hall2/scale3");
        m_settings.MqttClientId = QStringLiteral("scale-3-logger");
        m_settings.MqttQoS = qos;
        m_settings.MqttPayload = payload;
        m_settings.MqttQueueLimit = queueLimit;

        // Untouched: the controls show what they can, and OK changes nothing.
        Open();
        QVERIFY(Get<QCheckBox>("cbMqttEnabled")->isChecked());
        QCOMPARE(Get<QLineEdit>("edBroker")->text(), QStringLiteral("broker.plant.example"));
        QCOMPARE(Get<QSpinBox>("spPort")->value(), shownPort);
        QVERIFY(Get<QCheckBox>("cbTLS")->isChecked());
        QCOMPARE(Get<QLineEdit>("edUsername")->text(), kUser);
        QCOMPARE(Get<QLineEdit>("edPassword")->text(), kPassword);
        // The password is there but masked.
        QCOMPARE(Get<QLineEdit>("edPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(Get<QLineEdit>("edTopic")->text(), QStringLiteral("plant/hall2/scale3"));
        QCOMPARE(Get<QLineEdit>("edClientId")->text(), QStringLiteral("scale-3-logger"));
        QCOMPARE(Get<QComboBox>("cbQoS")->currentText(), shownQoS);
        QCOMPARE(Get<QComboBox>("cbPayload")->currentText(), shownPayload);
        QCOMPARE(Get<QSpinBox>("spQueueLimit")->value(), shownQueueLimit);
        QTest::mouseClick(Get<QPushButton>("btnOK"), Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_settings.MqttPort, port);
        QCOMPARE(m_settings.MqttQoS, qos);
        QCOMPARE(m_settings.MqttPayload, payload);
        QCOMPARE(m_settings.MqttQueueLimit, queueLimit);
        QCOMPARE(m_settings.MqttBroker, QStringLiteral("broker.plant.example"));
        QCOMPARE(m_applied, 0);  // nothing changed: the link is not started over

        // Every control changed: each setting takes its control's value.
        Open();
        // Clicking toggles the check from the true set above to false; the TLS click below works
        // the same way.
        QTest::mouseClick(Get<QCheckBox>("cbMqttEnabled"), Qt::LeftButton);
        Retype("edBroker", QStringLiteral("10.0.0.7"));
        Get<QSpinBox>("spPort")->setValue(1884);
        QTest::mouseClick(Get<QCheckBox>("cbTLS"), Qt::LeftButton);
        Retype("edUsername", QStringLiteral("other"));
        Retype("edPassword", QStringLiteral("pw2"));
        // Retyping an empty string leaves the field empty, and the setting must become empty too,
        // not take the placeholder's default.
        Retype("edTopic", QString());
        Retype("edClientId", QString());
        Get<QComboBox>("cbQoS")->setCurrentText(QStringLiteral("0"));
        Get<QComboBox>("cbPayload")->setCurrentText(QStringLiteral("json"));
        Get<QSpinBox>("spQueueLimit")->setValue(5000);
        QTest::mouseClick(Get<QPushButton>("btnOK"), Qt::LeftButton);
        QVERIFY(!m_settings.MqttEnabled);
        QCOMPARE(m_settings.MqttBroker, QStringLiteral("10.0.0.7"));
        QCOMPARE(m_settings.MqttPort, 1884);
        QVERIFY(!m_settings.MqttTLS);
        QCOMPARE(m_settings.MqttUsername, QStringLiteral("other"));
        QCOMPARE(m_settings.MqttPassword, QStringLiteral("pw2"));
        QCOMPARE(m_settings.MqttTopic, QString());
        QCOMPARE(m_settings.MqttClientId, QString());
        QCOMPARE(m_settings.MqttQoS, 0);
        QCOMPARE(m_settings.MqttPayload, QStringLiteral("json"));
        QCOMPARE(m_settings.MqttQueueLimit, 5000);
        // One OK with eleven changed controls gives exactly one apply, not one per setting.
        QCOMPARE(m_applied, 1);

        // Reopened, the dialog shows what was applied, with the defaults as placeholders.
        Open();
        QCOMPARE(Get<QLineEdit>("edBroker")->text(), QStringLiteral("10.0.0.7"));
        QCOMPARE(Get<QComboBox>("cbQoS")->currentText(), QStringLiteral("0"));
        // Only the ends of the placeholder are fixed by this test. On failure the message prints
        // the placeholder actually shown.
        QVERIFY2(Get<QLineEdit>("edTopic")->placeholderText().startsWith("tallycord/") &&
                     Get<QLineEdit>("edTopic")->placeholderText().endsWith("/line4"),
                 qPrintable(Get<QLineEdit>("edTopic")->placeholderText()));
        QVERIFY2(Get<QLineEdit>("edClientId")->placeholderText().startsWith("tallycord-") &&
                     Get<QLineEdit>("edClientId")->placeholderText().endsWith("-line4"),
                 qPrintable(Get<QLineEdit>("edClientId")->placeholderText()));
    }

    // Cancel and the close box leave the settings as they were, whatever was typed.
    void cancelChangesNothing_data() {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancelChangesNothing() {
        QFETCH(bool, closeBox);
        m_settings.MqttBroker = QStringLiteral("broker.example");
        Open();
        Retype("edBroker", QStringLiteral("elsewhere.example"));
        // The check below expects MqttEnabled still false, so this click would have turned it on.
        QTest::mouseClick(Get<QCheckBox>("cbMqttEnabled"), Qt::LeftButton);
        if (closeBox) {
            // close() takes the window's own close path rather than a button, as the close box
            // does.
            m_dialog->close();
        } else {
            QTest::mouseClick(Get<QPushButton>("btnCancel"), Qt::LeftButton);
        }
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_settings.MqttBroker, QStringLiteral("broker.example"));
        QVERIFY(!m_settings.MqttEnabled);
        QCOMPARE(m_applied, 0);
    }

    // A password file takes the password box's place; the box says where it comes from.
    void passwordFromAFile() {
        const QString file = m_dir.filePath(QStringLiteral("mqtt.pw"));
        // The file holds the password followed by a newline.
        QVERIFY(WriteFile(file, kPassword.toUtf8() + "\n"));
        m_settings.MqttPasswordFile = file;
        Open();
        QVERIFY(!Get<QLineEdit>("edPassword")->isEnabled());
        QCOMPARE(Get<QLineEdit>("edPassword")->placeholderText(), "read from " + file);
    }

    // Test publishes one message to <Topic>/test with the values as typed, not yet applied;
    // the window goes on while it runs, and the outcome stays shown.
    void testPublishesWithTheTypedValues_data() {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("outcome");
        // Each outcome is a prefix that the status must start with; %1 becomes the port tested.
        QTest::newRow("open broker") << "open"
                                     << "" << true << "Test message published to ";
        QTest::newRow("login") << "login" << kPassword << true << "Test message published to ";
        // The login listener with a password that does not match the one the broker was prepared
        // with.
        QTest::newRow("wrong password")
            << "login"
            << "not-" + kPassword << false << "The broker at 127.0.0.1:%1 refused: ";
        QTest::newRow("nobody listening")
            << "closed"
            << "" << false << "Cannot reach the broker at 127.0.0.1:%1: ";
    }
    void testPublishesWithTheTypedValues() {
        QFETCH(QString, listener);
        QFETCH(QString, password);
        QFETCH(bool, published);
        QFETCH(QString, outcome);
        // The row's listener picks the port: the broker's open or login port, or ClosedPort().
        // ClosedPort() gives 0 on failure, which the next check catches.
        const int port = listener == "open"    ? m_broker->OpenPort()
                         : listener == "login" ? m_broker->LoginPort()
                                               : ClosedPort();
        QVERIFY(port > 0);
        // For example, "wrong password" becomes "wrong-password" and the topic
        // "lab/wrong-password". Each row then watches its own topic and cannot count another row's
        // message.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString topic = QStringLiteral("lab/") + tag;
        // The watcher always uses the open port and subscribes to everything under the row's
        // topic, so it sees the /test message whichever listener is being tested.
        MqttSubscriber subscriber(m_broker->OpenPort(), topic + "/#", "watcher-" + tag);
        QVERIFY(subscriber.Start());
        m_settings.MqttBroker = QStringLiteral("old.example");
        Open();
        Retype("edBroker", QStringLiteral("127.0.0.1"));
        Get<QSpinBox>("spPort")->setValue(port);
        Retype("edTopic", topic);
        // The open and closed rows leave the username and password fields as they came from the
        // fresh settings.
        if (!password.isEmpty()) {
            Retype("edUsername", kUser);
            Retype("edPassword", password);
        }
        auto* test = Get<QPushButton>("btnTest");
        auto* status = Get<QLabel>("lbTestStatus");
        // Right after the click the status shows progress, Test is disabled and the dialog stays
        // up, so the publish does not block the window.
        QTest::mouseClick(test, Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("Publishing the test message..."));
        QVERIFY(!test->isEnabled());
        QVERIFY(m_dialog->isVisible());
        // Test coming back enabled marks the end of the publish.
        QTRY_VERIFY_WITH_TIMEOUT(test->isEnabled(), kWait);
        const QString expected = outcome.arg(port);
        QVERIFY2(status->text().startsWith(expected), qPrintable(status->text()));
        // No outcome, not even a refusal, may echo the password.
        QVERIFY(!status->text().contains(kPassword));
        if (published) {
            QCOMPARE(status->text(),
                     QStringLiteral("Test message published to %1/test on 127.0.0.1:%2.")
                         .arg(topic)
                         .arg(port));
            QTRY_COMPARE_WITH_TIMEOUT(subscriber.Messages().size(), 1, kWait);
            QCOMPARE(subscriber.Messages().constFirst().topic, topic + "/test");
        } else {
            QTest::qWait(200);  // a message wrongly sent has the time to arrive
            QCOMPARE(subscriber.Messages().size(), 0);
        }
        // Typed, tested, not applied.
        QCOMPARE(m_settings.MqttBroker, QStringLiteral("old.example"));
        QCOMPARE(m_applied, 0);
    }

    // The test's outcome comes after the dialog was closed: nothing is shown, nothing breaks,
    // and the next dialog can test again.
    void closedWhileTesting() {
        m_settings.MqttBroker = QStringLiteral("127.0.0.1");
        m_settings.MqttPort = m_broker->OpenPort();
        Open();
        QTest::mouseClick(Get<QPushButton>("btnTest"), Qt::LeftButton);
        // The publish has started as soon as Test is clicked.
        QVERIFY(m_editor->IsTesting());
        // The dialog is destroyed while the publish is still running.
        m_dialog.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor->IsTesting(), kWait);
        // A new dialog over the same editor: neither the Test button nor the status may carry the
        // old publish's state.
        m_dialog = std::make_unique<MqttDialog>(*m_editor);
        Open();
        QVERIFY(Get<QPushButton>("btnTest")->isEnabled());
        QCOMPARE(Get<QLabel>("lbTestStatus")->text(), QString());
    }

private:
    // findChild searches the whole widget tree by object name. qFatal stops the run with the
    // missing name rather than dereferencing null later.
    template <typename T>
    T* Get(const char* name) const {
        T* found = m_dialog->findChild<T*>(QString::fromLatin1(name));
        if (!found) {
            qFatal("no control %s", name);
        }
        return found;
    }

    // Waiting until the window is exposed lets the mouse and key events below reach its controls.
    void Open() {
        m_dialog->ShowModal();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    // keyClicks types one character at a time, as a user would, so the edit signals fire as they
    // would for typing, which setText does not do. An empty text leaves the field cleared.
    void Retype(const char* name, const QString& text) {
        auto* edit = Get<QLineEdit>(name);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // A port of this machine where nothing listens.
    static int ClosedPort() {
        QTcpServer server;
        return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
    }

    // The broker's files and line4.ini live here. It is declared first, so it is destroyed last,
    // after the broker and the editor that use it.
    QTemporaryDir m_dir;
    std::unique_ptr<MosquittoBroker> m_broker;
    SettingsModel m_settings;
    FixedClock m_clock;
    int m_applied = 0;
    std::unique_ptr<MqttSettingsEditor> m_editor;
    std::unique_ptr<MqttDialog> m_dialog;
};

// Builds main, which creates the application object and runs the slots above.
QTEST_MAIN(TestMqttDialog)
#include "tst_mqttdialog.moc"
