// The credential store where the session has none: the password lives for the run only.
#include "PrivateBus.h"
#include "SilentSecretService.h"
#include "StoreProbe.h"
#include "app/CredentialStore.h"
#include "app/MainWindowOptionValues.h"
#include "app/SettingsStore.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

class NoPort : public PortSettingsStorage {
public:
    void LoadPortSettings(const QString&) override {}
    void SavePortSettings(const QString&) override {}
};

struct Run {
    Run(const QString& iniPath, std::chrono::milliseconds timeout)
        : credentials(model, QStringLiteral("TallycordTest"), QStringLiteral("MailPassword"),
                      timeout),
          settings(iniPath, QStringLiteral("/tmp/data.txt"), model, options, port, &credentials) {}

    SettingsModel model;
    MainWindowOptionValues options;
    NoPort port;
    CredentialStore credentials;
    SettingsStore settings;
};

bool WaitFor(QSignalSpy& spy) {
    return !spy.isEmpty() || spy.wait(kWaitMs);
}

QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestCredentialStoreWithoutStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString IniPath() const { return m_dir.filePath(QStringLiteral("Tallycord.ini")); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY(bus);
        QVERIFY(!bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value());
    }

    void passwordStaysInMemoryOnly() {
        QFile file(IniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Mail]\r\nPassword=hunter2-in-file\r\nSubject=s\r\n");
        file.close();

        Run run(IniPath(), 10s);
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy notices(&run.credentials, &CredentialStore::notice);
        run.settings.Load();
        QVERIFY(WaitFor(loaded));
        QCOMPARE(run.model.MailPassword, QStringLiteral("hunter2-in-file"));
        QVERIFY(!run.credentials.IsAvailable());
        QCOMPARE(notices.count(), 1);
        const QString text = notices.at(0).at(0).toString();
        QCOMPARE(text, CredentialStore::NotKeptNotice());
        QVERIFY(!text.contains(QStringLiteral("hunter2")));

        run.settings.Save();
        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        run.credentials.CheckPasswordKept();
        QCOMPARE(notices.count(), 1);  // once per run
        QCOMPARE(run.model.MailPassword, QStringLiteral("hunter2-in-file"));

        const QByteArray after = ContentOf(IniPath());
        QVERIFY(after.contains("\r\nPassword=\r\nSubject=s\r\n"));
        QCOMPARE(StoreProbe::FilesContaining(m_dir.path(), QStringLiteral("hunter2")),
                 QStringList());
        QCOMPARE(StoreProbe::FilesContaining(PrivateHome(), QStringLiteral("hunter2")),
                 QStringList());
    }

    void noNoticeUntilAPasswordIsSet() {
        Run run(IniPath(), 10s);
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy notices(&run.credentials, &CredentialStore::notice);
        run.credentials.Load(QString());
        QVERIFY(WaitFor(loaded));
        QVERIFY(run.model.MailPassword.isEmpty());
        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        QCOMPARE(notices.count(), 0);

        run.model.MailPassword = QStringLiteral("typed-later");
        run.credentials.CheckPasswordKept();
        run.credentials.CheckPasswordKept();
        QCOMPARE(notices.count(), 1);
    }

    void hangingStoreIsCutOffByTheTimeout() {
        SilentSecretService silent;
        QVERIFY(silent.Register());

        Run run(IniPath(), 1s);
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy notices(&run.credentials, &CredentialStore::notice);
        QElapsedTimer clock;
        clock.start();
        run.credentials.Load(QStringLiteral("from-key"));
        QVERIFY(WaitFor(loaded));
        QVERIFY2(clock.elapsed() >= 900, "finished before the store could have answered");
        QVERIFY(silent.CallsSeen() > 0);
        QCOMPARE(run.model.MailPassword, QStringLiteral("from-key"));
        QVERIFY(!run.credentials.IsAvailable());
        QCOMPARE(notices.count(), 1);

        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        clock.restart();
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        QVERIFY(clock.elapsed() < kWaitMs);
        QCOMPARE(notices.count(), 1);
    }
};

int main(int argc, char** argv) {
    return RunInPrivateBus(argc, argv, [](int count, char** arguments) {
        QCoreApplication app(count, arguments);
        TestCredentialStoreWithoutStore test;
        return QTest::qExec(&test, count, arguments);
    });
}

#include "tst_credentialstore_nostore.moc"
