/*
 * Checks WebhookMessage::Build for both formats, the format names it accepts, and the ISO time
 * text it writes. Every message is built from one fixed Content whose subject, body, port, time
 * and host are compared against the result. The json format puts every field into one object. The
 * ntfy format sends the text as a plain body and the title, priority and tags as headers.
 */
#include "alerts/WebhookMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

namespace {

// kBody separates its lines with "\n\r"; both formats must produce kText, which has "\n\n" in
// those places.
const QString kBody = QStringLiteral(
    "Tue 05 Mar 2024 - 14:03:07\n\rTallycord error.\n\rCommunication failed on /dev/ttyUSB0");
const QString kText = QStringLiteral(
    "Tue 05 Mar 2024 - 14:03:07\n\nTallycord error.\n\nCommunication failed on /dev/ttyUSB0");

// The time carries a fixed offset of 3600 s, which appears as "+01:00" in the json "time" field;
// subject can be overridden for the title tests.
WebhookMessage::Content Content(WebhookEvent event,
                                const QString& subject = "Tallycord - COM Error.") {
    return {event,
            subject,
            kBody,
            QStringLiteral("/dev/ttyUSB0"),
            QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600)),
            QStringLiteral("plant-7")};
}

// Returns the value of the first header whose name matches exactly, case-sensitively, or an empty
// QByteArray, so a missing header fails the comparison.
QByteArray Header(const WebhookMessage& message, const QByteArray& name) {
    for (const auto& [key, value] : message.Headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

}  // namespace

// Lets WebhookEvent be a QTest data column.
Q_DECLARE_METATYPE(WebhookEvent)

class TestWebhookMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonCarriesEveryField_data() {
        QTest::addColumn<WebhookEvent>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The title is the subject plus a per-event suffix; only the alert has none.
        QTest::newRow("alert") << WebhookEvent::Alert << "alert"
                               << "Tallycord - COM Error.";
        QTest::newRow("reminder") << WebhookEvent::Reminder << "reminder"
                                  << "Tallycord - COM Error. - still failing";
        QTest::newRow("recovery") << WebhookEvent::Recovery << "recovery"
                                  << "Tallycord - COM Error. - restored";
        QTest::newRow("test") << WebhookEvent::Test << "test"
                              << "Tallycord - COM Error. - test";
    }

    void jsonCarriesEveryField() {
        QFETCH(WebhookEvent, event);
        QFETCH(QString, name);
        QFETCH(QString, title);
        const WebhookMessage message = WebhookMessage::Build("json", Content(event));
        QCOMPARE(message.ContentType, QByteArray("application/json"));
        // The json format puts everything in the body and sends no extra headers.
        QVERIFY(message.Headers.isEmpty());
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(message.Body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // "text" and "content" both hold the title, ": " and the message.
        const QJsonObject expected{
            {"title", title},
            {"message", kText},
            {"text", title + ": " + kText},
            {"content", title + ": " + kText},
            {"event", name},
            {"port", "/dev/ttyUSB0"},
            {"time", "2024-03-05T14:03:07+01:00"},
            {"host", "plant-7"},
        };
        // The whole objects are compared, so any extra or missing key fails.
        QCOMPARE(object, expected);
    }

    void ntfyPutsTheTextInTheBodyAndTheRestInHeaders_data() {
        QTest::addColumn<WebhookEvent>("event");
        QTest::addColumn<QByteArray>("priority");
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<QByteArray>("title");
        // Alerts and reminders get high priority; recovery and test get default.
        QTest::newRow("alert") << WebhookEvent::Alert << QByteArray("high")
                               << QByteArray("rotating_light")
                               << QByteArray("Tallycord - COM Error.");
        QTest::newRow("reminder") << WebhookEvent::Reminder << QByteArray("high")
                                  << QByteArray("warning")
                                  << QByteArray("Tallycord - COM Error. - still failing");
        QTest::newRow("recovery") << WebhookEvent::Recovery << QByteArray("default")
                                  << QByteArray("white_check_mark")
                                  << QByteArray("Tallycord - COM Error. - restored");
        QTest::newRow("test") << WebhookEvent::Test << QByteArray("default")
                              << QByteArray("information_source")
                              << QByteArray("Tallycord - COM Error. - test");
    }

    void ntfyPutsTheTextInTheBodyAndTheRestInHeaders() {
        QFETCH(WebhookEvent, event);
        QFETCH(QByteArray, priority);
        QFETCH(QByteArray, tags);
        QFETCH(QByteArray, title);
        // The format name is matched without regard to case.
        const WebhookMessage message = WebhookMessage::Build("NTFY", Content(event));
        QCOMPARE(message.ContentType, QByteArray("text/plain; charset=utf-8"));
        // Only the message text goes in the body; the title travels in a header.
        QCOMPARE(message.Body, kText.toUtf8());
        QCOMPARE(Header(message, "Title"), title);
        QCOMPARE(Header(message, "Priority"), priority);
        QCOMPARE(Header(message, "Tags"), tags);
    }

    // A header carries bytes: a title beyond ASCII, or one with a line break that would end the
    // header, goes as an encoded word.
    void ntfyTitleBeyondAsciiIsAnEncodedWord_data() {
        QTest::addColumn<QString>("subject");
        QTest::newRow("umlaut") << QStringLiteral("Zähler gestört");
        QTest::newRow("line break") << QStringLiteral("a\r\nX-Injected: 1");
    }

    void ntfyTitleBeyondAsciiIsAnEncodedWord() {
        QFETCH(QString, subject);
        const WebhookMessage message =
            WebhookMessage::Build("ntfy", Content(WebhookEvent::Alert, subject));
        // Expected is the MIME encoded-word form: "=?UTF-8?B?", the Base64 of the UTF-8 subject,
        // then "?=".
        QCOMPARE(Header(message, "Title"), "=?UTF-8?B?" + subject.toUtf8().toBase64() + "?=");
    }

    void formats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("known");
        // Names are matched without regard to case; an empty name is not a format.
        QTest::newRow("json") << "json" << true;
        QTest::newRow("JSON") << "JSON" << true;
        QTest::newRow("ntfy") << "ntfy" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slack") << "slack" << false;
    }

    void formats() {
        QFETCH(QString, format);
        QFETCH(bool, known);
        QCOMPARE(WebhookMessage::IsKnownFormat(format), known);
    }

    void timeAlwaysHasItsOffset_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        // Offsets are in seconds: -(3*3600+1800) = -12600 gives -03:30, 5*3600+45*60 = 20700 gives
        // +05:45, and zero is written +00:00 rather than Z.
        QTest::newRow("UTC") << 0 << "2024-03-05T14:03:07+00:00";
        QTest::newRow("west, half hour") << -(3 * 3600 + 1800) << "2024-03-05T14:03:07-03:30";
        QTest::newRow("east") << 5 * 3600 + 45 * 60 << "2024-03-05T14:03:07+05:45";
    }

    void timeAlwaysHasItsOffset() {
        QFETCH(int, offset);
        QFETCH(QString, text);
        QCOMPARE(WebhookMessage::IsoTime(
                     QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(offset))),
                 text);
    }
};

QTEST_GUILESS_MAIN(TestWebhookMessage)
#include "tst_webhookmessage.moc"
