#include "app/CredentialStore.h"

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

QString CredentialStore::NotKeptNotice() {
    return QStringLiteral(
        "The system's credential store is not available: the mail password will not be kept "
        "after the program ends.");
}

void CredentialStore::Load(const QString& passwordKeyText) {
    m_passwordKeyText = passwordKeyText;
    m_passwordAtLoadStart = m_model.MailPassword;
    m_loading = true;
    Run([this](SecretStore::Callback done) { SecretStore::Read(this, m_service, m_entry, done); },
        [this](SecretStore::Result result, const QString& stored) { LoadDone(result, stored); });
}

void CredentialStore::LoadDone(SecretStore::Result result, const QString& stored) {
    // A password typed while the store was being asked is newer than anything stored.
    const bool untouched = m_model.MailPassword == m_passwordAtLoadStart;
    const QString keyText = std::exchange(m_passwordKeyText, QString());
    if (result == SecretStore::Result::Done) {
        m_state = State::Available;
        if (untouched) {
            m_model.MailPassword = stored;
        }
        FinishLoad();
        return;
    }
    m_state = result == SecretStore::Result::NotFound ? State::Available : State::Unavailable;
    if (untouched) {
        m_model.MailPassword = keyText;
    }
    if (m_state == State::Available && untouched && !keyText.isEmpty()) {
        StorePassword(keyText, [this] { FinishLoad(); });
        return;
    }
    FinishLoad();
}

void CredentialStore::FinishLoad() {
    m_loading = false;
    CheckPasswordKept();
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
        [this, done = std::move(done)](SecretStore::Result result, const QString&) {
            if (result == SecretStore::Result::Done) {
                m_state = State::Available;
            } else {
                MarkUnavailable();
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
            if (result == SecretStore::Result::Failed) {
                MarkUnavailable();
            }
            done();
        });
}

void CredentialStore::MarkUnavailable() {
    m_state = State::Unavailable;
    CheckPasswordKept();
}

void CredentialStore::CheckPasswordKept() {
    if (m_noticeGiven || m_state != State::Unavailable || m_model.MailPassword.isEmpty()) {
        return;
    }
    m_noticeGiven = true;
    Q_EMIT notice(NotKeptNotice());
}

void CredentialStore::Run(const Operation& operation, SecretStore::Callback done) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    auto completed = std::make_shared<bool>(false);
    auto complete = [completed, timer, done = std::move(done)](SecretStore::Result result,
                                                               const QString& text) {
        if (*completed) {
            return;
        }
        *completed = true;
        timer->stop();
        timer->deleteLater();
        done(result, text);
    };
    connect(timer, &QTimer::timeout, this,
            [complete] { complete(SecretStore::Result::Failed, QString()); });
    timer->start(m_timeout);
    operation(complete);
}
