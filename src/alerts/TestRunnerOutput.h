#pragma once

#include <QString>
#include <functional>

// How the command line's test runners end: the outcome printed with the line breaks a terminal
// wants, then the exit code handed over, once.
class TestRunnerOutput {
public:
    static void Finish(const std::function<void(const QString& text)>& print,
                       std::function<void(int exitCode)>& done, const QString& text, int exitCode);
};
