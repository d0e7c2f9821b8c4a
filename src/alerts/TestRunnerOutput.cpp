/*
 * Ends a test runner by printing the outcome and then handing the exit code to done.
 */
#include "alerts/TestRunnerOutput.h"

#include <utility>

void TestRunnerOutput::Finish(Printers& printers, const QString& text, int exitCode) {
    QString printable = text;
    printable.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const auto& print = exitCode == kSettingsUnreadable ? printers.printError : printers.print;
    if (print) {
        print(printable);
    }
    if (printers.done) {
        // exchange clears done before the call, so a second Finish prints but reports no code.
        const auto finished = std::exchange(printers.done, nullptr);
        finished(exitCode);
    }
}
