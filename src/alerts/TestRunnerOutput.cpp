#include "alerts/TestRunnerOutput.h"

#include <utility>

void TestRunnerOutput::Finish(const std::function<void(const QString&)>& print,
                              std::function<void(int)>& done, const QString& text, int exitCode) {
    QString printable = text;
    printable.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (print) {
        print(printable);
    }
    if (done) {
        const auto finished = std::exchange(done, nullptr);
        finished(exitCode);
    }
}
