/*
 * Runs the closing save. Start connects a single-shot answer slot to each credential store, starts
 * the wait timer and asks every store to save. SaveFile then writes the settings once, reached by
 * the last store answering, by the timer, or by a queued call when there are no stores. m_running
 * guards both Start and SaveFile, so whichever path comes later does nothing.
 */
#include "app/ClosingSave.h"

#include "base/Exception.h"
#include "settings/CredentialStore.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

#include <utility>

ClosingSave::ClosingSave(SettingsStore& settings, QList<CredentialStore*> credentials,
                         QObject* parent)
    : QObject(parent), m_settings(settings), m_credentials(std::move(credentials)) {
    m_storeWait.setSingleShot(true);
    connect(&m_storeWait, &QTimer::timeout, this, &ClosingSave::SaveFile);
}

void ClosingSave::Start(std::chrono::milliseconds storeWait) {
    if (m_running) {
        return;
    }
    m_running = true;
    m_storesToAnswer = m_credentials.size();
    for (CredentialStore* store : std::as_const(m_credentials)) {
        // The answers are connected before any Save call, so a store answering from within Save is
        // still counted.
        m_storeAnswers.append(connect(store, &CredentialStore::saveFinished, this,
                                      &ClosingSave::StoreAnswered, Qt::SingleShotConnection));
    }
    m_storeWait.start(storeWait);
    for (CredentialStore* store : std::as_const(m_credentials)) {
        store->Save();
    }
    if (m_credentials.isEmpty()) {
        // Queued so that finished() comes on a later turn even with no store to wait for.
        QMetaObject::invokeMethod(this, &ClosingSave::SaveFile, Qt::QueuedConnection);
    }
}

void ClosingSave::StoreAnswered() {
    if (--m_storesToAnswer == 0) {
        SaveFile();
    }
}

void ClosingSave::SaveFile() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_storeWait.stop();
    // Disconnecting the answers still pending keeps a store that answers after the timeout from
    // counting toward a later Start.
    for (const QMetaObject::Connection& answer : std::as_const(m_storeAnswers)) {
        disconnect(answer);
    }
    m_storeAnswers.clear();
    QString failure;
    QString reason;
    try {
        m_settings.Save();
    } catch (const EIniFileException& error) {
        failure = error.Message();
        reason = error.Reason();
    } catch (const std::exception& error) {
        failure = ExceptionMessage(error);
    }
    Q_EMIT finished(failure, reason);
}
