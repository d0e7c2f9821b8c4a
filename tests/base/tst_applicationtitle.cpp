/*
 * Checks ApplicationTitle, which turns an executable path into a window title, and ErrorBoxText,
 * which decides whether an error message gets a closing full stop. Each is a data-driven Qt test:
 * the _data slot lists the rows and the matching slot compares the function's result with each
 * row.
 */
#include "base/ApplicationTitle.h"

#include <QtTest>

class TestApplicationTitle : public QObject {
    Q_OBJECT

private slots:
    // The title comes from the last path part, after either kind of slash. It is cut at the first
    // dot in that part, so a dot in a folder name has no effect.
    void title_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("title");
        QTest::newRow("POSIX") << "/opt/Tallycord/Tallycord"
                               << "Tallycord";
        QTest::newRow("Windows upper case") << "C:\\Tools\\TALLYCORD.EXE"
                                            << "Tallycord";
        QTest::newRow("from the first dot") << "/x/Logger.v2.exe"
                                            << "Logger";
        QTest::newRow("dot in folder only") << "/opt/my.dir/Tool"
                                            << "Tool";
        // The first letter keeps its case and every later letter is lowered, which is why
        // "TALLYCORD" becomes "Tallycord" and "mIXED" becomes "mixed".
        QTest::newRow("first letter kept as it is") << "/x/mIXED"
                                                    << "mixed";
        QTest::newRow("one letter") << "/x/a.exe"
                                    << "a";
        // When the dot comes first, nothing is left before it, so the title is empty.
        QTest::newRow("name starting with a dot") << "/x/.hidden"
                                                  << "";
        QTest::newRow("no folder") << "Tallycord.exe"
                                   << "Tallycord";
        QTest::newRow("beyond ASCII") << QString::fromUtf8("/x/ÄBÇ") << QString::fromUtf8("Äbç");
    }

    void title() {
        QFETCH(QString, executable);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(executable), title);
    }

    // By these rows, a full stop is added only when the last character sorts after '.'. Digits,
    // letters, '/' and ':' qualify, while '!', ')', ',', a blank, a CR and '.' itself do not. An
    // empty message stays empty.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << "Unable to write to /x/T.ini"
                                << "Unable to write to /x/T.ini.";
        QTest::newRow("digit") << "Error 17"
                               << "Error 17.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("blank") << "Done "
                               << "Done ";
        QTest::newRow("closing bracket") << "Failed (x)"
                                         << "Failed (x)";
        QTest::newRow("exclamation mark") << "Stop!"
                                          << "Stop!";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("colon sorts after") << "a:"
                                           << "a:.";
        QTest::newRow("line break") << "a\r"
                                    << "a\r";
        QTest::newRow("beyond ASCII") << QString::fromUtf8("Grüße") << QString::fromUtf8("Grüße.");
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(ErrorBoxText(message), text);
    }
};

QTEST_GUILESS_MAIN(TestApplicationTitle)
#include "tst_applicationtitle.moc"
