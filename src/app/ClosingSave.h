#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class CredentialStore;
class SettingsStore;

// The save that closes the program: the mail password first, so that the settings file can
// be told whether the credential store keeps it, then the settings file, written once. The
// store gets at most the time given; past it the file is saved without waiting any longer, the
// store then counting as not keeping the password.
class ClosingSave : public QObject {
    Q_OBJECT

public:
    ClosingSave(SettingsStore& settings, CredentialStore& credentials, QObject* parent = nullptr);

    // Starts the save, unless one is running; finished() follows on a later turn.
    void Start(std::chrono::milliseconds storeWait);
    bool IsRunning() const { return m_running; }

Q_SIGNALS:
    // failure is empty when the file was written, otherwise what the user is told, such as
    // "Unable to write to <path>", and reason the system's words for it where known (for a
    // log); the file is then as it was and a later Start tries again.
    void finished(const QString& failure, const QString& reason);

private:
    void SaveFile();

    SettingsStore& m_settings;
    CredentialStore& m_credentials;
    QTimer m_storeWait;
    QMetaObject::Connection m_storeAnswer;
    bool m_running = false;
};
