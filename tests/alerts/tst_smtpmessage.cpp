/*
 * Tests the steps that turn an alert into SMTP message bytes: choosing a charset from a locale,
 * writing header text as RFC 2047 encoded words, quoting display names, folding long header lines,
 * splitting the body into lines, formatting the Date header, and assembling the whole message.
 * Each `_data` method fills a table of rows that its matching test method reads back with QFETCH,
 * so every row runs the same check. Message-level tests cut the result at the first blank line
 * ("\r\n\r\n") to look at the headers or the body alone.
 */
#include "alerts/smtp/HeaderEncoding.h"
#include "alerts/smtp/SmtpMessage.h"

#include <QTest>

namespace {

// A fixed English locale keeps the results independent of the machine's system locale; per the
// en_US rows it leads to ISO-8859-1 with Q encoding.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// The offset is given in seconds east of UTC, so the Date zone does not depend on the test
// machine; for example 3600 gives "+0100".
QDateTime At(int year, int month, int day, int h, int m, int s, int offsetSeconds) {
    return QDateTime(QDate(year, month, day), QTime(h, m, s), Qt::OffsetFromUTC, offsetSeconds);
}

// Builds expected strings of a known length; for example Repeated("=E9", 19) is 57 characters.
QString Repeated(const char* text, int count) {
    return QString::fromLatin1(text).repeated(count);
}

}  // namespace

class TestSmtpMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The letter is the encoded-word encoding: 'B' (base64) for the four CJK charsets and 'Q' for
    // Latin-1. German and Russian both expect ISO-8859-1, so these locales fall back to Latin-1.
    void charsetByLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<char>("letter");
        QTest::newRow("China") << "zh_CN" << QByteArray("GB2312") << 'B';
        QTest::newRow("Singapore, simplified") << "zh_SG" << QByteArray("GB2312") << 'B';
        QTest::newRow("Taiwan") << "zh_TW" << QByteArray("Big5") << 'B';
        QTest::newRow("Hong Kong") << "zh_HK" << QByteArray("Big5") << 'B';
        QTest::newRow("Japanese") << "ja_JP" << QByteArray("ISO-2022-JP") << 'B';
        QTest::newRow("Korean") << "ko_KR" << QByteArray("EUC-KR") << 'B';
        QTest::newRow("German") << "de_DE" << QByteArray("ISO-8859-1") << 'Q';
        QTest::newRow("Russian") << "ru_RU" << QByteArray("ISO-8859-1") << 'Q';
    }
    void charsetByLanguage() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, charset);
        QFETCH(char, letter);
        const MailCharset chosen = MailCharsetForLocale(QLocale(locale));
        QCOMPARE(chosen.Name, charset);
        QCOMPARE(chosen.Letter, letter);
    }

    // Only the words that need encoding are wrapped, and neighbouring ones share one encoded word,
    // with the blank between them written as "_". Inside a Q word the specials =, ? and _ are
    // hex-escaped, and a character outside Latin-1 becomes "?", which is then escaped as =3F.
    void encodedWords_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain ASCII unchanged") << "en_US"
                                               << "Tallycord - COM Error."
                                               << "Tallycord - COM Error.";
        QTest::newRow("only the word that needs it")
            << "de_DE" << QString::fromUtf8("Störung an COM1")
            << "=?ISO-8859-1?Q?St=F6rung?= an COM1";
        QTest::newRow("neighbouring words share one run")
            << "de_DE" << QString::fromUtf8("Grüße Müller sagt")
            << "=?ISO-8859-1?Q?Gr=FC=DFe_M=FCller?= sagt";
        QTest::newRow("control character") << "en_US"
                                           << "a\tb"
                                           << "=?ISO-8859-1?Q?a=09b?=";
        QTest::newRow("specials inside an encoded word")
            << "en_US" << QString::fromUtf8("é=?_") << "=?ISO-8859-1?Q?=E9=3D=3F=5F?=";
        QTest::newRow("outside Latin-1 becomes ?")
            << "en_US" << QString::fromUtf8("€100") << "=?ISO-8859-1?Q?=3F100?=";
        QTest::newRow("simplified Chinese")
            << "zh_CN" << QString::fromUtf8("报警 COM1") << "=?GB2312?B?sai+rw==?= COM1";
        QTest::newRow("traditional Chinese")
            << "zh_TW" << QString::fromUtf8("警報") << "=?Big5?B?xLWz+A==?=";
        QTest::newRow("Japanese ends in ASCII state")
            << "ja_JP" << QString::fromUtf8("警報") << "=?ISO-2022-JP?B?GyRCN1lKcxsoQg==?=";
        QTest::newRow("Korean") << "ko_KR" << QString::fromUtf8("경보") << "=?EUC-KR?B?sOa6uA==?=";
        const QString eAcute = QString::fromUtf8("é");
        // Worked limit: "=?ISO-8859-1?Q?" is 15 characters and "?=" is 2, and each é costs 3, so
        // 19 of them make 15+2+57 = 74 while 20 would make 77; 40 é therefore split into 19, 19
        // and 2.
        QTest::newRow("long run split into words of at most 75")
            << "en_US" << eAcute.repeated(40)
            << "=?ISO-8859-1?Q?" + Repeated("=E9", 19) + "?= =?ISO-8859-1?Q?" +
                   Repeated("=E9", 19) + "?= =?ISO-8859-1?Q?=E9=E9?=";
    }
    // Splitting at blanks checks every token, encoded or plain, against the 75-character limit for
    // an encoded word, in addition to the exact match.
    void encodedWords() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString encoded = EncodeHeaderText(text, MailCharsetForLocale(QLocale(locale)));
        QCOMPARE(encoded, expected);
        for (const QString& word : encoded.split(u' ')) {
            QVERIFY2(word.size() <= 75, qPrintable(word));
        }
    }

    void displayName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted") << "Night Shift"
                                << "\"Night Shift\"";
        QTest::newRow("backslash and quote escaped") << "Say \"Hi\" \\o/"
                                                     << "\"Say \\\"Hi\\\" \\\\o/\"";
        QTest::newRow("encoded, specials encoded too")
            << QString::fromUtf8("Jörg Müller, Ops") << "=?ISO-8859-1?Q?J=F6rg_M=FCller=2C?= Ops";
    }
    void displayName() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(EncodeDisplayName(name, MailCharsetForLocale(kEnglish)), expected);
    }

    // The limit is 78 characters: exactly78 is 9+34+1+34 = 78 and is left alone, while "Subject: "
    // plus 60 x is 69 and adding the y part would pass 78, so the line breaks there. A
    // continuation line starts with one blank, and any other blanks at the break are dropped. A
    // comma stays at the end of the first line. When nothing fits ("To: " plus 70 a plus "@x.com,"
    // is 81), the line breaks at the first place after the limit. Quoted strings are never split,
    // not even at an escaped quote. A line with no place to break stays longer than 78, and the
    // trailing blanks of a short line are kept.
    void folding_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("expected");
        const QString x60 = Repeated("x", 60);
        const QString y20 = Repeated("y", 20);
        QTest::newRow("short line unchanged")
            << "Subject: hello  " << QStringList{"Subject: hello  "};
        const QString exactly78 = "Subject: " + Repeated("a", 34) + " " + Repeated("b", 34);
        QTest::newRow("78 characters unchanged") << exactly78 << QStringList{exactly78};
        QTest::newRow("broken at the last blank that fits")
            << "Subject: " + x60 + " " + y20 << QStringList{"Subject: " + x60, " " + y20};
        QTest::newRow("blanks around the break dropped")
            << "Subject: " + x60 + "     " + y20 << QStringList{"Subject: " + x60, " " + y20};
        QTest::newRow("continuation folded again, piece of exactly 78")
            << "Subject: " + Repeated("a", 65) + " " + Repeated("b", 77) + " ccccc"
            << QStringList{"Subject: " + Repeated("a", 65), " " + Repeated("b", 77), " ccccc"};
        QTest::newRow("comma stays on the line")
            << "To: " + Repeated("a", 30) + "@x.com, " + Repeated("b", 30) + "@y.com, c@z.com"
            << QStringList{"To: " + Repeated("a", 30) + "@x.com,",
                           " " + Repeated("b", 30) + "@y.com, c@z.com"};
        QTest::newRow("nothing fits: first place after the limit")
            << "To: " + Repeated("a", 70) + "@x.com,b@y.com"
            << QStringList{"To: " + Repeated("a", 70) + "@x.com,", " b@y.com"};
        const QString longName =
            "\"Night shift operators, building seven, second floor, room 12\\\" a\"";
        QTest::newRow("never inside quotes")
            << "To: " + longName + " <ops@x.com>" << QStringList{"To: " + longName, " <ops@x.com>"};
        const QString unbreakable = "Subject: " + Repeated("z", 90);
        QTest::newRow("no place to break") << unbreakable << QStringList{unbreakable};
    }
    void folding() {
        QFETCH(QString, line);
        QFETCH(QStringList, expected);
        QCOMPARE(FoldHeaderLine(line), expected);
    }

    // CR LF, a lone LF and a lone CR each count as one break, but LF CR counts as two. A final
    // break ends the last line without adding an empty one, and an empty body gives no lines. The
    // alert body uses LF CR, which is what produces its blank separator lines.
    void bodyLines_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("CR LF") << "a\r\nb" << QStringList{"a", "b"};
        QTest::newRow("lone LF") << "a\nb" << QStringList{"a", "b"};
        QTest::newRow("lone CR") << "a\rb" << QStringList{"a", "b"};
        QTest::newRow("LF CR is two breaks") << "a\n\rb" << QStringList{"a", "", "b"};
        QTest::newRow("CR CR is two breaks") << "a\r\rb" << QStringList{"a", "", "b"};
        QTest::newRow("trailing break gives no empty line") << "a\r\n" << QStringList{"a"};
        QTest::newRow("trailing LF CR leaves one empty line") << "a\n\r" << QStringList{"a", ""};
        QTest::newRow("break alone") << "\r\n" << QStringList{""};
        QTest::newRow("alert body")
            << "Tue 05 Mar 2024 - 14:03:07\n\rTallycord error.\n\rCommunication failed on COM1"
            << QStringList{"Tue 05 Mar 2024 - 14:03:07", "", "Tallycord error.", "",
                           "Communication failed on COM1"};
    }
    void bodyLines() {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        QCOMPARE(SplitBodyLines(body), expected);
    }

    // The day has no leading zero, the time has two-digit fields, and the offset is ±HHMM:
    // -(3*3600+1800) = -12600 s gives -0330, and 5*3600+2700 = 20700 s gives +0545.
    void mailDate_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << At(2024, 3, 5, 14, 3, 7, 3600)
                                 << "Tue, 5 Mar 2024 14:03:07 +0100";
        QTest::newRow("UTC, two-digit day")
            << At(2024, 12, 29, 0, 0, 0, 0) << "Sun, 29 Dec 2024 00:00:00 +0000";
        QTest::newRow("negative half-hour offset")
            << At(2023, 7, 1, 23, 59, 59, -(3 * 3600 + 1800)) << "Sat, 1 Jul 2023 23:59:59 -0330";
        QTest::newRow("offset with minutes ahead")
            << At(2024, 1, 1, 9, 5, 0, 5 * 3600 + 2700) << "Mon, 1 Jan 2024 09:05:00 +0545";
    }
    void mailDate() {
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(MailDate(when), expected);
    }

    // The headers come in the order From, Subject, To, Date, then two fixed headers, a blank line,
    // and the body lines, each ended by CR LF. A recipient with an empty name is written as a bare
    // address; a named one gets a quoted, escaped name and an angle-bracketed address.
    void alertMessage() {
        MailContent content;
        content.From = "tallycord@example.com";
        content.Subject = "Tallycord - COM Error.";
        content.To = {{"ops@example.com", ""}, {"boss@example.com", "The \"Boss\""}};
        content.Body =
            "Tue 05 Mar 2024 - 14:03:07\n\rTallycord error.\n\rCommunication failed on COM1";
        QCOMPARE(BuildMessage(content, At(2024, 3, 5, 14, 3, 7, 3600), kEnglish),
                 QByteArray("From: tallycord@example.com\r\n"
                            "Subject: Tallycord - COM Error.\r\n"
                            "To: ops@example.com, \"The \\\"Boss\\\"\" <boss@example.com>\r\n"
                            "Date: Tue, 5 Mar 2024 14:03:07 +0100\r\n"
                            "X-Priority: 3\r\n"
                            "X-Library: Indy 9.00.10\r\n"
                            "\r\n"
                            "Tue 05 Mar 2024 - 14:03:07\r\n"
                            "\r\n"
                            "Tallycord error.\r\n"
                            "\r\n"
                            "Communication failed on COM1\r\n"));
    }

    // With From, Subject and To all empty, those headers are left out entirely, while Date and the
    // fixed headers are still written.
    void emptyValuesLeftOut() {
        MailContent content;
        content.Body = "Tue 05 Mar 2024 - 14:03:07\n\rTest email from Tallycord.";
        QCOMPARE(BuildMessage(content, At(2024, 3, 5, 14, 3, 7, 0), kEnglish),
                 QByteArray("Date: Tue, 5 Mar 2024 14:03:07 +0000\r\n"
                            "X-Priority: 3\r\n"
                            "X-Library: Indy 9.00.10\r\n"
                            "\r\n"
                            "Tue 05 Mar 2024 - 14:03:07\r\n"
                            "\r\n"
                            "Test email from Tallycord.\r\n"));
    }

    // Each address is 27 characters, so "To: " plus two addresses with ", " plus the trailing
    // comma is 61. Adding " operator2…" would reach 89, past 78, so each line holds two addresses.
    // Taking the headers up to the text "Date:" also shows that To comes before Date.
    void longToHeaderFolded() {
        MailContent content;
        for (int i = 0; i < 6; ++i) {
            content.To << SmtpAddress{QStringLiteral("operator%1@plant.example.com").arg(i), ""};
        }
        const QByteArray message = BuildMessage(content, At(2024, 3, 5, 14, 3, 7, 0), kEnglish);
        // The +2 keeps the CR LF that ends the last header and drops the blank line.
        const QByteArray headers = message.left(message.indexOf("\r\n\r\n") + 2);
        QCOMPARE(headers.left(headers.indexOf("Date:")),
                 QByteArray("To: operator0@plant.example.com, operator1@plant.example.com,\r\n"
                            " operator2@plant.example.com, operator3@plant.example.com,\r\n"
                            " operator4@plant.example.com, operator5@plant.example.com\r\n"));
    }

    // A line that starts with "." gets one more dot, so the SMTP end-of-data line "." cannot
    // appear inside the body. The body always ends with CR LF, even without a trailing break.
    // Latin-1 characters become single bytes and other characters become "?". Under ja_JP the body
    // is written in ISO-2022-JP, with its escape sequences.
    void bodyBytes_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("dot doubled at line start")
            << "en_US"
            << ".\r\n..x\r\na.b" << QByteArray("..\r\n...x\r\na.b\r\n");
        QTest::newRow("Latin-1 byte for byte, others ?")
            << "en_US" << QString::fromUtf8("25°C \u2192 ok")
            << QByteArray(
                   "25\xB0"
                   "C ? ok\r\n");
        QTest::newRow("Japanese body in ISO-2022-JP")
            << "ja_JP" << QString::fromUtf8("警報 COM1") << QByteArray("\x1b$B7YJs\x1b(B COM1\r\n");
    }
    void bodyBytes() {
        QFETCH(QString, locale);
        QFETCH(QString, body);
        QFETCH(QByteArray, expected);
        MailContent content;
        content.Body = body;
        const QByteArray message =
            BuildMessage(content, At(2024, 3, 5, 14, 3, 7, 0), QLocale(locale));
        // The +4 skips the blank line, so only the body bytes are compared.
        QCOMPARE(message.mid(message.indexOf("\r\n\r\n") + 4), expected);
    }
};

// No application object is created, because none of these tests runs an event loop.
QTEST_APPLESS_MAIN(TestSmtpMessage)
#include "tst_smtpmessage.moc"
