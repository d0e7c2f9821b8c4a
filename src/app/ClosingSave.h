#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class CredentialStore;
class SettingsStore;

// The save that closes the program: the secrets first (the mail password, the webhook token),
// so that the settings file can be told whether the credential store keeps them, then the
// settings file, written once. The stores get at most the time given together; past it the
// file is saved without waiting any longer, a store that has not answered then counting as not
// keeping its secret.
class ClosingSave : public QObject {
    Q_OBJECT

public:
    ClosingSave(SettingsStore& settings, QList<CredentialStore*> credentials,
                QObject* parent = nullptr);

    // Starts the save, unless one is running; finished() follows on a later turn.
    void Start(std::chrono::milliseconds storeWait);
    bool IsRunning() const { return m_running; }

Q_SIGNALS:
    // failure is empty when the file was written, otherwise what the user is told, such as
    // "Unable to write to <path>", and reason the system's words for it where known (for a
    // log); the file is then as it was and a later Start tries again.
    void finished(const QString& failure, const QString& reason);

private:
    void StoreAnswered();
    void SaveFile();

    SettingsStore& m_settings;
    QList<CredentialStore*> m_credentials;
    QTimer m_storeWait;
    QList<QMetaObject::Connection> m_storeAnswers;
    qsizetype m_storesToAnswer = 0;
    bool m_running = false;
};
