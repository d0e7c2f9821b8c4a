#pragma once

#include <QProcess>
#include <QString>

// A gnome-keyring-daemon serving the Secret Service on the current (private) session bus,
// its login keyring created and unlocked with a fixed password. Stopped on destruction.
class KeyringDaemon {
public:
    KeyringDaemon() = default;
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts the daemon and waits until the service is on the bus; the text says what failed.
    QString Start();

private:
    QProcess m_process;
};
