#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#endif

namespace {

// Qt's own options, as QGuiApplication and QApplication document them. The windowed program
// hands its whole command line to QApplication, which takes these out and acts on them; a
// desktop that restores its session starts the program again with "-session <id>". Qt takes
// each with one dash or two.
struct QtOption {
    QLatin1String name;
    bool takesValue;  // the next argument is its value
};
constexpr QtOption kQtOptions[] = {
    {QLatin1String("platform"), true},        {QLatin1String("platformpluginpath"), true},
    {QLatin1String("platformtheme"), true},   {QLatin1String("plugin"), true},
    {QLatin1String("qwindowgeometry"), true}, {QLatin1String("qwindowicon"), true},
    {QLatin1String("qwindowtitle"), true},    {QLatin1String("session"), true},
    {QLatin1String("display"), true},         {QLatin1String("geometry"), true},
    {QLatin1String("style"), true},           {QLatin1String("stylesheet"), true},
    {QLatin1String("reverse"), false},        {QLatin1String("widgetcount"), false},
};
// Those Qt also takes as "-name=value"; -qmljsdebugger only so.
constexpr QLatin1String kQtValueOptions[] = {QLatin1String("style"), QLatin1String("stylesheet"),
                                             QLatin1String("qmljsdebugger")};

// How many arguments a Qt option given as argument spans: 1, or 2 with its value; 0 when the
// argument is not one of Qt's options.
int QtOptionSpan(const QString& argument) {
    QStringView name(argument);
    if (!name.startsWith(u'-')) {
        return 0;
    }
    name = name.sliced(name.startsWith(u"--") ? 2 : 1);
    for (const QtOption& option : kQtOptions) {
        if (name == option.name) {
            return option.takesValue ? 2 : 1;
        }
    }
    for (const QLatin1String option : kQtValueOptions) {
        if (name.startsWith(option) && name.sliced(option.size()).startsWith(u'=')) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

CommandLine::CommandLine(const QStringList& arguments, const QString& currentDirectory)
    : m_help({QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Show this help and exit.")),
      m_version({QStringLiteral("v"), QStringLiteral("version")},
                QStringLiteral("Show the version and exit.")),
      m_settings(QStringLiteral("settings"),
                 QStringLiteral("Use the settings file FILE instead of the one beside the "
                                "program (Tallycord.ini). A relative path is taken from the "
                                "current directory."),
                 QStringLiteral("FILE")),
      m_headlessOption(QStringLiteral("headless"),
                       QStringLiteral("Run without windows and without a display: connect at "
                                      "start, record and watch the port, and log each event to "
                                      "standard error until SIGTERM or SIGINT. The settings "
                                      "file must exist; it is never written.")),
      m_testEmailOption(QStringLiteral("test-email"),
                        QStringLiteral("Send the test email with the mail settings of the "
                                       "settings file, print the outcome and exit: 0 when the "
                                       "email went out, 1 when it did not. Needs no display.")),
      m_testWebhookOption(
          QStringLiteral("test-webhook"),
          QStringLiteral("Send the test webhook (event \"test\") with the webhook settings of "
                         "the settings file, print the outcome and exit: 0 when the receiver "
                         "took it, 1 when it did not. Needs no display.")),
      m_testMqttOption(
          QStringLiteral("test-mqtt"),
          QStringLiteral("Connect to the MQTT broker of the settings file, publish one message "
                         "to <Topic>/test, print the outcome and exit: 0 when the broker took "
                         "it, 1 when it did not. Needs no display.")),
      m_programName(arguments.isEmpty() ? QStringLiteral("Tallycord")
                                        : QFileInfo(arguments.constFirst()).fileName()) {
    m_parser.setApplicationDescription(
        QStringLiteral("Tallycord writes incoming serial packets to a text file.\n"
                       "With windows it also takes Qt's own options, such as -session, "
                       "-style and -platform."));
    m_parser.addOptions({m_help, m_version, m_settings, m_headlessOption, m_testEmailOption,
                         m_testWebhookOption, m_testMqttOption});

    // Qt's options are left to Qt; which of them came decides only whether a run without
    // windows, where nothing would take them, must refuse them.
    QStringList ownArguments;
    QString qtOption;
    QString qtOptionWithoutValue;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            ownArguments += arguments.sliced(i);
            break;
        }
        // The parser takes the argument after --settings as its file, whatever it looks like.
        if (argument == QLatin1String("--settings") && i + 1 < arguments.size()) {
            ownArguments << argument << arguments.at(++i);
            continue;
        }
        const int span = i == 0 ? 0 : QtOptionSpan(argument);
        if (span == 0) {
            ownArguments.append(argument);
            continue;
        }
        if (qtOption.isEmpty()) {
            qtOption = argument;
        }
        if (span == 2 && ++i == arguments.size()) {
            qtOptionWithoutValue = argument;
        }
    }

    const bool parsed = m_parser.parse(ownArguments);
    // The test runs asked for; each one ends the program, so only one can run.
    QStringList tests;
    for (const QCommandLineOption* option :
         {&m_testEmailOption, &m_testWebhookOption, &m_testMqttOption}) {
        if (parsed && m_parser.isSet(*option)) {
            tests << QStringLiteral("--") + option->names().constFirst();
        }
    }
    if (!parsed) {
        m_request = Request::Invalid;
        m_errorText = m_parser.errorText();
    } else if (!qtOptionWithoutValue.isEmpty()) {
        m_request = Request::Invalid;
        m_errorText = QStringLiteral("Missing value after '%1'.").arg(qtOptionWithoutValue);
    } else if (!qtOption.isEmpty() && (m_parser.isSet(m_headlessOption) || !tests.isEmpty())) {
        m_request = Request::Invalid;
        m_errorText = QStringLiteral("Unknown option '%1'.").arg(qtOption);
    } else if (!m_parser.positionalArguments().isEmpty()) {
        m_request = Request::Invalid;
        m_errorText = QStringLiteral("Unexpected argument '%1'.")
                          .arg(m_parser.positionalArguments().constFirst());
    } else if (tests.size() > 1) {
        m_request = Request::Invalid;
        m_errorText = QStringLiteral("The options %1 and %2 exclude each other.")
                          .arg(tests.at(0), tests.at(1));
    } else if (m_parser.isSet(m_settings) && m_parser.value(m_settings).isEmpty()) {
        m_request = Request::Invalid;
        m_errorText = QStringLiteral("The option --settings needs a file name.");
    } else if (m_parser.isSet(m_help)) {
        m_request = Request::ShowHelp;
    } else if (m_parser.isSet(m_version)) {
        m_request = Request::ShowVersion;
    }
    if (m_request == Request::Invalid) {
        m_errorText += QStringLiteral("\nTry '%1 --help' for the options.").arg(m_programName);
        return;
    }

    m_headless = m_parser.isSet(m_headlessOption);
    m_testEmail = m_parser.isSet(m_testEmailOption);
    m_testWebhook = m_parser.isSet(m_testWebhookOption);
    m_testMqtt = m_parser.isSet(m_testMqttOption);
    if (m_parser.isSet(m_settings)) {
        const QString file = m_parser.value(m_settings);
        m_settingsFile = QDir::cleanPath(QDir(currentDirectory).absoluteFilePath(file));
    }
}

QString CommandLine::HelpText() const {
    // The parser names the program only when an application object exists; none does yet.
    QString text = m_parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), m_programName);
    return text;
}

QString CommandLine::VersionText() {
    return QStringLiteral("Tallycord " TALLYCORD_VERSION "\n");
}

QStringList CommandLine::FromMain(int argc, char* argv[]) {
    QStringList arguments;
#ifdef Q_OS_WIN
    // Windows keeps the command line in UTF-16; main()'s argv is a copy in the ANSI code page
    // that has lost every character outside it (a settings path in another script).
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            arguments.append(QString::fromWCharArray(wide[i]));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}
