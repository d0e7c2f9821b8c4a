#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QSocketNotifier;

// Turns the system's requests to end the program (SIGTERM, SIGINT and SIGHUP on POSIX, the end
// of the session on Windows) into a call on the user-interface thread. The signals are caught
// from construction on, which needs no application object: made first thing in main, it keeps
// a request that comes during start-up until the event loop runs, instead of letting it end the
// program unsaved. SIGHUP and SIGINT that the parent ignored (nohup, a background job) stay
// ignored. Make at most one.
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
    QPointer<QSocketNotifier> m_notifier;  // owned by the application object
};
