/*
 * Tests DataFilePattern, which turns a path whose brace parts are date/time formats into the file
 * name for a given moment. expand runs each row at 23:07:09.042 on 5 March 2026 with a US English
 * locale and checks the expanded path, and that IsPattern and Expands both say whether any brace
 * part was taken as a format. followsTheClockAcrossMidnight checks when a name already expanded is
 * reused and when it is expanded again.
 */
#include "recording/DataFilePattern.h"

#include <QDateTime>
#include <QTest>

namespace {

// Gives milliseconds since the epoch for a local date and time, so expected names do not depend on
// the machine's time zone.
int64_t At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms)).toMSecsSinceEpoch();
}

}  // namespace

class TestDataFilePattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A part in braces is a date/time format only when nothing in it is a word or a number;
    // what a format writes never makes a folder or a name Windows refuses.
    void expand_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("pattern");  // the path names its file by the moment
        QTest::newRow("no braces") << "/var/log/data.txt"
                                   << "/var/log/data.txt" << false;
        QTest::newRow("daily") << "/var/log/data-{yyyy-mm-dd}.txt"
                               << "/var/log/data-2026-03-05.txt" << true;
        // Each brace pair is expanded on its own and the h after the second is plain text:
        // 20260305 and 23 give 20260305-23h.
        QTest::newRow("hourly, minutes after hour") << "/l/{yyyymmdd}-{hh}h.txt"
                                                    << "/l/20260305-23h.txt" << true;
        // mmm gives the short month name from the English locale, and a format in a folder part is
        // expanded too.
        QTest::newRow("month name, in the folder") << "/l/{mmm}/{dd}.txt"
                                                   << "/l/Mar/05.txt" << true;
        // Quoted text is written without its quotes; the dd beside it makes the part a format.
        QTest::newRow("quoted text inside braces") << "/l/{'week' dd}.txt"
                                                   << "/l/week 05.txt" << true;
        // 23, 07, 09 and 042 are run together with no separators.
        QTest::newRow("milliseconds") << "/l/{hhnnsszzz}.txt"
                                      << "/l/230709042.txt" << true;
        // am/pm switches hh to the 12-hour clock, so 23 becomes 11pm.
        QTest::newRow("am/pm marker") << "/l/{hham/pm}.txt"
                                      << "/l/11pm.txt" << true;

        // Plain text in braces.
        QTest::newRow("word in braces") << "~/{project}/data.txt"
                                        << "~/{project}/data.txt" << false;
        // Some of these letters are specifiers, but the part as a whole is a word, so it stays.
        QTest::newRow("word of specifier letters and others") << "/l/{date}.txt"
                                                              << "/l/{date}.txt" << false;
        QTest::newRow("format and a word") << "/l/{yyyy report}.txt"
                                           << "/l/{yyyy report}.txt" << false;
        QTest::newRow("number") << "/l/{2}.txt"
                                << "/l/{2}.txt" << false;
        // One digit beside a valid format is enough to keep the part as plain text.
        QTest::newRow("format and a number") << "/l/{yyyy2}.txt"
                                             << "/l/{yyyy2}.txt" << false;
        QTest::newRow("empty braces") << "/l/a{}b.txt"
                                      << "/l/a{}b.txt" << false;
        // Separators alone carry no specifier, so the part is not a format.
        QTest::newRow("separators only") << "/l/{-/:}.txt"
                                         << "/l/{-/:}.txt" << false;
        // Quoted text with no specifier is not a format either.
        QTest::newRow("quoted text only") << "/l/{'week'}.txt"
                                          << "/l/{'week'}.txt" << false;
        // A quote that never closes keeps the whole part as written.
        QTest::newRow("unclosed quote") << "/l/{yyyy'x}.txt"
                                        << "/l/{yyyy'x}.txt" << false;
        // Each pair is judged on its own: {site} stays and {yyyy} is expanded.
        QTest::newRow("plain braces beside a format") << "/l/{site}-{yyyy}.txt"
                                                      << "/l/{site}-2026.txt" << true;

        // Slashes and colons written by a format.
        QTest::newRow("locale's date separator") << "/l/{yyyy/mm/dd}.txt"
                                                 << "/l/2026-03-05.txt" << true;
        QTest::newRow("locale's time separator") << "/l/{hh:nn:ss}.txt"
                                                 << "/l/23-07-09.txt" << true;
        // ddddd is the locale's short date, M/d/yy, with its slashes turned to '-'.
        QTest::newRow("locale's short date") << "/l/{ddddd}.txt"
                                             << "/l/3-5-26.txt" << true;
        // c writes the short date and the 12-hour time, with both slashes and colons turned to
        // '-'.
        QTest::newRow("locale's date and time") << "/l/{c}.txt"
                                                << "/l/3-5-26 11-07-09 PM.txt" << true;
        // A slash or colon written by quoting is replaced just like one the locale writes.
        QTest::newRow("quoted slash and colon") << "/l/{yyyy'/'mm':'dd}.txt"
                                                << "/l/2026-03-05.txt" << true;
        // Backslash, *, ?, <, >, | each become '-', and "x" in double quotes is written as x.
        QTest::newRow("backslash and Windows' other refusals")
            << "/l/{yyyy\\mm*dd?hh<nn>ss|zzz\"x\"}.txt"
            << "/l/2026-03-05-23-07-09-042x.txt" << true;
        // Only what a format writes is changed, so the colon after the braces is kept.
        QTest::newRow("outside braces stays as written") << "C:/l/{yyyy}:x.txt"
                                                         << "C:/l/2026:x.txt" << true;

        // Braces that do not pair up.
        QTest::newRow("unclosed brace stays") << "/l/a}b{.txt"
                                              << "/l/a}b{.txt" << false;
        // The inner pair {yy} is expanded and the unmatched "{a" before it is kept.
        QTest::newRow("unclosed brace before a format") << "/l/{a{yy}.txt"
                                                        << "/l/{a26.txt" << true;
        QTest::newRow("closing brace alone stays") << "/l/a}b-{yy}.txt"
                                                   << "/l/a}b-26.txt" << true;
        // Only the innermost pair is read as a format; the outer braces stay as text.
        QTest::newRow("nested: the inner pair") << "/l/{{yyyy}}.txt"
                                                << "/l/{2026}.txt" << true;
        // The inner {site} is a word and the outer part is not a format, so nothing changes.
        QTest::newRow("nested around a word") << "/l/{x{site}}.txt"
                                              << "/l/{x{site}}.txt" << false;
        QTest::newRow("open brace never closed") << "/l/{yyyy.txt"
                                                 << "/l/{yyyy.txt" << false;
    }

    void expand() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(bool, pattern);
        // A fixed locale keeps month names, am/pm and separators the same on any machine.
        DataFilePattern dataFile(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(dataFile.PathFor(path, At(2026, 3, 5, 23, 7, 9, 42)), expected);
        // Only a format lets the file be created when missing.
        QCOMPARE(DataFilePattern::IsPattern(path), pattern);
        // The static IsPattern and the instance's Expands must agree row by row.
        QCOMPARE(dataFile.Expands(path), pattern);
    }

    // The name is kept between packets of one second; the next second, the next millisecond
    // for a name with milliseconds, or another path is expanded afresh.
    void followsTheClockAcrossMidnight() {
        DataFilePattern pattern(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString daily = "/l/{yyyy-mm-dd}.txt";
        QCOMPARE(pattern.PathFor(daily, At(2026, 12, 31, 23, 59, 59, 0)), "/l/2026-12-31.txt");
        // Same second as the line above, even at .999, so the kept name is used again.
        QCOMPARE(pattern.PathFor(daily, At(2026, 12, 31, 23, 59, 59, 999)), "/l/2026-12-31.txt");
        // The next second crosses midnight and the year, so the name is expanded afresh.
        QCOMPARE(pattern.PathFor(daily, At(2027, 1, 1, 0, 0, 0, 0)), "/l/2027-01-01.txt");
        QCOMPARE(pattern.PathFor("/l/{zzz}", At(2027, 1, 1, 0, 0, 0, 1)), "/l/001");
        // A name with milliseconds is expanded again each millisecond: 001, then 002.
        QCOMPARE(pattern.PathFor("/l/{zzz}", At(2027, 1, 1, 0, 0, 0, 2)), "/l/002");
        // Same millisecond as the line above but another path, so the daily name is expanded
        // again.
        QCOMPARE(pattern.PathFor(daily, At(2027, 1, 1, 0, 0, 0, 2)), "/l/2027-01-01.txt");
        // A path with no format comes back unchanged.
        QCOMPARE(pattern.PathFor("/plain.txt", At(2027, 1, 1, 0, 0, 0, 2)), "/plain.txt");
    }
};

// DataFilePattern is tested without any application object.
QTEST_APPLESS_MAIN(TestDataFilePattern)
#include "tst_datafilepattern.moc"
