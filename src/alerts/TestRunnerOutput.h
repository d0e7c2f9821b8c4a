#pragma once

#include <QString>
#include <functional>

// How the command line's test runners end: the outcome printed with the line breaks a terminal
// wants (on the error stream when the settings file could not be read), then the exit code
// handed over, once.
class TestRunnerOutput {
public:
    static constexpr int kSent = 0;
    static constexpr int kFailed = 1;
    // The settings file exists but cannot be read: nothing was tried.
    static constexpr int kSettingsUnreadable = 2;

    // Where a runner takes its secret from: the credential store as at the program's start,
    // or, for tests, the settings file's key alone.
    enum class Secret { FromCredentialStore, FromSettingsFile };

    struct Printers {
        std::function<void(const QString& text)> print;
        std::function<void(const QString& text)> printError;
        std::function<void(int exitCode)> done;
    };

    static void Finish(Printers& printers, const QString& text, int exitCode);
};
