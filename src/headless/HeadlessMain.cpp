/*
 * Builds the headless application, its log and the service. Then it ties the system's stop
 * requests to stopping the service and leaving the loop, starts the service and runs the event
 * loop until a stop request ends it.
 */
#include "headless/HeadlessMain.h"

#include "app/CommandLine.h"
#include "app/SystemCloseRequests.h"
#include "base/Clock.h"
#include "headless/HeadlessApplication.h"
#include "headless/HeadlessLog.h"
#include "headless/HeadlessService.h"

int RunHeadless(int& argc, char* argv[], const CommandLine& commandLine,
                SystemCloseRequests& stopRequests) {
    HeadlessApplication app(argc, argv);
    SystemClock clock;
    HeadlessLog log(clock, HeadlessLog::StandardErrorIsJournal());
    // Any error that escapes an event handler becomes an error line in the same log.
    app.OnError = [&log](const QString& message) { log.Error(message); };

    HeadlessService service(SettingsLocation::ForProgram(QCoreApplication::applicationFilePath(),
                                                         commandLine.SettingsFile()),
                            log, clock);
    // A stop request that came while starting is handled once the event loop runs.
    stopRequests.Listen([&service] {
        service.Stop();
        QCoreApplication::quit();
    });
    if (!service.Start()) {
        // A missing or unreadable settings file ends the program with the usage-error status,
        // without running the loop.
        return CommandLine::kUsageError;
    }
    return QCoreApplication::exec();
}
