#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// What the program is asked to do on its command line. It is read before any application
// object exists, so asking for help or the version needs no display. Qt's own options (-session,
// -style, -platform, ...) are accepted with windows and left for QApplication, which takes them
// from the same command line; without windows they are refused like any unknown option.
class CommandLine {
public:
    enum class Request { Run, ShowHelp, ShowVersion, Invalid };

    // Exit status for a command line that cannot be used, and for a run that cannot start
    // (headless without a settings file, or a settings file that cannot be read).
    static constexpr int kUsageError = 2;

    // arguments: the program's name first, as the system passed them. A relative settings
    // file is taken from currentDirectory.
    CommandLine(const QStringList& arguments, const QString& currentDirectory);

    Request WhatToDo() const { return m_request; }
    bool Headless() const { return m_headless; }
    // The settings file given with --settings, as an absolute path; empty when none was.
    const QString& SettingsFile() const { return m_settingsFile; }
    // --test-email: send the test email with the settings file's mail settings and exit.
    bool TestEmail() const { return m_testEmail; }
    // --test-webhook: send the test webhook with the settings file's webhook settings and exit.
    bool TestWebhook() const { return m_testWebhook; }
    // --test-mqtt: publish one test message with the settings file's MQTT settings and exit.
    bool TestMqtt() const { return m_testMqtt; }
    // Why the command line cannot be used, followed by a pointer to --help.
    const QString& ErrorText() const { return m_errorText; }

    QString HelpText() const;
    static QString VersionText();

    // The program's arguments: those of a C main() in the system's encoding; on Windows the
    // system's own UTF-16 command line, which argv only approximates.
    static QStringList FromMain(int argc, char* argv[]);

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_settings;
    QCommandLineOption m_headlessOption;
    QCommandLineOption m_testEmailOption;
    QCommandLineOption m_testWebhookOption;
    QCommandLineOption m_testMqttOption;
    QString m_programName;
    Request m_request = Request::Run;
    bool m_headless = false;
    QString m_settingsFile;
    bool m_testEmail = false;
    bool m_testWebhook = false;
    bool m_testMqtt = false;
    QString m_errorText;
};
