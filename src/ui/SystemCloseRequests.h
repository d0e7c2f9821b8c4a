#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns the system's requests to end the program (SIGTERM, SIGINT and SIGHUP on POSIX, the end
// of the session on Windows) into a normal close of the main window on the user-interface
// thread, so the settings are saved as when the user closes it. Make at most one.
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
