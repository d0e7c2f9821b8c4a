#pragma once

#include "settings/SecretStore.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"
#include "settings/StoredSecret.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Keeps one secret of the settings model (the mail password, the webhook token: see
// StoredSecret) in the system's protected credential store instead of the settings file; each
// secret has a store object of its own. Every operation runs asynchronously and is bounded by a
// time-out, so a store that does not answer costs start-up and closing at most that time; a
// store that answers the first read after its time-out still fills the secret in. Where no
// store answers, the secret read from the settings file stays there (see Keeps) and the user is
// told.
class CredentialStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

    // The program's own entry of secret for the settings file of location (see EntryFor), in
    // the service "Tallycord".
    CredentialStore(SettingsModel& model, const StoredSecret& secret,
                    const SettingsLocation& location, QObject* parent = nullptr);
    // service and entry name the store's entry; model.*secret.value is read and written.
    CredentialStore(SettingsModel& model, const StoredSecret& secret, QString service,
                    QString entry, std::chrono::milliseconds timeout, QObject* parent = nullptr);

    const StoredSecret& Secret() const { return m_secret; }

    // Starts reading the entry. When the store holds it, the secret's value takes it;
    // otherwise the value takes keyText (the settings file's key, such as [Mail] Password)
    // and, when that is not empty and the store answered, it is moved into the store. A value
    // changed by the user meanwhile is left alone. Ends with loadFinished(), once the value is
    // known and, when it was moved, stored.
    void Load(const QString& keyText);

    // The entry of a settings file: each file keeps a secret of its own, so that two instances
    // with their own settings never send each other's secret nor remove it. The secret's
    // entryName for the file beside the executable ("MailPassword", as it always was),
    // otherwise the entryName, ':' and the file's absolute path.
    static QString EntryFor(const StoredSecret& secret, const SettingsLocation& location);

    // Starts storing the value, or removing the entry when it is empty; waits for a load that
    // still runs. Ends with saveFinished(), also on failure or time-out.
    void Save();

    bool IsLoading() const { return m_loading; }
    // False once the store has failed to answer or refused an operation in this run, until it
    // answers again.
    bool IsAvailable() const { return m_state != State::Unavailable; }

    // True when the store is known to hold exactly this value (no entry for the empty one), so
    // the settings file need not keep it.
    bool Keeps(const QString& value) const { return m_kept && *m_kept == value; }

    // What the user should know about where the secret is kept; empty while all is well.
    QString StatusText() const;

    // Raises notice() again with the status, if there is one: an alert has just failed and the
    // missing store may be why.
    void RepeatNotice();

Q_SIGNALS:
    void loadFinished();
    void saveFinished();
    // StatusText() may have changed.
    void statusChanged();
    // A plain text for the user, raised when the status becomes a new text, and on request.
    void notice(const QString& text);
    // A store that answered late filled the value in, replacing previous.
    void secretFilled(const QString& previous);

private:
    enum class State { Unknown, Available, Unavailable };

    using Operation = std::function<void(SecretStore::Callback done)>;

    // Starts the operation; done gets its result, or Failed when it does not answer in time,
    // and late gets an answer that came after that.
    void Run(const Operation& operation, SecretStore::Callback done,
             SecretStore::Callback late = {});
    void LoadDone(SecretStore::Result result, const QString& stored);
    void LateLoad(SecretStore::Result result, const QString& stored);
    void FinishLoad();
    void StoreValue(const QString& value, std::function<void()> done);
    void RemoveEntry(std::function<void()> done);
    void StartSave();
    void SetState(State state);
    QString& Value() { return m_model.*m_secret.value; }
    const QString& Value() const { return m_model.*m_secret.value; }

    SettingsModel& m_model;
    StoredSecret m_secret;
    QString m_service;
    QString m_entry;
    std::chrono::milliseconds m_timeout;
    State m_state = State::Unknown;
    std::optional<QString> m_kept;
    bool m_loading = false;
    QString m_keyText;
    QString m_valueAtLoadStart;
    QString m_valueAfterLoad;
    int m_pendingSaves = 0;
    QString m_lastNotice;
};
