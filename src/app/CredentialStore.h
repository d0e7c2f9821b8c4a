#pragma once

#include "app/SecretStore.h"
#include "app/SettingsModel.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

// Keeps MailPassword in the system's protected credential store instead of the settings file.
// Every operation runs asynchronously and is bounded by a time-out, so a store that does not
// answer costs start-up and closing at most that time. When no store can be reached the
// password lives in memory for this run only and the user is told so once.
class CredentialStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

    // The program's own entry: service "Tallycord", key "MailPassword".
    explicit CredentialStore(SettingsModel& model, QObject* parent = nullptr);
    // service and entry name the store's entry; model.MailPassword is read and written.
    CredentialStore(SettingsModel& model, QString service, QString entry,
                    std::chrono::milliseconds timeout, QObject* parent = nullptr);

    // Starts reading the entry. When the store holds it, MailPassword takes it; otherwise
    // MailPassword takes passwordKeyText (the settings file's old "Password" key) and, when
    // that is not empty, it is moved into the store. A MailPassword changed by the user while
    // the read runs is left alone. Ends with loadFinished(), once the password is known and,
    // when it was moved, stored.
    void Load(const QString& passwordKeyText);

    // Starts storing MailPassword, or removing the entry when it is empty; waits for a load
    // that still runs. Ends with saveFinished(), also on failure or time-out.
    void Save();

    // Tells the user once per run, when a password is set but no store can keep it.
    void CheckPasswordKept();

    bool IsLoading() const { return m_loading; }
    // False once the store has failed to answer or refused an operation in this run.
    bool IsAvailable() const { return m_state != State::Unavailable; }

    static QString NotKeptNotice();

Q_SIGNALS:
    void loadFinished();
    void saveFinished();
    // A plain text for the user; raised at most once per run.
    void notice(const QString& text);

private:
    enum class State { Unknown, Available, Unavailable };

    using Operation = std::function<void(SecretStore::Callback done)>;

    // Starts the operation; done gets its result, or Failed when it does not answer in time.
    void Run(const Operation& operation, SecretStore::Callback done);
    void LoadDone(SecretStore::Result result, const QString& stored);
    void FinishLoad();
    void StorePassword(const QString& password, std::function<void()> done);
    void RemoveEntry(std::function<void()> done);
    void StartSave();
    void MarkUnavailable();

    SettingsModel& m_model;
    QString m_service;
    QString m_entry;
    std::chrono::milliseconds m_timeout;
    State m_state = State::Unknown;
    bool m_loading = false;
    QString m_passwordKeyText;
    QString m_passwordAtLoadStart;
    int m_pendingSaves = 0;
    bool m_noticeGiven = false;
};
