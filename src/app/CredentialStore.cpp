/*
 * Moves the mail password between the settings model and the system keychain through QKeychain
 * jobs, each bounded by a timer. Load reads the entry, and LoadDone fills MailPassword from it or
 * from the settings file's old key, moving that key into the store when no entry exists, before
 * FinishLoad ends the load. Saves asked for during a load are counted and started by FinishLoad.
 * Run wraps each job so that its result reaches the caller once, from either the job or the timer;
 * a job that answers after the time-out goes to a late handler, through which LateLoad adopts a
 * password the store did hold. SetState records whether the store answers and raises a notice only
 * when the status text changes.
 */
#include "app/CredentialStore.h"

#include "app/PasswordFile.h"

#include <qt6keychain/keychain.h>
#include <QTimer>
#include <memory>
#include <utility>

CredentialStore::CredentialStore(SettingsModel& model, QObject* parent)
    : CredentialStore(model, QStringLiteral("Tallycord"), QStringLiteral("MailPassword"),
                      kDefaultTimeout, parent) {}

CredentialStore::CredentialStore(SettingsModel& model, QString service, QString entry,
                                 std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_service(std::move(service)),
      m_entry(std::move(entry)),
      m_timeout(timeout) {}

QString CredentialStore::StatusText() const {
    // A password file, where there is one, stands in for the store.
    if (m_state != State::Unavailable ||
        !PasswordFile::Locate(m_model.MailPasswordFile,
                              qEnvironmentVariable("CREDENTIALS_DIRECTORY"))
             .isEmpty()) {
        return {};
    }
    if (m_model.MailPassword.isEmpty()) {
        return m_model.MailLogin ? QStringLiteral(
                                       "No credential store answered and no mail password is set: "
                                       "emails that need the login will fail.")
                                 : QString();
    }
    // A password equal to the old key's text came from the settings file, because LoadDone puts
    // that text in when the store does not answer.
    if (m_model.MailPassword == m_passwordKeyText) {
        return QStringLiteral(
            "No credential store answered: the mail password is taken from the settings file "
            "and stays there.");
    }
    return QStringLiteral(
        "No credential store answered: the mail password will not be kept after the program "
        "ends.");
}

void CredentialStore::RepeatNotice() {
    // Recording the text here keeps SetState from raising the same notice a second time.
    m_lastNotice = StatusText();
    if (!m_lastNotice.isEmpty()) {
        Q_EMIT notice(m_lastNotice);
    }
}

void CredentialStore::SetState(State state) {
    // statusChanged is raised on every call, even when the state is unchanged; notice is raised
    // only for a non-empty text that differs from the last one.
    m_state = state;
    Q_EMIT statusChanged();
    const QString status = StatusText();
    if (status.isEmpty() || status == m_lastNotice) {
        return;
    }
    m_lastNotice = status;
    Q_EMIT notice(status);
}

void CredentialStore::Load(const QString& passwordKeyText) {
    m_passwordKeyText = passwordKeyText;
    // A snapshot, so LoadDone can tell whether the user typed a password while the read ran.
    m_passwordAtLoadStart = m_model.MailPassword;
    m_loading = true;
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(m_entry);
    Run(
        job, [this](int error, const QString& stored) { LoadDone(error, stored); },
        [this](int error, const QString& stored) { LateLoad(error, stored); });
}

void CredentialStore::LoadDone(int error, const QString& stored) {
    // A password typed while the store was being asked is newer than anything stored.
    const bool untouched = m_model.MailPassword == m_passwordAtLoadStart;
    if (error == QKeychain::NoError) {
        m_kept = stored;
        if (untouched) {
            m_model.MailPassword = stored;
        }
        SetState(State::Available);
        FinishLoad();
        return;
    }
    // Failure and a missing entry both fall back to the old key's text, which may be empty.
    if (untouched) {
        m_model.MailPassword = m_passwordKeyText;
    }
    if (error != QKeychain::EntryNotFound) {
        SetState(State::Unavailable);
        FinishLoad();
        return;
    }
    m_kept = QString();
    SetState(State::Available);
    // The store answered but has no entry, so the old key is moved into it, and loadFinished waits
    // until the write answers; with an empty old key or a password typed meanwhile, nothing is
    // written.
    if (untouched && !m_passwordKeyText.isEmpty()) {
        StorePassword(m_passwordKeyText, [this] { FinishLoad(); });
        return;
    }
    FinishLoad();
}

// The store answered after the load had given up on it: it is there after all.
void CredentialStore::LateLoad(int error, const QString& stored) {
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        return;
    }
    m_kept = error == QKeychain::NoError ? stored : QString();
    // MailPassword is replaced only when the user has not changed it since the load finished;
    // passwordFilled carries the value it replaced.
    if (error == QKeychain::NoError && m_model.MailPassword == m_passwordAfterLoad &&
        stored != m_model.MailPassword) {
        const QString previous = std::exchange(m_model.MailPassword, stored);
        Q_EMIT passwordFilled(previous);
    }
    SetState(State::Available);
}

void CredentialStore::FinishLoad() {
    m_loading = false;
    m_passwordAfterLoad = m_model.MailPassword;
    Q_EMIT loadFinished();
    // Each Save made during the load starts its own write here, so three calls give three writes
    // and three saveFinished signals.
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
    if (m_model.MailPassword.isEmpty()) {
        if (m_state == State::Unavailable) {
            // Deferred so that saveFinished arrives after Save has returned, as it does on the
            // paths that run a job.
            QTimer::singleShot(0, this, finish);  // nothing to remove from a store not there
            return;
        }
        RemoveEntry(finish);
        return;
    }
    // Tried even when the store failed earlier: it may have come up since.
    StorePassword(m_model.MailPassword, finish);
}

void CredentialStore::StorePassword(const QString& password, std::function<void()> done) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(m_entry);
    job->setTextData(password);
    Run(job, [this, password, done = std::move(done)](int error, const QString&) {
        if (error == QKeychain::NoError) {
            m_kept = password;
            SetState(State::Available);
        } else {
            // reset(), unlike an empty string, marks what the store holds as unknown.
            m_kept.reset();
            SetState(State::Unavailable);
        }
        done();
    });
}

void CredentialStore::RemoveEntry(std::function<void()> done) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(m_entry);
    Run(job, [this, done = std::move(done)](int error, const QString&) {
        if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
            m_kept = QString();
        } else {
            m_kept.reset();
            SetState(State::Unavailable);
        }
        done();
    });
}

void CredentialStore::Run(QKeychain::Job* job, JobDone done, JobDone late) {
    // The job deletes itself once it has finished. One that never finishes is left to run:
    // deleting it while the store still works on it would hand the store a dangling job.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Shared by the job's handler and the timer's handler, which both hold copies of complete;
    // whichever calls first delivers the result, and the other gets false.
    auto completed = std::make_shared<bool>(false);
    auto complete = [completed, timer, done = std::move(done)](int error, const QString& text) {
        if (*completed) {
            return false;
        }
        *completed = true;
        timer->stop();
        // deleteLater, since this may run inside the timer's own timeout slot.
        timer->deleteLater();
        done(error, text);
        return true;
    };
    connect(job, &QKeychain::Job::finished, this,
            [complete, late = std::move(late)](QKeychain::Job* finished) {
                const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(finished);
                const QString text = read ? read->textData() : QString();
                // A false return means the timer already reported kTimedOut, so the real answer
                // goes to late, when there is one.
                if (!complete(finished->error(), text) && late) {
                    late(finished->error(), text);
                }
            });
    connect(timer, &QTimer::timeout, this, [complete] { complete(kTimedOut, QString()); });
    timer->start(m_timeout);
    job->start();
}
