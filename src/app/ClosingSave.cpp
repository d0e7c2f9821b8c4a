#include "app/ClosingSave.h"

#include "base/Exception.h"
#include "settings/CredentialStore.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

ClosingSave::ClosingSave(SettingsStore& settings, CredentialStore& credentials, QObject* parent)
    : QObject(parent), m_settings(settings), m_credentials(credentials) {
    m_storeWait.setSingleShot(true);
    connect(&m_storeWait, &QTimer::timeout, this, &ClosingSave::SaveFile);
}

void ClosingSave::Start(std::chrono::milliseconds storeWait) {
    if (m_running) {
        return;
    }
    m_running = true;
    m_storeAnswer =
        connect(&m_credentials, &CredentialStore::saveFinished, this, &ClosingSave::SaveFile);
    m_storeWait.start(storeWait);
    m_credentials.Save();
}

void ClosingSave::SaveFile() {
    if (!m_running) {
        return;
    }
    m_running = false;
    m_storeWait.stop();
    disconnect(m_storeAnswer);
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
