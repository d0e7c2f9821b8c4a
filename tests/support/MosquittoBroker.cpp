/*
 * Runs a mosquitto broker for the tests. Prepare picks three free local ports and writes a
 * password file, a test certificate authority and a configuration into the folder. Start launches
 * mosquitto with that configuration and polls each port until it accepts connections, and Stop
 * terminates it. Prepare must come before Start, and the folder must outlive the broker. The
 * output of all runs builds up in m_log, which Log and LogCount read.
 */
#include "MosquittoBroker.h"

#include "TestAuthority.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kWait = 20000;

// A port nobody listens on now; the broker takes it a moment later.
int FreePort() {
    QTcpServer probe;
    // A result of 0 means listening failed; the probe server closes when it goes out of scope,
    // which frees the port for the broker.
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Started as root, the broker changes to its own user unless told to stay, and could then not
// read the files made here.
QByteArray CurrentUser() {
    const passwd* entry = ::getpwuid(::getuid());
    // A user id with no passwd entry falls back to "root".
    return entry != nullptr ? QByteArray(entry->pw_name) : QByteArray("root");
}

}  // namespace

MosquittoBroker::MosquittoBroker(QString folder) : m_folder(std::move(folder)) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoBroker::~MosquittoBroker() {
    Stop();
}

QString MosquittoBroker::CaFile() const {
    return m_folder + QStringLiteral("/broker-ca.crt");
}

bool MosquittoBroker::Prepare(const QString& user, const QString& password) {
    m_openPort = FreePort();
    m_loginPort = FreePort();
    m_tlsPort = FreePort();
    const QString passwordFile = m_folder + QStringLiteral("/broker.passwd");
    // Creates or truncates an empty file for mosquitto_passwd to add the user to, and limits it to
    // its owner before the password goes in.
    QFile(passwordFile).open(QIODevice::WriteOnly);
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
    if (!RunToEnd(QStringLiteral("mosquitto_passwd"), {"-b", passwordFile, user, password},
                  m_folder) ||
        !MakeTestAuthority(m_folder, QStringLiteral("broker"))) {
        return false;
    }
    const QByteArray folder = m_folder.toUtf8();
    // per_listener_settings lets each listener carry its own allow_anonymous and password_file;
    // the TLS listener binds to "localhost" to match the name in its certificate, and
    // persistence_location ends in '/' because it names a folder.
    const QByteArray config =
        "user " + CurrentUser() +
        "\nper_listener_settings true\npersistence true\npersistence_location " + folder +
        "/\nmax_queued_messages 0\nlog_dest stderr\nlog_type all\n"
        "listener " +
        QByteArray::number(m_openPort) +
        " 127.0.0.1\nallow_anonymous true\n"
        "listener " +
        QByteArray::number(m_loginPort) + " 127.0.0.1\nallow_anonymous false\npassword_file " +
        passwordFile.toUtf8() + "\nlistener " + QByteArray::number(m_tlsPort) +
        " localhost\nallow_anonymous true\ncafile " + folder + "/broker-ca.crt\ncertfile " +
        folder + "/broker-server.crt\nkeyfile " + folder +
        "/broker-server.key\ntls_version tlsv1.2\n";
    QFile file(m_folder + QStringLiteral("/broker.conf"));
    return file.open(QIODevice::WriteOnly) && file.write(config) == config.size();
}

bool MosquittoBroker::Start() {
    m_process.start(QStringLiteral("mosquitto"), {"-c", m_folder + QStringLiteral("/broker.conf")});
    if (!m_process.waitForStarted(kWait)) {
        return false;
    }
    const bool up = QTest::qWaitFor(
        [this] {
            // Stops waiting early when the broker exits, so a broker that dies is reported without
            // waiting the full time.
            return !IsRunning() ||
                   (Listening(m_openPort) && Listening(m_loginPort) && Listening(m_tlsPort));
        },
        kWait);
    if (!up || !IsRunning()) {
        qWarning("the broker did not come up:\n%s", Log().constData());
        return false;
    }
    return true;
}

void MosquittoBroker::Stop() {
    if (!IsRunning()) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(kWait)) {
        m_process.kill();
        m_process.waitForFinished(kWait);
    }
    // Reads whatever the process wrote last, so this run's output is already in m_log when the
    // process is started again.
    Log();
}

QByteArray MosquittoBroker::Log() {
    m_log += m_process.readAll();
    return m_log;
}

int MosquittoBroker::LogCount(const QByteArray& text) {
    int count = 0;
    for (const QByteArray& line : Log().split('\n')) {
        // Counts lines, not occurrences: a line that holds text twice adds one.
        count += line.contains(text) ? 1 : 0;
    }
    return count;
}

bool MosquittoBroker::Listening(int port) const {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    // The one-second limit per port keeps each poll in Start short.
    return probe.waitForConnected(1000);
}
