/*
 * Moves one secret of the settings model between the model and the credential store through
 * SecretStore, with every call bounded by Run's time-out. Load reads the entry, and LoadDone
 * decides the model's value. While the load runs, Save only counts requests, and FinishLoad
 * replays them once the stored entry is known. m_kept records what the store is known to hold and
 * m_state whether it last answered; SetState turns each change into statusChanged and, for a new
 * text, notice. A read answered after its time-out still reaches LateLoad.
 */
#include "settings/CredentialStore.h"

#include "settings/PasswordFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <memory>
#include <utility>

CredentialStore::CredentialStore(SettingsModel& model, const StoredSecret& secret,
                                 const SettingsLocation& location, QObject* parent)
    : CredentialStore(model, secret, QStringLiteral("Tallycord"), EntryFor(secret, location),
                      kDefaultTimeout, parent) {}

QString CredentialStore::EntryFor(const StoredSecret& secret, const SettingsLocation& location) {
    if (location.IsBesideExecutable()) {
        return secret.entryName;
    }
    // The path is made absolute and cleaned first, so "./t.ini" run from /home/u and
    // "/home/u/t.ini" share the entry "MailPassword:/home/u/t.ini", with native separators.
    const QString path = QDir::cleanPath(QFileInfo(location.IniPath()).absoluteFilePath());
    return secret.entryName + u':' + QDir::toNativeSeparators(path);
}

CredentialStore::CredentialStore(SettingsModel& model, const StoredSecret& secret, QString service,
                                 QString entry, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_secret(secret),
      m_service(std::move(service)),
      m_entry(std::move(entry)),
      m_timeout(timeout) {}

// The text is chosen by the value. An empty value warns only when the secret is needed. A value
// equal to the settings key stays in the file. Any other value lives only in memory.
QString CredentialStore::StatusText() const {
    // A file holding the secret, where there is one, stands in for the store.
    if (m_state != State::Unavailable ||
        !PasswordFile::Locate(m_model.*m_secret.file, qEnvironmentVariable("CREDENTIALS_DIRECTORY"),
                              m_secret.credentialName)
             .isEmpty()) {
        return {};
    }
    if (Value().isEmpty()) {
        return m_secret.needed && m_secret.needed(m_model)
                   ? QStringLiteral("No credential store answered and no %1 is set: %2.")
                         .arg(m_secret.description, m_secret.failsWithout)
                   : QString();
    }
    if (Value() == m_keyText) {
        return QStringLiteral(
                   "No credential store answered: the %1 is taken from the settings file and "
                   "stays there.")
            .arg(m_secret.description);
    }
    return QStringLiteral(
               "No credential store answered: the %1 will not be kept after the program ends.")
        .arg(m_secret.description);
}

void CredentialStore::RepeatNotice() {
    m_lastNotice = StatusText();
    if (!m_lastNotice.isEmpty()) {
        Q_EMIT notice(m_lastNotice);
    }
}

// statusChanged fires on every call, but notice fires only for a non-empty text unlike the last
// one raised, so a store that fails on each save tells the user once.
void CredentialStore::SetState(State state) {
    m_state = state;
    Q_EMIT statusChanged();
    const QString status = StatusText();
    if (status.isEmpty() || status == m_lastNotice) {
        return;
    }
    m_lastNotice = status;
    Q_EMIT notice(status);
}

// m_valueAtLoadStart lets LoadDone tell whether the user typed a value while the read ran.
void CredentialStore::Load(const QString& keyText) {
    m_keyText = keyText;
    m_valueAtLoadStart = Value();
    m_loading = true;
    Run([this](SecretStore::Callback done) { SecretStore::Read(this, m_service, m_entry, done); },
        [this](SecretStore::Result result, const QString& stored) { LoadDone(result, stored); },
        [this](SecretStore::Result result, const QString& stored) { LateLoad(result, stored); });
}

void CredentialStore::LoadDone(SecretStore::Result result, const QString& stored) {
    // A value typed while the store was being asked is newer than anything stored.
    const bool untouched = Value() == m_valueAtLoadStart;
    if (result == SecretStore::Result::Done) {
        m_kept = stored;
        if (untouched) {
            Value() = stored;
        }
        SetState(State::Available);
        FinishLoad();
        return;
    }
    if (untouched) {
        Value() = m_keyText;
    }
    // A failed or timed-out read leaves m_kept unset: what the store holds is unknown, so Keeps
    // answers false and the file keeps the secret.
    if (result != SecretStore::Result::NotFound) {
        SetState(State::Unavailable);
        FinishLoad();
        return;
    }
    // An empty m_kept means the store is known to hold no entry, so Keeps("") is true.
    m_kept = QString();
    SetState(State::Available);
    // The settings key's value is written into the store now, and loadFinished waits for that
    // write so that Keeps already reflects its outcome.
    if (untouched && !m_keyText.isEmpty()) {
        StoreValue(m_keyText, [this] { FinishLoad(); });
        return;
    }
    FinishLoad();
}

// The store answered after the load had given up on it: it is there after all.
void CredentialStore::LateLoad(SecretStore::Result result, const QString& stored) {
    if (result == SecretStore::Result::Failed) {
        return;
    }
    m_kept = result == SecretStore::Result::Done ? stored : QString();
    // Only a value unchanged since the load finished is replaced, so a late answer never
    // overwrites what the user typed; an equal value raises no signal.
    if (result == SecretStore::Result::Done && Value() == m_valueAfterLoad && stored != Value()) {
        const QString previous = std::exchange(Value(), stored);
        Q_EMIT secretFilled(previous);
    }
    SetState(State::Available);
}

void CredentialStore::FinishLoad() {
    m_loading = false;
    m_valueAfterLoad = Value();
    Q_EMIT loadFinished();
    // Each Save() made during the load starts a save of its own here, each ending in its own
    // saveFinished.
    for (; m_pendingSaves > 0; --m_pendingSaves) {
        StartSave();
    }
}

void CredentialStore::Save() {
    if (m_loading) {
        // Saving before the stored entry is known could remove it.
        ++m_pendingSaves;
        return;
    }
    StartSave();
}

void CredentialStore::StartSave() {
    const auto finish = [this] { Q_EMIT saveFinished(); };
    if (Value().isEmpty()) {
        if (m_state == State::Unavailable) {
            QTimer::singleShot(0, this, finish);  // nothing to remove from a store not there
            return;
        }
        RemoveEntry(finish);
        return;
    }
    // Tried even when the store failed earlier: it may have come up since.
    StoreValue(Value(), finish);
}

void CredentialStore::StoreValue(const QString& value, std::function<void()> done) {
    Run(
        [this, value](SecretStore::Callback finished) {
            SecretStore::Write(this, m_service, m_entry, value, finished);
        },
        [this, value, done = std::move(done)](SecretStore::Result result, const QString&) {
            if (result == SecretStore::Result::Done) {
                m_kept = value;
                SetState(State::Available);
            } else {
                // After a failed or timed-out write the store may hold the old entry, the new one
                // or none, so nothing is claimed.
                m_kept.reset();
                SetState(State::Unavailable);
            }
            done();
        });
}

void CredentialStore::RemoveEntry(std::function<void()> done) {
    Run(
        [this](SecretStore::Callback finished) {
            SecretStore::Remove(this, m_service, m_entry, finished);
        },
        [this, done = std::move(done)](SecretStore::Result result, const QString&) {
            // NotFound counts as removed, since either way no entry is left.
            if (result != SecretStore::Result::Failed) {
                m_kept = QString();
            } else {
                m_kept.reset();
                SetState(State::Unavailable);
            }
            done();
        });
}

void CredentialStore::Run(const Operation& operation, SecretStore::Callback done,
                          SecretStore::Callback late) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // completed is shared by the timer's handler and the operation's callback; whichever calls
    // complete first reaches done, and the other gets false.
    auto completed = std::make_shared<bool>(false);
    auto complete = [completed, timer, done = std::move(done)](SecretStore::Result result,
                                                               const QString& text) {
        if (*completed) {
            return false;
        }
        *completed = true;
        timer->stop();
        timer->deleteLater();
        done(result, text);
        return true;
    };
    connect(timer, &QTimer::timeout, this,
            [complete] { complete(SecretStore::Result::Failed, QString()); });
    // The timer is started before the operation, so an answer given during operation() stops a
    // timer that is already running.
    timer->start(m_timeout);
    operation([complete, late = std::move(late)](SecretStore::Result result, const QString& text) {
        // A Failed from the timer after an answer is dropped; an answer after the time-out goes to
        // late, when one was given.
        if (!complete(result, text) && late) {
            late(result, text);
        }
    });
}
