#include "app/CommandLine.h"

#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("request");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QString>("errorPart");

        const int run = int(CommandLine::Request::Run);
        const int help = int(CommandLine::Request::ShowHelp);
        const int version = int(CommandLine::Request::ShowVersion);
        const int invalid = int(CommandLine::Request::Invalid);

        QTest::newRow("nothing") << QStringList{} << run << ""
                                 << "";
        QTest::newRow("relative settings")
            << QStringList{"--settings", "scale1.ini"} << run << "/srv/logs/scale1.ini"
            << "";
        QTest::newRow("relative with dots")
            << QStringList{"--settings=../etc/./a.ini"} << run << "/srv/etc/a.ini"
            << "";
        QTest::newRow("absolute settings")
            << QStringList{"--settings", "/etc/tallycord/b.ini"} << run << "/etc/tallycord/b.ini"
            << "";
        QTest::newRow("help wins")
            << QStringList{"--settings", "x.ini", "--help"} << help << "/srv/logs/x.ini"
            << "";
        QTest::newRow("short help") << QStringList{"-h"} << help << ""
                                    << "";
        QTest::newRow("version") << QStringList{"--version"} << version << ""
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--verbose"} << invalid << ""
                                        << "Unknown option 'verbose'";
        QTest::newRow("settings without file") << QStringList{"--settings"} << invalid << ""
                                               << "Missing value after '--settings'";
        QTest::newRow("settings empty") << QStringList{"--settings="} << invalid << ""
                                        << "--settings needs a file name";
        QTest::newRow("stray argument") << QStringList{"scale1.ini"} << invalid << ""
                                        << "Unexpected argument 'scale1.ini'";
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, request);
        QFETCH(QString, settingsFile);
        QFETCH(QString, errorPart);

        const CommandLine line(QStringList{"/opt/tc/Tallycord"} + arguments, "/srv/logs");
        QCOMPARE(int(line.WhatToDo()), request);
        QCOMPARE(line.SettingsFile(), settingsFile);
        if (errorPart.isEmpty()) {
            QVERIFY(line.ErrorText().isEmpty());
        } else {
            QVERIFY2(line.ErrorText().contains(errorPart), qPrintable(line.ErrorText()));
            QVERIFY(line.ErrorText().contains("Tallycord --help"));
        }
    }

    void testEmail_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testEmail");
        QTest::addColumn<QString>("settingsFile");
        QTest::newRow("alone") << QStringList{"--test-email"} << true << "";
        QTest::newRow("with settings")
            << QStringList{"--test-email", "--settings", "a.ini"} << true << "/srv/logs/a.ini";
        QTest::newRow("not asked")
            << QStringList{"--settings", "a.ini"} << false << "/srv/logs/a.ini";
    }
    void testEmail() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, testEmail);
        QFETCH(QString, settingsFile);
        const CommandLine line(QStringList{"/opt/tc/Tallycord"} + arguments, "/srv/logs");
        QCOMPARE(int(line.WhatToDo()), int(CommandLine::Request::Run));
        QCOMPARE(line.TestEmail(), testEmail);
        QCOMPARE(line.SettingsFile(), settingsFile);
    }

    void helpNamesTheProgramAndEveryOption() {
        const CommandLine line({"/opt/tc/Tallycord", "--help"}, "/");
        const QString text = line.HelpText();
        QVERIFY2(text.startsWith("Usage: Tallycord [options]"), qPrintable(text));
        for (const char* option : {"--help", "--version", "--settings <FILE>", "--test-email"}) {
            QVERIFY2(text.contains(QLatin1String(option)), option);
        }
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
