#include "settings/CredentialStore.h"

#include "settings/PasswordFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <memory>
#include <utility>

CredentialStore::CredentialStore(SettingsModel& model, const SettingsLocation& location,
                                 QObject* parent)
    : CredentialStore(model, QStringLiteral("Tallycord"), EntryFor(location), kDefaultTimeout,
                      parent) {}

QString CredentialStore::EntryFor(const SettingsLocation& location) {
    const QString entry = QStringLiteral("MailPassword");
    if (location.IsBesideExecutable()) {
        return entry;
    }
    const QString path = QDir::cleanPath(QFileInfo(location.IniPath()).absoluteFilePath());
    return entry + u':' + QDir::toNativeSeparators(path);
}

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
    m_lastNotice = StatusText();
    if (!m_lastNotice.isEmpty()) {
        Q_EMIT notice(m_lastNotice);
    }
}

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

void CredentialStore::Load(const QString& passwordKeyText) {
    m_passwordKeyText = passwordKeyText;
    m_passwordAtLoadStart = m_model.MailPassword;
    m_loading = true;
    Run([this](SecretStore::Callback done) { SecretStore::Read(this, m_service, m_entry, done); },
        [this](SecretStore::Result result, const QString& stored) { LoadDone(result, stored); },
        [this](SecretStore::Result result, const QString& stored) { LateLoad(result, stored); });
}

void CredentialStore::LoadDone(SecretStore::Result result, const QString& stored) {
    // A password typed while the store was being asked is newer than anything stored.
    const bool untouched = m_model.MailPassword == m_passwordAtLoadStart;
    if (result == SecretStore::Result::Done) {
        m_kept = stored;
        if (untouched) {
            m_model.MailPassword = stored;
        }
        SetState(State::Available);
        FinishLoad();
        return;
    }
    if (untouched) {
        m_model.MailPassword = m_passwordKeyText;
    }
    if (result != SecretStore::Result::NotFound) {
        SetState(State::Unavailable);
        FinishLoad();
        return;
    }
    m_kept = QString();
    SetState(State::Available);
    if (untouched && !m_passwordKeyText.isEmpty()) {
        StorePassword(m_passwordKeyText, [this] { FinishLoad(); });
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
    if (result == SecretStore::Result::Done && m_model.MailPassword == m_passwordAfterLoad &&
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
    Run(
        [this, password](SecretStore::Callback finished) {
            SecretStore::Write(this, m_service, m_entry, password, finished);
        },
        [this, password, done = std::move(done)](SecretStore::Result result, const QString&) {
            if (result == SecretStore::Result::Done) {
                m_kept = password;
                SetState(State::Available);
            } else {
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
    timer->start(m_timeout);
    operation([complete, late = std::move(late)](SecretStore::Result result, const QString& text) {
        if (!complete(result, text) && late) {
            late(result, text);
        }
    });
}
