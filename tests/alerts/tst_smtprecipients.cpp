/*
 * Table-driven checks of ParseRecipients, which turns recipient text such as a To setting into a
 * list of address and display-name pairs in written order. A second table checks the Exception it
 * raises when a word with "@" stands outside an entry's one address.
 */
#include "alerts/smtp/SmtpRecipients.h"
#include "base/Exception.h"

#include <QTest>

using Recipients = QList<SmtpAddress>;

// Each Recipients entry is written {address, display name}, with an empty name when none is given.
class TestSmtpRecipients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Recipients>("expected");

        // Empty or blank text gives an empty list, not one empty entry.
        QTest::newRow("empty") << "" << Recipients{};
        QTest::newRow("blanks only") << "  \t " << Recipients{};
        QTest::newRow("one address") << "ops@example.com" << Recipients{{"ops@example.com", ""}};
        QTest::newRow("semicolon keeps order")
            << "b@x.com; a@x.com" << Recipients{{"b@x.com", ""}, {"a@x.com", ""}};
        QTest::newRow("comma") << "a@x.com,b@x.com" << Recipients{{"a@x.com", ""}, {"b@x.com", ""}};
        QTest::newRow("angle brackets with name")
            << "John Smith <js@x.com>" << Recipients{{"js@x.com", "John Smith"}};
        // A comma inside quotes belongs to the name and does not separate entries.
        QTest::newRow("quoted name keeps its comma")
            << "\"Smith, John\" <js@x.com>, b@x.com"
            << Recipients{{"js@x.com", "Smith, John"}, {"b@x.com", ""}};
        // The backslashes that escape quotes are removed from the name.
        QTest::newRow("escaped quotes in name")
            << "\"Say \\\"Hi\\\"\" <a@x.com>" << Recipients{{"a@x.com", "Say \"Hi\""}};
        QTest::newRow("angle brackets alone") << "<a@x.com>" << Recipients{{"a@x.com", ""}};
        // Text after ">" that has no "@" is dropped; text with "@" there is an error, as in
        // outsideAddress.
        QTest::newRow("text after closing bracket without @")
            << "<a@x.com> trailing" << Recipients{{"a@x.com", ""}};
        // Without brackets, the word with "@" is the address and the words before it become the
        // name.
        QTest::newRow("words before address form the name")
            << "Ops Team ops@x.com" << Recipients{{"ops@x.com", "Ops Team"}};
        QTest::newRow("quoted words before address")
            << "\"Joe Q.\" joe@x.com" << Recipients{{"joe@x.com", "Joe Q."}};
        QTest::newRow("comment dropped") << "js@x.com (John Smith)" << Recipients{{"js@x.com", ""}};
        // Parenthesised comments are dropped whole, so commas and semicolons inside them never
        // split an entry.
        QTest::newRow("separators inside comment do not cut")
            << "(night shift, ops; team) a@x.com" << Recipients{{"a@x.com", ""}};
        QTest::newRow("comment in angle form")
            << "Joe (boss) <joe@x.com>" << Recipients{{"joe@x.com", "Joe"}};
        // The group label up to ":" is dropped, and its closing ";" ends the group.
        QTest::newRow("group") << "Team: a@x.com, b@x.com;"
                               << Recipients{{"a@x.com", ""}, {"b@x.com", ""}};
        // A backslash keeps the comma inside the address and is itself kept.
        QTest::newRow("backslash protects separator")
            << "a\\,b@x.com" << Recipients{{"a\\,b@x.com", ""}};
        // An address needs no "@"; a lone word is taken as it stands.
        QTest::newRow("one word without @") << "postmaster" << Recipients{{"postmaster", ""}};
        // "<>" and blank pieces between separators leave no entry.
        QTest::newRow("blank and empty-bracket entries dropped")
            << "a@x.com, <>, ; ,b@x.com" << Recipients{{"a@x.com", ""}, {"b@x.com", ""}};
    }
    void parses() {
        QFETCH(QString, text);
        QFETCH(Recipients, expected);
        QCOMPARE(ParseRecipients(text), expected);
    }

    void outsideAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("second address after brackets") << "<a@x.com> b@x.com";
        QTest::newRow("two bracketed addresses") << "Joe <a@x.com> <b@x.com>";
        QTest::newRow("in a later entry") << "c@x.com; Joe <a@x.com>b@x.com";
    }
    void outsideAddress() {
        QFETCH(QString, text);
        // Reaching QFAIL means that the parse returned without throwing; only the message text of
        // the Exception is compared.
        try {
            ParseRecipients(text);
            QFAIL("no error");
        } catch (const Exception& error) {
            QCOMPARE(error.Message(), QStringLiteral("@ Outside address"));
        }
    }
};

QTEST_APPLESS_MAIN(TestSmtpRecipients)
#include "tst_smtprecipients.moc"
