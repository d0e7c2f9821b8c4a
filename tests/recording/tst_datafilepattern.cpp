#include "recording/DataFilePattern.h"

#include <QDateTime>
#include <QTest>

namespace {

int64_t At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms)).toMSecsSinceEpoch();
}

}  // namespace

class TestDataFilePattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void expand_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("when");
        QTest::addColumn<QString>("expected");
        const qint64 evening = At(2026, 3, 5, 23, 7, 9, 42);
        QTest::newRow("no braces") << "/var/log/data.txt" << evening << "/var/log/data.txt";
        QTest::newRow("daily") << "/var/log/data-{yyyy-mm-dd}.txt" << evening
                               << "/var/log/data-2026-03-05.txt";
        QTest::newRow("hourly, minutes after hour")
            << "/l/{yyyymmdd}-{hh}h.txt" << evening << "/l/20260305-23h.txt";
        QTest::newRow("month name, in the folder")
            << "/l/{mmm}/{dd}.txt" << evening << "/l/Mar/05.txt";
        QTest::newRow("quoted text inside braces")
            << "/l/{'week' dd}.txt" << evening << "/l/week 05.txt";
        QTest::newRow("milliseconds") << "/l/{hhnnsszzz}.txt" << evening << "/l/230709042.txt";
        QTest::newRow("unclosed brace stays") << "/l/a}b{.txt" << evening << "/l/a}b{.txt";
        QTest::newRow("empty braces") << "/l/a{}b.txt" << evening << "/l/ab.txt";
        QTest::newRow("closing brace alone stays")
            << "/l/a}b-{yy}.txt" << evening << "/l/a}b-26.txt";
    }

    void expand() {
        QFETCH(QString, path);
        QFETCH(qint64, when);
        QFETCH(QString, expected);
        DataFilePattern pattern(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(pattern.PathFor(path, when), expected);
        // Only braces that close make a pattern (and let the file be created).
        QCOMPARE(DataFilePattern::IsPattern(path), path != expected || path.contains("{}"));
    }

    // The name is kept between packets of one second; the next second, the next millisecond
    // for a name with milliseconds, or another path is expanded afresh.
    void followsTheClockAcrossMidnight() {
        DataFilePattern pattern(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString daily = "/l/{yyyy-mm-dd}.txt";
        QCOMPARE(pattern.PathFor(daily, At(2026, 12, 31, 23, 59, 59, 0)), "/l/2026-12-31.txt");
        QCOMPARE(pattern.PathFor(daily, At(2026, 12, 31, 23, 59, 59, 999)), "/l/2026-12-31.txt");
        QCOMPARE(pattern.PathFor(daily, At(2027, 1, 1, 0, 0, 0, 0)), "/l/2027-01-01.txt");
        QCOMPARE(pattern.PathFor("/l/{zzz}", At(2027, 1, 1, 0, 0, 0, 1)), "/l/001");
        QCOMPARE(pattern.PathFor("/l/{zzz}", At(2027, 1, 1, 0, 0, 0, 2)), "/l/002");
        QCOMPARE(pattern.PathFor(daily, At(2027, 1, 1, 0, 0, 0, 2)), "/l/2027-01-01.txt");
        QCOMPARE(pattern.PathFor("/plain.txt", At(2027, 1, 1, 0, 0, 0, 2)), "/plain.txt");
    }
};

QTEST_APPLESS_MAIN(TestDataFilePattern)
#include "tst_datafilepattern.moc"
