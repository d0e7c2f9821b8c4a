#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

// Turns the system's requests to end the program (SIGTERM, SIGINT and SIGHUP on POSIX; on
// Windows Ctrl+C, Ctrl+Break and the end of the console, and the end of the session) into a
// call on the user-interface thread. The requests are caught from construction on, which needs
// no application object: made first thing in main, it keeps a request that comes during
// start-up until the event loop runs, instead of letting it end the program unsaved. SIGHUP
// and SIGINT that the parent ignored (nohup, a background job), and a Ctrl+C the parent turned
// off, stay ignored. Make at most one, and let it end last: on Windows the end of the console
// waits for its destruction, so that the program's closing work is done first.
class SystemCloseRequests : public QObject {
    Q_OBJECT

public:
    SystemCloseRequests();
    ~SystemCloseRequests() override;

    // Calls back on the event loop for each request, one made before included, for as long
    // as the application object lives. Needs the application object.
    void Listen(std::function<void()> onCloseRequested);

private:
    void Received();

    std::function<void()> m_onCloseRequested;
    QPointer<QObject> m_notifier;  // watches for requests; owned by the application object
};
