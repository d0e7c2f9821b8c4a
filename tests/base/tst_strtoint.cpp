/*
 * Data-driven Qt tests of StrToInt. converts_data lists texts with the int each must give, and
 * converts compares StrToInt's result with it. refuses_data lists texts that refuses expects to
 * throw EConvertError, with a message that quotes the text. Each row runs as its own case through
 * QFETCH.
 */
#include "base/Exception.h"
#include "base/StrToInt.h"

#include <QTest>

class TestStrToInt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void converts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << "25" << 25;
        QTest::newRow("plus") << "+465" << 465;
        QTest::newRow("minus") << "-25" << -25;
        QTest::newRow("leading blanks") << "  587" << 587;
        // Hex is read after a $, 0x, 0X or x prefix, with digits in either case: $1A is 1 × 16 +
        // 10 = 26.
        QTest::newRow("dollar hex") << "$1A" << 26;
        QTest::newRow("0x hex") << "0x1A" << 26;
        QTest::newRow("0X hex, lower digits") << "0X1a" << 26;
        QTest::newRow("x hex") << "x1A" << 26;
        QTest::newRow("negative hex") << "-$1A" << -26;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        // -2147483647 - 1 spells the smallest int without the literal 2147483648, which does not
        // fit an int before negation.
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        // A hex text may fill all 32 bits: $FFFFFFFF comes back as the bit pattern -1, while the
        // decimal 2147483648 below is refused.
        QTest::newRow("hex wraps") << "$FFFFFFFF" << -1;
        QTest::newRow("leading zeros") << "00025" << 25;
    }
    void converts() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(StrToInt(text), expected);
    }

    void refuses_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << " ";
        QTest::newRow("trailing blank") << "25 ";
        QTest::newRow("letters") << "25x";
        QTest::newRow("too large") << "2147483648";
        QTest::newRow("too small") << "-2147483649";
        QTest::newRow("hex too large") << "$100000000";
        QTest::newRow("prefix alone") << "0x";
        QTest::newRow("sign alone") << "-";
        QTest::newRow("two signs") << "--1";
        QTest::newRow("fraction") << "1.5";
        QTest::newRow("exponent") << "1e3";
        QTest::newRow("hex digit in decimal") << "1A";
    }
    void refuses() {
        QFETCH(QString, text);
        try {
            // Returning without an exception reaches QFAIL; an exception of any other type leaves
            // the catch unmatched and fails the case.
            StrToInt(text);
            QFAIL("no error");
        } catch (const EConvertError& error) {
            QCOMPARE(error.Message(),
                     QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
};

// Runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TestStrToInt)
#include "tst_strtoint.moc"
