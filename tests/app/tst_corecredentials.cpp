// The core's secrets against a real Secret Service, a gnome-keyring-daemon in a private D-Bus
// session that this test starts for itself: the mail password and the webhook token each have
// an entry of their own per settings file, and neither is ever shown.
#include "CoreStart.h"
#include "HttpTestPeer.h"
#include "KeyringDaemon.h"
#include "PrivateBus.h"
#include "StoreProbe.h"
#include "TestFiles.h"
#include "alerts/TestWebhookRunner.h"
#include "settings/CredentialStore.h"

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

constexpr int kWaitMs = 20000;
const QString kService = QStringLiteral("Tallycord");
// The part of the URL that is as secret as the token, for most chat webhooks.
const QString kHookPath = QStringLiteral("/hook/p4th-0f-the-h00k");

// Writes a settings file, its folder too.
bool PutSettings(const QString& path, const QByteArray& content) {
    return QDir().mkpath(QFileInfo(path).path()) && WriteFile(path, content);
}

}  // namespace

class TestCoreCredentials : public QObject {
    Q_OBJECT

private:
    KeyringDaemon m_daemon;
    QTemporaryDir m_dir;
    HttpTestPeer m_peer;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString failure = m_daemon.Start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_peer.Listen());
        // A failing receiver: its failure entry is what the debug window shows of a webhook.
        m_peer.SetResponses({HttpTestPeer::Response{500, {}, "no thanks"}});
    }

    // Settings files of their own, as instances started with --settings have, each with a
    // mail password and a webhook token in the file: the first start moves both into entries
    // of their own, the next finds them there and sends the token; emptying the token removes
    // its entry alone.
    void secretsMoveIntoEntriesOfTheirOwn() {
        const QString executable = m_dir.filePath(QStringLiteral("bin/Tallycord"));
        struct Site {
            SettingsLocation location;
            QString password;
            QString token;
        };
        const QList<Site> sites = {
            {SettingsLocation(executable), "pw-beside", "tk-beside"},
            {SettingsLocation(executable, m_dir.filePath("a/site.ini")), "pw-site-a", "tk-site-a"},
            {SettingsLocation(executable, m_dir.filePath("b/site.ini")), "pw-site-b", "tk-site-b"}};
        const QString url =
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_peer.Port()).arg(kHookPath);
        for (const Site& site : sites) {
            QVERIFY(PutSettings(
                site.location.IniPath(),
                ("[Mail]\r\nLogin=1\r\nPassword=" + site.password + "\r\n[Webhook]\r\nURL=" + url +
                 "\r\nToken=" + site.token + "\r\nFormat=json\r\n")
                    .toUtf8()));
        }
        QStringList shown;

        for (const Site& site : sites) {
            CoreStart start(site.location, kWaitMs);
            QVERIFY(start.Load());
            QCOMPARE(start.settings.MailPassword, site.password);
            QCOMPARE(start.settings.WebhookToken, site.token);
            QCOMPARE(start.Close(), QString());
            const QByteArray file = ReadFile(site.location.IniPath());
            QVERIFY2(file.contains("\r\nPassword=\r\n") && file.contains("\r\nToken=\r\n"),
                     file.constData());
            QVERIFY(!file.contains(site.password.toUtf8()) && !file.contains(site.token.toUtf8()));
            shown << start.Shown();
        }
        const auto entry = [](const StoredSecret& secret, const Site& site) {
            return StoreProbe::Read(kService, CredentialStore::EntryFor(secret, site.location));
        };
        QCOMPARE(CredentialStore::EntryFor(StoredSecret::WebhookToken(), sites[0].location),
                 QStringLiteral("WebhookToken"));
        QCOMPARE(CredentialStore::EntryFor(StoredSecret::WebhookToken(), sites[1].location),
                 QStringLiteral("WebhookToken:") + sites[1].location.IniPath());
        for (const Site& site : sites) {
            QCOMPARE(entry(StoredSecret::MailPassword(), site), std::make_pair(0, site.password));
            QCOMPARE(entry(StoredSecret::WebhookToken(), site), std::make_pair(0, site.token));
        }

        // The next start has the token from the store alone, and sends it.
        for (const Site& site : sites) {
            CoreStart start(site.location, kWaitMs);
            QVERIFY(start.Load());
            QCOMPARE(start.settings.WebhookToken, site.token);
            QCOMPARE(start.PostTestWebhook(), QStringLiteral("failed"));
            QCOMPARE(m_peer.Received().constLast().Headers.value("authorization"),
                     "Bearer " + site.token.toUtf8());
            QCOMPARE(start.Close(), QString());
            shown << start.Shown();
        }
        QCOMPARE(m_peer.Received().size(), sites.size());

        // The token removed in the window goes from the store; the password stays.
        {
            CoreStart start(sites[2].location, kWaitMs);
            QVERIFY(start.Load());
            start.settings.WebhookToken.clear();
            QCOMPARE(start.Close(), QString());
            shown << start.Shown();
        }
        QCOMPARE(entry(StoredSecret::WebhookToken(), sites[2]).first,
                 int{QKeychain::EntryNotFound});
        QCOMPARE(entry(StoredSecret::MailPassword(), sites[2]),
                 std::make_pair(0, sites[2].password));
        QCOMPARE(entry(StoredSecret::WebhookToken(), sites[1]), std::make_pair(0, sites[1].token));
        QVERIFY(ReadFile(sites[2].location.IniPath()).contains("\r\nToken=\r\n"));

        // What the user saw: the failures, by host alone, and none of the secrets.
        const QString all = shown.join(u'\n');
        QCOMPARE(all.count(QStringLiteral("Unable to send webhook")), sites.size());
        QVERIFY(all.contains(QStringLiteral("127.0.0.1")));
        QVERIFY(!all.contains(kHookPath));
        for (const Site& site : sites) {
            QVERIFY(!all.contains(site.password) && !all.contains(site.token));
            QCOMPARE(StoreProbe::FilesContaining(PrivateHome(), site.token), QStringList());
            QCOMPARE(StoreProbe::FilesContaining(m_dir.path(), site.token), QStringList());
        }
    }

    // --test-webhook reads the token as the window does, from the store, and prints none of it.
    void testWebhookRunnerTakesTheTokenFromTheStore() {
        const SettingsLocation location(m_dir.filePath(QStringLiteral("bin/Tallycord")),
                                        m_dir.filePath(QStringLiteral("runner/site.ini")));
        QCOMPARE(StoreProbe::Write(
                     kService, CredentialStore::EntryFor(StoredSecret::WebhookToken(), location),
                     QStringLiteral("tk-for-runner")),
                 0);
        QVERIFY(PutSettings(location.IniPath(),
                            QStringLiteral("[Webhook]\r\nURL=http://127.0.0.1:%1%2\r\n")
                                .arg(m_peer.Port())
                                .arg(kHookPath)
                                .toUtf8()));
        const qsizetype before = m_peer.Received().size();
        SystemClock clock;
        TestWebhookRunner runner(location, clock, TestWebhookRunner::Token::FromCredentialStore);
        QString printed;
        int code = -1;
        runner.Start([&printed](const QString& text) { printed += text; },
                     [&printed](const QString& text) { printed += text; },
                     [&code](int result) { code = result; });
        QVERIFY(QTest::qWaitFor([&code] { return code >= 0; }, kWaitMs));
        QCOMPARE(code, TestWebhookRunner::kFailed);  // the receiver answers 500
        QCOMPARE(m_peer.Received().size(), before + 1);
        QCOMPARE(m_peer.Received().constLast().Headers.value("authorization"),
                 QByteArray("Bearer tk-for-runner"));
        QVERIFY2(printed.contains(QStringLiteral("500")), qPrintable(printed));
        QVERIFY(!printed.contains(QStringLiteral("tk-for-runner")) && !printed.contains(kHookPath));
    }
};

int main(int argc, char** argv) {
    return RunInPrivateBus(argc, argv, [](int count, char** arguments) {
        QCoreApplication app(count, arguments);
        TestCoreCredentials test;
        return QTest::qExec(&test, count, arguments);
    });
}

#include "tst_corecredentials.moc"
