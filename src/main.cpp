#include "alerts/TestEmailRunner.h"
#include "alerts/TestWebhookRunner.h"
#include "app/CommandLine.h"
#include "app/SystemCloseRequests.h"
#include "app/TestMqttRunner.h"
#include "base/Clock.h"
#include "gui/ApplicationPictures.h"
#include "gui/TForm1.h"
#include "gui/TForm2.h"
#include "gui/TallycordApplication.h"
#include "headless/HeadlessMain.h"
#include "settings/SettingsModel.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

int RunWindowed(int& argc, char* argv[], const CommandLine& commandLine,
                SystemCloseRequests& closeRequests) {
    TallycordApplication app(argc, argv);
    TallycordApplication::setWindowIcon(ApplicationIcon());
    // The program ends when the main window closes, not when the last box shown over a window
    // hidden in the tray closes.
    TallycordApplication::setQuitOnLastWindowClosed(false);

    SettingsModel settings;
    SystemClock clock;
    TForm1 form1(settings, clock,
                 SettingsLocation::ForProgram(TallycordApplication::applicationFilePath(),
                                              commandLine.SettingsFile()));
    TForm2 form2(settings, form1.WatchdogHost(), clock, &form1);
    form1.SetWatchdogWindow(&form2);

    closeRequests.Listen([&form1] { form1.CloseBySystem(); });

    form1.ShowAtStart();
    return TallycordApplication::exec();
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// No window and no GUI platform: a headless installation checks its mail, webhook and MQTT
// settings this way.
template <typename Runner, typename... Extra>
int RunTest(int& argc, char* argv[], const CommandLine& commandLine,
            SystemCloseRequests& closeRequests, Extra... extra) {
    QCoreApplication app(argc, argv);
    // Interrupted, the message counts as not sent.
    closeRequests.Listen([] { QCoreApplication::exit(Runner::kFailed); });
    SystemClock clock;
    const SettingsLocation location = SettingsLocation::ForProgram(
        QCoreApplication::applicationFilePath(), commandLine.SettingsFile());
    Runner runner(location, clock, extra...);
    runner.Start([](const QString& text) { Print(stdout, text + u'\n'); },
                 [](const QString& text) { Print(stderr, text + u'\n'); },
                 [](int exitCode) { QCoreApplication::exit(exitCode); });
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything else, so that a request to end the program during start-up waits for
    // the event loop and the save instead of ending it unsaved.
    SystemCloseRequests closeRequests;
    // Read before any application object exists: help and version need no display.
    const CommandLine commandLine(CommandLine::FromMain(argc, argv), QDir::currentPath());
    switch (commandLine.WhatToDo()) {
        case CommandLine::Request::ShowHelp:
            Print(stdout, commandLine.HelpText());
            return 0;
        case CommandLine::Request::ShowVersion:
            Print(stdout, CommandLine::VersionText());
            return 0;
        case CommandLine::Request::Invalid:
            Print(stderr, commandLine.ErrorText() + u'\n');
            return CommandLine::kUsageError;
        case CommandLine::Request::Run:
            break;
    }
    if (commandLine.TestEmail()) {
        return RunTest<TestEmailRunner>(argc, argv, commandLine, closeRequests,
                                        TestEmailRunner::Password::FromCredentialStore);
    }
    if (commandLine.TestWebhook()) {
        return RunTest<TestWebhookRunner>(argc, argv, commandLine, closeRequests,
                                          TestWebhookRunner::Token::FromCredentialStore);
    }
    if (commandLine.TestMqtt()) {
        return RunTest<TestMqttRunner>(argc, argv, commandLine, closeRequests,
                                       TestRunnerOutput::Secret::FromCredentialStore);
    }
    if (commandLine.Headless()) {
        return RunHeadless(argc, argv, commandLine, closeRequests);
    }
    return RunWindowed(argc, argv, commandLine, closeRequests);
}
