#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns the system's requests to end the program (SIGTERM, SIGINT and SIGHUP on POSIX) into a
// call on the program's thread: the windows close the main window, so the settings are saved
// as when the user closes it; the service stops. Elsewhere it does nothing. Make at most one.
class SystemCloseRequests : public QObject {
    Q_OBJECT

public:
    explicit SystemCloseRequests(QObject* parent = nullptr);
    ~SystemCloseRequests() override;

    std::function<void()> OnCloseRequested;

private:
    void Received();

    QSocketNotifier* m_notifier = nullptr;
};
