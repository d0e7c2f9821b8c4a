/*
 * Runs gnome-keyring-daemon as a child process with only its secrets component, hands it an unlock
 * password on standard input and polls the session bus until the Secret Service name appears. The
 * destructor stops the process again. Start must succeed before anything on the bus asks for
 * secrets.
 */
#include "KeyringDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QTest>

KeyringDaemon::~KeyringDaemon() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM comes first; kill only follows when the daemon has not ended within five seconds.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString KeyringDaemon::Start() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                     QStringLiteral("--components=secrets")});
    if (!m_process.waitForStarted(30000)) {
        return QStringLiteral("gnome-keyring-daemon did not start: ") + m_process.errorString();
    }
    // --unlock reads the keyring password from standard input up to its end.
    m_process.write("tallycord-test-keyring");
    // Closing the channel ends the input, which is where the daemon stops reading the password;
    // without it the unlock would keep waiting.
    m_process.closeWriteChannel();

    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus) {
        return QStringLiteral("no session bus");
    }
    const QDeadlineTimer deadline(30000);
    while (!bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
        // A daemon that exits early ends the wait at once rather than after the full 30 seconds.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            return QStringLiteral("the Secret Service did not appear on the bus");
        }
        QTest::qWait(100);
    }
    return {};
}
