/*
 * Checks how CommandLine turns an argument list and a given current directory into a request (run,
 * help, version or invalid), an absolute settings path, a headless flag, at most one of three test
 * modes and an error text. Qt's own GUI options are expected to pass through only in window mode
 * and to be refused when headless or testing. Two more tests cover FromMain, which on Windows
 * reads the process's own UTF-16 command line instead of argv, and the help text's list of
 * options.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QTest>

namespace {

// The tests' current directory and paths below it, absolute on every system: "/srv/logs" has
// no drive on Windows, where the program's current directory always has one.
QString Root(const char* path) {
    // For example Root("srv/etc/a.ini") is "/srv/etc/a.ini" on Unix, and the same path under the
    // current drive's root on Windows.
    return QDir::rootPath() + QLatin1String(path);
}
QString CurrentDirectory() {
    return Root("srv/logs");
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("request");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QString>("errorPart");
        QTest::addColumn<bool>("headless");

        // The enum values go into int columns and parse casts WhatToDo() to int, so Request needs
        // no metatype.
        const int run = int(CommandLine::Request::Run);
        const int help = int(CommandLine::Request::ShowHelp);
        const int version = int(CommandLine::Request::ShowVersion);
        const int invalid = int(CommandLine::Request::Invalid);

        QTest::newRow("nothing") << QStringList{} << run << ""
                                 << "" << false;
        // A relative name is joined to CurrentDirectory(), giving /srv/logs/scale1.ini on Unix.
        QTest::newRow("relative settings") << QStringList{"--settings", "scale1.ini"} << run
                                           << Root("srv/logs/scale1.ini") << "" << false;
        // Both the "=" form and the "." and ".." parts are handled: /srv/logs with ../etc/./a.ini
        // normalises to /srv/etc/a.ini.
        QTest::newRow("relative with dots") << QStringList{"--settings=../etc/./a.ini"} << run
                                            << Root("srv/etc/a.ini") << "" << false;
        QTest::newRow("absolute settings") << QStringList{"--settings", Root("etc/tallycord/b.ini")}
                                           << run << Root("etc/tallycord/b.ini") << "" << false;
#ifdef Q_OS_WIN
        // As typed at a Windows prompt: backslashes, a path rooted on the current drive, and
        // another drive.
        QTest::newRow("backslashes") << QStringList{"--settings", "..\\etc\\a.ini"} << run
                                     << Root("srv/etc/a.ini") << "" << false;
        // A backslash-rooted path takes the drive of the given current directory.
        QTest::newRow("rooted on the current drive")
            << QStringList{"--settings", "\\etc\\b.ini"} << run << Root("etc/b.ini") << "" << false;
        // A path on another drive is kept as given, with its separators turned into forward
        // slashes.
        QTest::newRow("other drive")
            << QStringList{"--settings", "D:\\data\\c.ini"} << run << "D:/data/c.ini"
            << "" << false;
#endif
        QTest::newRow("headless") << QStringList{"--headless", "--settings", "a.ini"} << run
                                  << Root("srv/logs/a.ini") << "" << true;
        // Headless with no --settings leaves SettingsFile empty, as in the "nothing" row.
        QTest::newRow("headless, settings beside the program")
            << QStringList{"--headless"} << run << ""
            << "" << true;
        // --help decides the request even after --settings, and the settings path is still
        // resolved.
        QTest::newRow("help wins") << QStringList{"--settings", "x.ini", "--help"} << help
                                   << Root("srv/logs/x.ini") << "" << false;
        QTest::newRow("short help") << QStringList{"-h"} << help << ""
                                    << "" << false;
        QTest::newRow("version") << QStringList{"--version"} << version << ""
                                 << "" << false;
        // Errors are matched by substring, and parse also requires each one to point at the help
        // option.
        QTest::newRow("unknown option") << QStringList{"--verbose"} << invalid << ""
                                        << "Unknown option 'verbose'" << false;
        QTest::newRow("settings without file") << QStringList{"--settings"} << invalid << ""
                                               << "Missing value after '--settings'" << false;
        // "--settings=" with nothing after the sign gives a different error from --settings as the
        // last argument.
        QTest::newRow("settings empty") << QStringList{"--settings="} << invalid << ""
                                        << "--settings needs a file name" << false;
        QTest::newRow("stray argument") << QStringList{"scale1.ini"} << invalid << ""
                                        << "Unexpected argument 'scale1.ini'" << false;

        // Qt's own options, as QGuiApplication and QApplication document them, go on to Qt in
        // window mode: a desktop that restores its session starts the program with -session.
        // Qt takes each with one dash or two, and a value either as the next argument or, for
        // some, after "=".
        const auto qtRow = [&](const char* name, const QStringList& arguments) {
            QTest::newRow(name) << arguments << run << ""
                                << "" << false;
        };
        qtRow("-session", {"-session", "10d3b1e5f2000171234567890_1712345678_123456"});
        qtRow("--session", {"--session", "10d3b1e5f2"});
        qtRow("-style", {"-style", "fusion"});
        qtRow("-style=", {"-style=fusion"});
        qtRow("-stylesheet", {"-stylesheet", "/home/op/tc.qss"});
        qtRow("-stylesheet=", {"-stylesheet=tc.qss"});
        qtRow("-platform", {"-platform", "xcb:nograb"});
        qtRow("-platformpluginpath", {"-platformpluginpath", "/opt/qt/plugins"});
        qtRow("-platformtheme", {"-platformtheme", "gtk3"});
        qtRow("-plugin", {"-plugin", "evdevtouch"});
        qtRow("-qwindowgeometry", {"-qwindowgeometry", "100x100+50+50"});
        qtRow("-qwindowicon", {"-qwindowicon", "tc.png"});
        qtRow("-qwindowtitle", {"-qwindowtitle", "Scale 1"});
        qtRow("-display", {"-display", ":1"});
        qtRow("-geometry", {"-geometry", "300x200-0+0"});
        qtRow("-reverse", {"-reverse"});
        qtRow("-widgetcount", {"-widgetcount"});
        qtRow("-qmljsdebugger=", {"-qmljsdebugger=port:3768,block"});
        // "--headless" here is the value of -qwindowtitle, so it neither sets Headless nor counts
        // as an option.
        qtRow("a value that looks like an option", {"-qwindowtitle", "--headless"});
        // Qt's options may come before, between or after the program's own, and the settings path
        // is still found.
        QTest::newRow("Qt's options among the program's")
            << QStringList{"-session", "1a2b", "--settings", "scale1.ini", "-reverse"} << run
            << Root("srv/logs/scale1.ini") << "" << false;

        // The argument after --settings is always its value, even when it looks like a Qt option:
        // "-reverse" becomes /srv/logs/-reverse.
        QTest::newRow("a settings file named like one of Qt's options")
            << QStringList{"--settings", "-reverse"} << run << Root("srv/logs/-reverse") << ""
            << false;
        QTest::newRow("Qt's option without its value") << QStringList{"-session"} << invalid << ""
                                                       << "Missing value after '-session'" << false;
        // Names are matched whole: "-sessions" is not taken as -session.
        QTest::newRow("not one of Qt's options") << QStringList{"-sessions", "x"} << invalid << ""
                                                 << "Unknown option" << false;
        // -qmljsdebugger is accepted only in its "=" form; given as a separate argument it is
        // unknown.
        QTest::newRow("-qmljsdebugger takes its value after =")
            << QStringList{"-qmljsdebugger", "port:3768"} << invalid << ""
            << "Unknown option" << false;
        // After "--" nothing is an option, so "-reverse" is reported as a stray argument.
        QTest::newRow("after --, not an option") << QStringList{"--", "-reverse"} << invalid << ""
                                                 << "Unexpected argument '-reverse'" << false;
        // Without windows there is no Qt GUI to hand them to: a mistyped service line fails.
        QTest::newRow("headless refuses -session")
            << QStringList{"--headless", "-session", "1a2b"} << invalid << ""
            << "Unknown option '-session'" << false;
        // The refusal holds when the Qt option comes before --headless, so it is decided after
        // every argument is seen; Headless stays false because the line is invalid.
        QTest::newRow("headless refuses -reverse")
            << QStringList{"-reverse", "--headless"} << invalid << ""
            << "Unknown option '-reverse'" << false;
        // Each test mode, like headless mode, refuses Qt's options.
        QTest::newRow("test email refuses -style")
            << QStringList{"--test-email", "-style=fusion"} << invalid << ""
            << "Unknown option '-style=fusion'" << false;
        QTest::newRow("test webhook refuses -style")
            << QStringList{"--test-webhook", "-style=fusion"} << invalid << ""
            << "Unknown option '-style=fusion'" << false;
        QTest::newRow("test mqtt refuses -session")
            << QStringList{"--test-mqtt", "-session", "1a2b"} << invalid << ""
            << "Unknown option '-session'" << false;
        // The message names the pair in a fixed order, email before webhook before mqtt, whatever
        // order they were typed in; with all three it names email and webhook.
        QTest::newRow("one test at a time")
            << QStringList{"--test-email", "--test-webhook"} << invalid << ""
            << "The options --test-email and --test-webhook exclude each other." << false;
        QTest::newRow("mqtt and webhook")
            << QStringList{"--test-mqtt", "--settings", "a.ini", "--test-webhook"} << invalid << ""
            << "The options --test-webhook and --test-mqtt exclude each other." << false;
        QTest::newRow("all three tests")
            << QStringList{"--test-mqtt", "--test-webhook", "--test-email"} << invalid << ""
            << "The options --test-email and --test-webhook exclude each other." << false;
    }

    // Every row must match on all four results, so an invalid line must also leave no settings
    // file and Headless false.
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, request);
        QFETCH(QString, settingsFile);
        QFETCH(QString, errorPart);
        QFETCH(bool, headless);

        // The first element stands for the program path, as argv[0] would; the current directory
        // is passed in, so results do not depend on where the tests run.
        const CommandLine line(QStringList{"/opt/tc/Tallycord"} + arguments, CurrentDirectory());
        QCOMPARE(int(line.WhatToDo()), request);
        QCOMPARE(line.SettingsFile(), settingsFile);
        QCOMPARE(line.Headless(), headless);
        if (errorPart.isEmpty()) {
            QVERIFY(line.ErrorText().isEmpty());
        } else {
            QVERIFY2(line.ErrorText().contains(errorPart), qPrintable(line.ErrorText()));
            // Every error text also carries the help command, telling the user where to look next.
            QVERIFY(line.ErrorText().contains("Tallycord --help"));
        }
    }

    // Each test option sets only its own flag and still yields a Run request, with the settings
    // file resolved as in parse.
    void testEmail_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testEmail");
        QTest::addColumn<bool>("testWebhook");
        QTest::addColumn<bool>("testMqtt");
        QTest::addColumn<QString>("settingsFile");
        QTest::newRow("alone") << QStringList{"--test-email"} << true << false << false << "";
        QTest::newRow("with settings") << QStringList{"--test-email", "--settings", "a.ini"} << true
                                       << false << false << Root("srv/logs/a.ini");
        QTest::newRow("webhook") << QStringList{"--test-webhook"} << false << true << false << "";
        QTest::newRow("webhook with settings")
            << QStringList{"--settings", "a.ini", "--test-webhook"} << false << true << false
            << Root("srv/logs/a.ini");
        QTest::newRow("mqtt") << QStringList{"--test-mqtt"} << false << false << true << "";
        QTest::newRow("mqtt with settings") << QStringList{"--test-mqtt", "--settings=../etc/b.ini"}
                                            << false << false << true << Root("srv/etc/b.ini");
        QTest::newRow("not asked") << QStringList{"--settings", "a.ini"} << false << false << false
                                   << Root("srv/logs/a.ini");
    }
    void testEmail() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, testEmail);
        QFETCH(bool, testWebhook);
        QFETCH(bool, testMqtt);
        QFETCH(QString, settingsFile);
        const CommandLine line(QStringList{"/opt/tc/Tallycord"} + arguments, CurrentDirectory());
        QCOMPARE(int(line.WhatToDo()), int(CommandLine::Request::Run));
        QCOMPARE(line.TestEmail(), testEmail);
        QCOMPARE(line.TestWebhook(), testWebhook);
        QCOMPARE(line.TestMqtt(), testMqtt);
        QCOMPARE(line.SettingsFile(), settingsFile);
    }

    // The arguments come decoded from the system's own command line: on Windows the UTF-16
    // one, not main()'s 8-bit copy that loses what the ANSI code page cannot hold.
    void fromMainDecodesTheSystemsCommandLine() {
        // Writable char arrays because argv is char**; the settings argument holds UTF-8 bytes.
        char program[] = "program";
        char settings[] = "--settings=\xd0\xb6\xc3\xa9.ini";  // UTF-8
        char* argv[] = {program, settings};
        // On Windows the result must come from the process's own command line, so argv is ignored:
        // element 0 is the test executable and "program" is absent.
        const QStringList arguments = CommandLine::FromMain(2, argv);
#ifdef Q_OS_WIN
        QVERIFY2(
            arguments.value(0).endsWith(QLatin1String("tst_commandline.exe"), Qt::CaseInsensitive),
            qPrintable(arguments.join(u' ')));
        QVERIFY(!arguments.contains(QLatin1String("program")));
#else
        // Elsewhere argv is kept as given and each element decoded as UTF-8.
        QCOMPARE(arguments, (QStringList{"program", QString::fromUtf8("--settings=жé.ini")}));
#endif
    }

    // The help text is checked for its usage line and for each option, including the <FILE>
    // placeholder after --settings.
    void helpNamesTheProgramAndEveryOption() {
        const CommandLine line({"/opt/tc/Tallycord", "--help"}, "/");
        const QString text = line.HelpText();
        QVERIFY2(text.startsWith("Usage: Tallycord [options]"), qPrintable(text));
        for (const char* option : {"--help", "--version", "--settings <FILE>", "--headless",
                                   "--test-email", "--test-webhook", "--test-mqtt"}) {
            QVERIFY2(text.contains(QLatin1String(option)), option);
        }
    }
};

// No application object is created, so CommandLine and FromMain are exercised without one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
