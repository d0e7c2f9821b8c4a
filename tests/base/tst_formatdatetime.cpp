/*
 * Checks FormatDateTime, which expands a date-and-time format string for a given moment and
 * QLocale. The english rows cover each specifier, how runs of letters are grouped, when "m" means
 * minutes, the am/pm markers, quoting and literal text. The german rows show the locale supplying
 * separators, names and the short forms. Every row uses one fixed day, 5 March 2024, at several
 * times.
 */
#include "base/FormatDateTime.h"

#include <QtTest>

namespace {

// The times have distinct hour, minute, second and millisecond values, so each field can be
// recognised in the output. Midnight and noon exercise the 12-hour edge cases.
const QDate kDay(2024, 3, 5);  // a Tuesday
const QDateTime kAfternoon(kDay, QTime(14, 7, 9, 45));
const QDateTime kMorning(kDay, QTime(9, 5, 3, 7));
const QDateTime kMidnight(kDay, QTime(0, 0, 0));
const QDateTime kAfterMidnight(kDay, QTime(0, 30, 0));
const QDateTime kNoon(kDay, QTime(12, 15, 0));

}  // namespace

class TestFormatDateTime : public QObject {
    Q_OBJECT

private slots:
    void english_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");

        // Converts the format from UTF-8 so that a row's format, moment and expected text can all
        // sit on one line.
        auto row = [](const char* name, const char* format, const QDateTime& when,
                      const QString& expected) {
            QTest::newRow(name) << QString::fromUtf8(format) << when << expected;
        };
        row("default stamp", "DD:MMM:YY-HH:mm:ss,", kAfternoon, "05:Mar:24-14:07:09,");
        row("fixed long stamp", "DDD DD MMM YYYY - HH:mm:ss", kAfternoon,
            "Tue 05 Mar 2024 - 14:07:09");
        row("fixed short stamp", "HH:mm:ss", kMorning, "09:05:03");

        row("d", "d", kAfternoon, "5");
        row("dd", "dd", kAfternoon, "05");
        row("ddd", "ddd", kAfternoon, "Tue");
        row("dddd", "dddd", kAfternoon, "Tuesday");
        // The five- and six-letter forms take the locale's short and long date formats, and
        // "t"/"tt" take its short and long time formats.
        row("ddddd", "ddddd", kAfternoon, "3/5/24");
        row("dddddd", "dddddd", kAfternoon, "Tuesday, March 5, 2024");
        row("m", "m", kAfternoon, "3");
        row("mm", "mm", kAfternoon, "03");
        row("mmm", "mmm", kAfternoon, "Mar");
        row("mmmm", "mmmm", kAfternoon, "March");
        row("yy", "yy", kAfternoon, "24");
        row("y", "y", kAfternoon, "24");
        row("yyy", "yyy", kAfternoon, "2024");
        row("yyyy", "yyyy", kAfternoon, "2024");
        row("yyyyy", "yyyyy", kAfternoon, "2024");
        row("h", "h", kMorning, "9");
        row("hh", "hh", kMorning, "09");
        row("hh afternoon", "hh", kAfternoon, "14");
        row("hhh", "hhh", kMorning, "09");
        row("n", "n", kMorning, "5");
        row("nn", "nn", kMorning, "05");
        row("s", "s", kMorning, "3");
        row("ss", "ss", kMorning, "03");
        row("z", "z", kMorning, "7");
        row("zzz", "zzz", kMorning, "007");
        row("zzz two digits", "zzz", kAfternoon, "045");
        row("t", "t", kAfternoon, "2:07 PM");
        row("tt", "tt", kAfternoon, "2:07:09 PM");
        row("c", "c", kAfternoon, "3/5/24 2:07:09 PM");
        // "c" joins the short date and the long time, but the time is left out when it is exactly
        // midnight.
        row("c at midnight", "c", kMidnight, "3/5/24");
        row("ampm", "ampm", kAfternoon, "PM");

        // Letters match in any case, and a run of one letter is read as a single specifier, so
        // "yYyY" is the four-digit year.
        row("letters in any case", "dD/Mm/yYyY", kAfternoon, "05/03/2024");
        row("run of one letter is one specifier", "ddmm", kAfternoon, "0503");
        // By these rows, "m" or "mm" directly after an hour means minutes, even across quoted
        // text. Another letter in between ("h e m") breaks the link, and "mmm" is always the month
        // name.
        row("m after h is minutes", "h:m", kAfternoon, "14:7");
        row("mm after hh is minutes", "hh:mm", kMorning, "09:05");
        row("m after h across text", "hh 'x' mm", kAfternoon, "14 x 07");
        row("month then minutes", "mm:hh:mm", kAfternoon, "03:14:07");
        row("mmm after h is the month", "hh mmm", kAfternoon, "14 Mar");
        row("other letter between", "h e m", kAfternoon, "14 e 3");
        // "d" and "y" are specifiers, while a lone "a" is copied as it is: 5, then a, then 24.
        row("letters that are specifiers", "day", kAfternoon, "5a24");

        // An am/pm marker switches only the nearest hour before it to the 12-hour clock. The
        // marker's case is kept: "am/pm" gives "pm" and "AM/PM" gives "AM".
        row("am/pm afternoon", "h:nn am/pm", kAfternoon, "2:07 pm");
        row("AM/PM morning", "hh:nn AM/PM", kMorning, "09:05 AM");
        row("a/p", "h a/p", kAfternoon, "2 p");
        row("A/P morning", "h A/P", kMorning, "9 A");
        row("ampm locale text", "h ampm", kMorning, "9 AM");
        row("12 am", "h am/pm", kAfterMidnight, "12 am");
        row("12 pm", "h am/pm", kNoon, "12 pm");
        row("marker before hour", "am/pm hh", kAfternoon, "pm 14");
        row("quoted marker", "hh 'am/pm'", kAfternoon, "14 am/pm");
        // Only "hh" precedes the marker closely, so it becomes 02 while the first "h" stays 14.
        // Hour 0 shows as 12 am and hour 12 as 12 pm.
        row("marker applies to last hour", "h hh am/pm", kAfternoon, "14 02 pm");
        row("lone a", "a", kAfternoon, "a");

        row("double quotes", "\"HH\" hh", kAfternoon, "HH 14");
        row("single quotes keep separators", "'x:y/z'", kAfternoon, "x:y/z");
        // A quote with no closing partner runs to the end of the format, and the quote marks
        // themselves are never printed.
        row("unterminated quote", "hh\"abc", kAfternoon, "14abc");
        row("empty quotes", "''", kAfternoon, "");
        row("other characters", "[-,.] #", kAfternoon, "[-,.] #");
        row("empty format", "", kAfternoon, "");
    }

    void english() {
        QFETCH(QString, format);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(FormatDateTime(format, when, english), expected);
    }

    // With a German locale, the date separator "/" becomes ".", month and day names come out in
    // German, and "tt" drops the am/pm marker. The "mm" after "hh" still resolves to minutes.
    void german_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separators") << "dd/mm/yyyy hh:nn:ss"
                                    << "05.03.2024 14:07:09";
        QTest::newRow("default stamp") << "DD:MMM:YY-HH:mm:ss,"
                                       << "05:März:24-14:07:09,";
        QTest::newRow("names") << "dddd, d. mmmm"
                               << "Dienstag, 5. März";
        QTest::newRow("short day") << "ddd"
                                   << "Di.";
        QTest::newRow("short date") << "ddddd"
                                    << "05.03.24";
        QTest::newRow("long time") << "tt"
                                   << "14:07:09";
    }

    void german() {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(FormatDateTime(format, kAfternoon, german), expected);
    }
};

QTEST_GUILESS_MAIN(TestFormatDateTime)
#include "tst_formatdatetime.moc"
