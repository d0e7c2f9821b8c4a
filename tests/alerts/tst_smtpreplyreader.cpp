/*
 * Checks SmtpReplyReader, which collects bytes through Append and gives out one whole SMTP reply
 * per Take, keeping later bytes for the next Take. Take reports Complete, Incomplete, LineTooLong
 * or ReplyTooLong; a complete reply carries its numeric code and the text of each line after the
 * code. The last tests fix the limits: 16384 characters per line and 64 KiB per reply.
 */
#include "alerts/smtp/SmtpReplyReader.h"

#include <QTest>

using Result = SmtpReplyReader::Result;

class TestSmtpReplyReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("left");

        QTest::newRow("single line")
            << QByteArray("220 ready\r\n") << 220 << QStringList{"ready"} << QByteArray();
        QTest::newRow("LF alone ends a line")
            << QByteArray("220 ready\n") << 220 << QStringList{"ready"} << QByteArray();
        QTest::newRow("empty lines before a reply skipped")
            << QByteArray("\r\n \r\n220 ready\r\n") << 220 << QStringList{"ready"} << QByteArray();
        QTest::newRow("blanks trimmed")
            << QByteArray("  250 padded \t\r\n") << 250 << QStringList{"padded"} << QByteArray();
        QTest::newRow("multi-line")
            << QByteArray("250-mail.example\r\n250-AUTH LOGIN\r\n250 HELP\r\n") << 250
            << QStringList{"mail.example", "AUTH LOGIN", "HELP"} << QByteArray();
        // With no digits the code is 0, yet the three-character prefix still ends the reply:
        // "abc-" continues it and "ABC " ends it, because the prefixes are compared ignoring case.
        QTest::newRow("end compared ignoring case") << QByteArray("abc-one\r\nABC two\r\n") << 0
                                                    << QStringList{"one", "two"} << QByteArray();
        // A line shorter than four characters ends the reply with empty text, and the next reply
        // stays in the reader.
        QTest::newRow("short line ends a multi-line reply")
            << QByteArray("250-one\r\nok\r\n250 next\r\n") << 250 << QStringList{"one", ""}
            << QByteArray("250 next\r\n");
        // The first line's prefix alone decides where the reply ends; "251 two" does not end it
        // because its code differs.
        QTest::newRow("other codes inside a multi-line reply")
            << QByteArray("250-one\r\n251 two\r\n250 three\r\n") << 250
            << QStringList{"one", "two", "three"} << QByteArray();
        QTest::newRow("code alone")
            << QByteArray("500\r\n") << 500 << QStringList{""} << QByteArray();
        // The first four characters stand where the code and separator would be, so "hello there"
        // keeps only "o there".
        QTest::newRow("garbage instead of a code")
            << QByteArray("hello there\r\n") << 0 << QStringList{"o there"} << QByteArray();
        QTest::newRow("second reply stays") << QByteArray("220 a\r\n250 b\r\n") << 220
                                            << QStringList{"a"} << QByteArray("250 b\r\n");
        // With the four-character "250 " the line is 16384 characters long, the longest that
        // lineTooLong accepts.
        QTest::newRow("line of the longest length")
            << QByteArray("250 ") + QByteArray(16380, 'x') + "\r\n"
            << 250 << QStringList{QString(16380, u'x')} << QByteArray();
    }
    void reads() {
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, left);
        SmtpReplyReader reader;
        reader.Append(input);
        SmtpReply reply;
        QCOMPARE(reader.Take(reply), Result::Complete);
        QCOMPARE(reply.Code, code);
        QCOMPARE(reply.Lines, lines);
        // What is left is the start of the next reply.
        SmtpReplyReader rest;
        rest.Append(left);
        SmtpReply next;
        SmtpReply expectedNext;
        const Result leftResult = reader.Take(next);
        QCOMPARE(leftResult, rest.Take(expectedNext));
        QCOMPARE(next.Lines, expectedNext.Lines);
    }

    void waitsForTheWholeReply() {
        SmtpReplyReader reader;
        SmtpReply reply;
        // The pieces split the code, the CR from its LF, and the text; "250 last" without its line
        // end must still count as Incomplete.
        const QByteArray parts[] = {"\r\n25", "0-first\r", "\n250-AUTH", " LOGIN\r\n250 la", "st"};
        for (const QByteArray& part : parts) {
            reader.Append(part);
            QCOMPARE(reader.Take(reply), Result::Incomplete);
        }
        reader.Append("\r\n");
        QCOMPARE(reader.Take(reply), Result::Complete);
        QCOMPARE(reply.Code, 250);
        QCOMPARE(reply.Lines, (QStringList{"first", "AUTH LOGIN", "last"}));
    }

    void errorMessage() {
        SmtpReply reply;
        reply.Lines = QStringList{"5.7.8 Authentication", "credentials invalid"};
        // Each line is followed by CRLF, the last one included.
        QCOMPARE(reply.ErrorMessage(),
                 QStringLiteral("5.7.8 Authentication\r\ncredentials invalid\r\n"));
    }

    void lineTooLong_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Result>("expected");
        // Only the characters before the line end count: 16384 pass and 16385 do not.
        QTest::newRow("16384 characters") << QByteArray(16384, 'x') + "\r\n" << Result::Complete;
        QTest::newRow("16385 characters") << QByteArray(16385, 'x') + "\r\n" << Result::LineTooLong;
        QTest::newRow("16385 in a later line") << "250-a\r\n" + QByteArray(16385, 'x') + "\n"
                                               << Result::LineTooLong;
        // Without a line end the length alone decides: 16386 bytes can no longer make an accepted
        // line, while 16385 are still waited on.
        QTest::newRow("no end in sight") << QByteArray(16386, 'x') << Result::LineTooLong;
        QTest::newRow("could still end with CR LF") << QByteArray(16385, 'x') << Result::Incomplete;
        // Each line is 4 + 1018 + 2 = 1024 bytes, so 63 of them plus a last one of the same size
        // make exactly 65536.
        const QByteArray kilobyteLine = "250-" + QByteArray(1018, 'x') + "\r\n";
        QTest::newRow("reply of 64 KiB")
            << kilobyteLine.repeated(63) + "250 " + QByteArray(1018, 'x') + "\r\n"
            << Result::Complete;
        // 64 full lines already reach 65536, so even the short "250 end" line takes the reply over
        // the limit.
        QTest::newRow("reply beyond 64 KiB, all lines short")
            << kilobyteLine.repeated(64) + "250 end\r\n"
            << Result::ReplyTooLong;
        QTest::newRow("no end beyond 64 KiB") << kilobyteLine.repeated(65) << Result::ReplyTooLong;
        // 32769 empty lines make 65538 bytes: skipped empty lines count against the limit too.
        QTest::newRow("empty lines beyond 64 KiB")
            << QByteArray("\r\n").repeated(32 * 1024 + 1) << Result::ReplyTooLong;
    }
    void lineTooLong() {
        QFETCH(QByteArray, input);
        QFETCH(Result, expected);
        SmtpReplyReader reader;
        reader.Append(input);
        SmtpReply reply;
        QCOMPARE(reader.Take(reply), expected);
    }
};

QTEST_APPLESS_MAIN(TestSmtpReplyReader)
#include "tst_smtpreplyreader.moc"
