#include "recording/TimeStamper.h"

#include <QTest>

namespace {

class SteppedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override { return msecs; }
    // Moved on as time passes, never stepped.
    int64_t MonotonicMSecs() const override { return msecs; }
    int64_t msecs = 0;
};

const int64_t kStart = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch();

}  // namespace

class TestTimeStamper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A stamp is reused only while the moment it shows has not moved on; a new format is
    // expanded at once.
    void stampFollowsTheClock_data() {
        QTest::addColumn<QList<int64_t>>("offsets");  // milliseconds after 14:07:09
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QStringList>("stamps");
        QTest::newRow("milliseconds")
            << QList<int64_t>{0, 0, 1, 999, 1000} << QStringList(5, "hh:nn:ss.zzz")
            << QStringList{"14:07:09.000", "14:07:09.000", "14:07:09.001", "14:07:09.999",
                           "14:07:10.000"};
        QTest::newRow("seconds") << QList<int64_t>{0, 999, 1000, 1001, 60000}
                                 << QStringList(5, "hh:nn:ss")
                                 << QStringList{"14:07:09", "14:07:09", "14:07:10", "14:07:10",
                                                "14:08:09"};
        QTest::newRow("format changes within a second")
            << QList<int64_t>{0, 1, 2, 3} << QStringList{"ss", "hh", "ss.z", "ss"}
            << QStringList{"09", "14", "09.2", "09"};
        QTest::newRow("clock set back")
            << QList<int64_t>{5000, 0} << QStringList(2, "ss") << QStringList{"14", "09"};
    }

    void stampFollowsTheClock() {
        QFETCH(QList<int64_t>, offsets);
        QFETCH(QStringList, formats);
        QFETCH(QStringList, stamps);
        SteppedClock clock;
        TimeStamper stamper(clock, QLocale(QLocale::English, QLocale::UnitedStates));
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            clock.msecs = kStart + offsets[i];
            QCOMPARE(stamper.Stamp(formats[i]), stamps[i]);
            QCOMPARE(stamper.StampBytes(formats[i]), stamps[i].toUtf8());
        }
    }

    // The file gets the stamp in UTF-8, also where the locale's names are not ASCII, and the
    // bytes follow the text when the clock moves on.
    void bytesFollowTheText() {
        SteppedClock clock;
        clock.msecs = kStart;
        TimeStamper stamper(clock, QLocale(QLocale::German, QLocale::Germany));
        const QString format = QStringLiteral("dd mmm ss");
        QCOMPARE(stamper.StampBytes(format), QByteArray("05 M\xc3\xa4rz 09"));
        clock.msecs += 1000;
        QCOMPARE(stamper.Stamp(format), QStringLiteral("05 M\u00e4rz 10"));
        QCOMPARE(stamper.StampBytes(format), QByteArray("05 M\xc3\xa4rz 10"));
    }
};

QTEST_GUILESS_MAIN(TestTimeStamper)
#include "tst_timestamper.moc"
