/*
 * Takes the Secret Service name on a separate session-bus connection and answers no call: every
 * message to any path is counted and claimed with a delayed reply that is never sent. Register
 * must succeed before callers reach it; the destructor releases the path, the name and the
 * connection.
 */
#include "SilentSecretService.h"

#include <QDBusMessage>

namespace {
const QString kName = QStringLiteral("org.freedesktop.secrets");
}

// A named connection of its own keeps the name apart from the default session connection.
SilentSecretService::SilentSecretService()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("silent-secret-service"))) {}

SilentSecretService::~SilentSecretService() {
    m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    m_connection.unregisterService(kName);
    QDBusConnection::disconnectFromBus(m_connection.name());
}

bool SilentSecretService::Register() {
    return m_connection.isConnected() &&
           m_connection.registerVirtualObject(QStringLiteral("/"), this,
                                              QDBusConnection::SubPath) &&
           m_connection.registerService(kName);
}

bool SilentSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    ++m_callsSeen;
    // Claimed but never answered, so the caller waits for its own time-out.
    message.setDelayedReply(true);
    return true;
}

QString SilentSecretService::introspect(const QString&) const {
    return {};
}
