#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#endif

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
      m_programName(arguments.isEmpty() ? QStringLiteral("Tallycord")
                                        : QFileInfo(arguments.constFirst()).fileName()) {
    m_parser.setApplicationDescription(
        QStringLiteral("Tallycord writes incoming serial packets to a text file."));
    m_parser.addOptions({m_help, m_version, m_settings, m_headlessOption, m_testEmailOption});

    if (!m_parser.parse(arguments)) {
        m_request = Request::Invalid;
        m_errorText = m_parser.errorText();
    } else if (!m_parser.positionalArguments().isEmpty()) {
        m_request = Request::Invalid;
        m_errorText = QStringLiteral("Unexpected argument '%1'.")
                          .arg(m_parser.positionalArguments().constFirst());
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
