// The credential store against a real Secret Service: a gnome-keyring-daemon in a private
// D-Bus session that this test starts for itself.
#include "KeyringDaemon.h"
#include "PrivateBus.h"
#include "StoreProbe.h"
#include "settings/CredentialStore.h"
#include "settings/IniFile.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/SettingsStore.h"

#include <qt6keychain/keychain.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The runs built from an ini path keep their entry under this service of their own; the runs built
// from a SettingsLocation use the program's own service, which the last test reads back by its
// name.
const QString kService = QStringLiteral("TallycordTest");
const QString kKey = QStringLiteral("MailPassword");
// How long WaitFor waits for one reply from the store.
constexpr int kWaitMs = 20000;
// Every password a test here puts anywhere; none may be found on disk in the clear.
const QStringList kPasswords = {
    QStringLiteral("m1grated-from-file"), QStringLiteral("st0red-first"),
    QStringLiteral("ignored-key"),        QStringLiteral("typ3d-during-load"),
    QStringLiteral("to-rem0ve"),          QStringLiteral("own-beside"),
    QStringLiteral("own-site-a"),         QStringLiteral("own-site-b")};

// Port settings that are neither read nor written, so that a SettingsStore can be built without
// any port behind it.
class NoPort : public PortSettingsStorage {
public:
    void LoadPortSettings(const QString&) override {}
    void SavePortSettings(IniFile&) override {}
};

// One run of the program as far as the password goes: the settings, the store, the file.
struct Run {
    // The default of ten seconds is the time the load gives the store;
    // slowStoreFillsThePasswordLater passes zero so the load gives up before any answer.
    explicit Run(const QString& iniPath, std::chrono::milliseconds timeout = 10s)
        : credentials(model, StoredSecret::MailPassword(), kService, kKey, timeout),
          settings(iniPath, QStringLiteral("/tmp/data.txt"), model, options, port, {&credentials}) {
    }
    // The program's own entry for the settings file of location.
    explicit Run(const SettingsLocation& location)
        : credentials(model, StoredSecret::MailPassword(), location),
          settings(location.IniPath(), location.DefaultDataFile(), model, options, port,
                   {&credentials}) {}

    // Declared before credentials and settings, which are built from them: members are constructed
    // in declaration order, so moving these lower would hand both references to objects not yet
    // built.
    SettingsModel model;
    MainWindowOptionValues options;
    NoPort port;
    // Comes before settings because settings receives its address at construction; destruction
    // runs in reverse, so settings goes first.
    CredentialStore credentials;
    SettingsStore settings;
};

// A signal emitted during the call itself is already in the spy and wait would only catch a later
// one, so a non-empty spy counts as done at once; otherwise it waits up to kWaitMs.
bool WaitFor(QSignalSpy& spy) {
    return !spy.isEmpty() || spy.wait(kWaitMs);
}

void Put(const QString& path, const QByteArray& content) {
    QFile file(path);
    // Truncate replaces what an earlier test left in the shared file; a file that cannot be
    // prepared ends the whole run, since no later check would mean anything.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0) {
        qFatal("cannot prepare the settings file");
    }
}

QByteArray ContentOf(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty array, so every contains check on it fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

private:
    // Started once for all tests, so store entries outlive each test; a test that depends on an
    // entry writes it itself first.
    KeyringDaemon m_daemon;
    QTemporaryDir m_dir;

    QString IniPath() const { return m_dir.filePath(QStringLiteral("Tallycord.ini")); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Start returns an empty string on success, or else the reason, which is shown when the
        // check fails.
        const QString failure = m_daemon.Start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void oldFilePasswordMovesIntoTheStore() {
        // The old form keeps the password in the clear in the file, with CRLF line ends.
        Put(IniPath(), "[Mail]\r\nUsername=me\r\nPassword=m1grated-from-file\r\nTo=a@b\r\n");
        {
            Run run(IniPath());
            QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
            QSignalSpy notices(&run.credentials, &CredentialStore::notice);
            run.settings.Load();
            QVERIFY(WaitFor(loaded));
            QCOMPARE(run.model.MailPassword, QStringLiteral("m1grated-from-file"));
            QVERIFY(run.credentials.IsAvailable());
            // The load both fills the model and writes the file's password into the store.
            QCOMPARE(StoreProbe::Read(kService, kKey),
                     std::make_pair(0, QStringLiteral("m1grated-from-file")));

            run.settings.Save();
            QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
            run.credentials.Save();
            QVERIFY(WaitFor(saved));
            QVERIFY(notices.isEmpty());
        }
        const QByteArray file = ContentOf(IniPath());
        // The key stays in the file with an empty value, and no part of the password remains.
        QVERIFY(file.contains("\r\nPassword=\r\n"));
        QVERIFY(!file.contains("m1grated"));

        // The next start finds the password in the store alone.
        Run next(IniPath());
        QSignalSpy loaded(&next.credentials, &CredentialStore::loadFinished);
        next.settings.Load();
        QVERIFY(WaitFor(loaded));
        QCOMPARE(next.model.MailPassword, QStringLiteral("m1grated-from-file"));
    }

    void storedEntryWinsOverTheKey() {
        // The store already holds an entry, and the file names another password: the stored one is
        // used, the store keeps it, and the next save empties the key in the file.
        QCOMPARE(StoreProbe::Write(kService, kKey, QStringLiteral("st0red-first")), 0);
        Put(IniPath(), "[Mail]\r\nPassword=ignored-key\r\n");
        Run run(IniPath());
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        run.settings.Load();
        QVERIFY(WaitFor(loaded));
        QCOMPARE(run.model.MailPassword, QStringLiteral("st0red-first"));
        QCOMPARE(StoreProbe::Read(kService, kKey).second, QStringLiteral("st0red-first"));

        run.settings.Save();
        QVERIFY(ContentOf(IniPath()).contains("\r\nPassword=\r\n"));
    }

    void emptyPasswordRemovesTheEntry() {
        QCOMPARE(StoreProbe::Write(kService, kKey, QStringLiteral("to-rem0ve")), 0);
        Run run(IniPath());
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        // Reads from the store directly, without SettingsStore reading a file first.
        run.credentials.Load(QString());
        QVERIFY(WaitFor(loaded));
        QCOMPARE(run.model.MailPassword, QStringLiteral("to-rem0ve"));

        // An empty password on save deletes the entry rather than storing an empty one, and the
        // store still counts as available afterwards.
        run.model.MailPassword.clear();
        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        QCOMPARE(StoreProbe::Read(kService, kKey).first, int{QKeychain::EntryNotFound});
        QVERIFY(run.credentials.IsAvailable());
    }

    void saveDuringLoadKeepsTheStoredEntry() {
        // Closing at once after start: the save must not remove an entry not read yet.
        QCOMPARE(StoreProbe::Write(kService, kKey, QStringLiteral("st0red-first")), 0);
        Run run(IniPath());
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        run.credentials.Load(QString());
        QVERIFY(run.credentials.IsLoading());
        // The save comes while the read is still pending (checked just above), with the model's
        // password still empty; the entry must survive, and the load must still finish exactly
        // once.
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(StoreProbe::Read(kService, kKey),
                 std::make_pair(0, QStringLiteral("st0red-first")));
    }

    void passwordTypedDuringLoadIsKept() {
        QCOMPARE(StoreProbe::Write(kService, kKey, QStringLiteral("st0red-first")), 0);
        Run run(IniPath());
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        run.credentials.Load(QString());
        // Typed after the load began but before the store replied: the reply must not overwrite
        // it, and the save stores this one.
        run.model.MailPassword = QStringLiteral("typ3d-during-load");
        QVERIFY(WaitFor(loaded));
        QCOMPARE(run.model.MailPassword, QStringLiteral("typ3d-during-load"));

        QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
        run.credentials.Save();
        QVERIFY(WaitFor(saved));
        QCOMPARE(StoreProbe::Read(kService, kKey).second, QStringLiteral("typ3d-during-load"));
    }

    // The store answers only after the load has given up on it: the stored password still
    // takes the place of the one the load settled for.
    void slowStoreFillsThePasswordLater() {
        QCOMPARE(StoreProbe::Write(kService, kKey, QStringLiteral("st0red-first")), 0);
        // A zero timeout makes the load finish with no password and a status text; the store's
        // later answer then fills the model, clears the status text and counts as kept.
        Run run(IniPath(), 0ms);
        run.model.MailLogin = true;
        QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
        QSignalSpy filled(&run.credentials, &CredentialStore::secretFilled);
        run.credentials.Load(QString());
        QVERIFY(WaitFor(loaded));
        QVERIFY(run.model.MailPassword.isEmpty());
        QVERIFY(!run.credentials.StatusText().isEmpty());

        QVERIFY(WaitFor(filled));
        // The signal's first argument is an empty string in this case.
        QCOMPARE(filled.at(0).at(0).toString(), QString());
        QCOMPARE(run.model.MailPassword, QStringLiteral("st0red-first"));
        QVERIFY(run.credentials.IsAvailable());
        QVERIFY(run.credentials.Keeps(QStringLiteral("st0red-first")));
        QCOMPARE(run.credentials.StatusText(), QString());
    }

    // Settings files of their own, as instances started with --settings have: each keeps its
    // own password, and closing one with no password removes its entry alone. The file beside
    // the executable keeps the entry it always had.
    void eachSettingsFileKeepsItsOwnPassword() {
        // The executable need not exist; the one-argument location is the file beside it, the
        // others are named as with --settings.
        const QString executable = m_dir.filePath("bin/Tallycord");
        const SettingsLocation beside(executable);
        const SettingsLocation siteA(executable, m_dir.filePath("a/site.ini"));
        const SettingsLocation siteB(executable, m_dir.filePath("b/site.ini"));
        const SettingsLocation noLogin(executable, m_dir.filePath("c/site.ini"));
        const QList<std::pair<const SettingsLocation*, QString>> own = {
            {&beside, "own-beside"}, {&siteA, "own-site-a"}, {&siteB, "own-site-b"}};
        for (const SettingsLocation* location : {&beside, &siteA, &siteB, &noLogin}) {
            QVERIFY(QDir().mkpath(QFileInfo(location->IniPath()).path()));
        }
        for (const auto& [location, password] : own) {
            Put(location->IniPath(), "[Mail]\r\nLogin=1\r\nPassword=" + password.toUtf8() + "\r\n");
        }
        // This file has login off and no password at all.
        Put(noLogin.IniPath(), "[Mail]\r\nLogin=0\r\n");
        // Starts, and closes with the password it has then, or none.
        const auto runProgram = [](const SettingsLocation& location, bool removePassword) {
            Run run(location);
            QSignalSpy loaded(&run.credentials, &CredentialStore::loadFinished);
            run.settings.Load();
            if (!WaitFor(loaded)) {
                return QStringLiteral("<no load>");
            }
            const QString password = run.model.MailPassword;
            if (removePassword) {
                run.model.MailPassword.clear();
            }
            QSignalSpy saved(&run.credentials, &CredentialStore::saveFinished);
            run.credentials.Save();
            run.settings.Save();
            return WaitFor(saved) ? password : QStringLiteral("<no save>");
        };

        // The first runs move each file's password into the store, the next find it there.
        for (int round = 0; round < 2; ++round) {
            // In the first round each run moves its file's password into the store; in the second
            // it finds it there, and the key in the file stays empty in both.
            for (const auto& [location, password] : own) {
                QCOMPARE(runProgram(*location, false), password);
                QVERIFY(ContentOf(location->IniPath()).contains("\r\nPassword=\r\n"));
            }
        }
        // The file beside the executable keeps the plain key; any other file gets the key, a colon
        // and its ini path.
        QCOMPARE(StoreProbe::Read("Tallycord", "MailPassword"),
                 std::make_pair(0, QStringLiteral("own-beside")));
        QCOMPARE(StoreProbe::Read("Tallycord", "MailPassword:" + siteA.IniPath()),
                 std::make_pair(0, QStringLiteral("own-site-a")));
        // Named on the command line, the file beside the executable is still that file.
        const SettingsLocation besideByName(executable, m_dir.filePath("a/../bin/Tallycord.ini"));
        // A path that passes through "a/.." and resolves to the file beside the executable still
        // maps to the plain key.
        QCOMPARE(CredentialStore::EntryFor(StoredSecret::MailPassword(), besideByName),
                 QStringLiteral("MailPassword"));

        QCOMPARE(runProgram(noLogin, false), QString());
        // Closing with no password removes this file's entry alone; the two runs after it still
        // find their own passwords.
        QCOMPARE(runProgram(siteB, true), QStringLiteral("own-site-b"));
        QCOMPARE(StoreProbe::Read("Tallycord", "MailPassword:" + siteB.IniPath()).first,
                 int{QKeychain::EntryNotFound});
        QCOMPARE(runProgram(siteA, false), QStringLiteral("own-site-a"));
        QCOMPARE(runProgram(beside, false), QStringLiteral("own-beside"));
    }

    // Declared last, so it runs after every test above has stored and removed its passwords; it
    // searches both PrivateHome() and the test folder for each one.
    void noPasswordIsOnDiskInTheClear() {
        for (const QString& password : kPasswords) {
            QCOMPARE(StoreProbe::FilesContaining(PrivateHome(), password), QStringList());
            QCOMPARE(StoreProbe::FilesContaining(m_dir.path(), password), QStringList());
        }
    }
};

int main(int argc, char** argv) {
    return RunInPrivateBus(argc, argv, [](int count, char** arguments) {
        // The application and the test are created inside the callback and run on the arguments
        // RunInPrivateBus hands to it.
        QCoreApplication app(count, arguments);
        TestCredentialStore test;
        return QTest::qExec(&test, count, arguments);
    });
}

#include "tst_credentialstore.moc"
