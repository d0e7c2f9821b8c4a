/*
 * Writes, reads and removes one credential through SecretStore and checks each result and each
 * secret that comes back. Every call goes through Await, which hands the store a callback that
 * fills an optional, then runs the event loop for up to five seconds until it is filled. An empty
 * optional means the answer came too early or never came. The entry name carries the process id,
 * and cleanup removes the entry after every test, so each test starts with no entry.
 */
#include "settings/SecretStore.h"

#include <QtTest>
#include <optional>

// The Credential Manager store, driven the way the credential store drives it: every answer
// arrives from the event loop.
class TestSecretStoreWindows : public QObject {
    Q_OBJECT

    struct Answer {
        SecretStore::Result result;
        QString secret;
    };

    const QString m_service = QStringLiteral("TallycordTest");
    // With the process id in the name, two runs at the same time never share an entry.
    const QString m_key = QStringLiteral("Entry%1").arg(QCoreApplication::applicationPid());

    template <typename Start>
    std::optional<Answer> Await(Start start) {
        std::optional<Answer> answer;
        start([&answer](SecretStore::Result result, const QString& secret) {
            answer = Answer{result, secret};
        });
        // A filled optional here means the callback ran inside the starting call rather than from
        // the event loop.
        if (answer) {
            return std::nullopt;  // an answer from inside the call breaks the contract
        }
        // qWaitFor keeps processing events while it polls, and that is what lets the queued
        // callback run.
        if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000)) {
            return std::nullopt;
        }
        return answer;
    }

    std::optional<Answer> Read() {
        return Await([this](auto done) { SecretStore::Read(this, m_service, m_key, done); });
    }
    std::optional<Answer> Write(const QString& secret) {
        return Await([this, secret](auto done) {
            SecretStore::Write(this, m_service, m_key, secret, done);
        });
    }
    std::optional<Answer> Remove() {
        return Await([this](auto done) { SecretStore::Remove(this, m_service, m_key, done); });
    }

private Q_SLOTS:
    // The result is ignored, because a test that already removed the entry gets NotFound here.
    void cleanup() { Remove(); }

    void missingEntryIsNotFound() {
        const auto read = Read();
        QVERIFY(read);
        QCOMPARE(read->result, SecretStore::Result::NotFound);
        const auto removed = Remove();
        QVERIFY(removed);
        QCOMPARE(removed->result, SecretStore::Result::NotFound);
    }

    void secretComesBackAsWritten_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("plain") << QStringLiteral("secret") << QStringLiteral("other");
        QTest::newRow("beyond Latin-1")
            << QStringLiteral("pässwörd \u20ac \U0001F511") << QStringLiteral("x");
        QTest::newRow("blanks and quotes kept")
            << QStringLiteral(" \"a;b\" ") << QStringLiteral("=");
    }

    void secretComesBackAsWritten() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        for (const QString& secret : {first, second}) {  // the second replaces the first
            const auto written = Write(secret);
            QVERIFY(written);
            QCOMPARE(written->result, SecretStore::Result::Done);
            const auto read = Read();
            QVERIFY(read);
            QCOMPARE(read->result, SecretStore::Result::Done);
            QCOMPARE(read->secret, secret);
        }
        const auto removed = Remove();
        QVERIFY(removed);
        QCOMPARE(removed->result, SecretStore::Result::Done);
        const auto gone = Read();
        QVERIFY(gone);
        QCOMPARE(gone->result, SecretStore::Result::NotFound);
    }

    void noAnswerAfterContextIsGone() {
        bool answered = false;
        {
            QObject context;
            SecretStore::Read(
                &context, m_service, m_key,
                [&answered](SecretStore::Result, const QString&) { answered = true; });
        }
        // The context was destroyed before any event was processed; waiting 50 ms gives a queued
        // answer the chance to arrive, and none may.
        QTest::qWait(50);
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestSecretStoreWindows)
#include "tst_secretstore_windows.moc"
