/*
 * Runs socat as a child process that joins two pseudo terminals behind links at fixed paths, and
 * feeds the device end through a raw file descriptor. Start launches socat and polls for both
 * links. Write opens the device end lazily and keeps it open. Stop closes that descriptor before
 * ending socat and returns early when socat is not running, so the destructor may call it again.
 */
#include "SocatPair.h"

#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

SocatPair::SocatPair(const QString& folder, const QString& name)
    : m_devicePath(folder + QStringLiteral("/") + name + QStringLiteral("-port")),
      m_simulatorPath(folder + QStringLiteral("/") + name + QStringLiteral("-device")) {}

SocatPair::~SocatPair() {
    Stop();
}

bool SocatPair::Start() {
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start(QStringLiteral("socat"),
                  {QStringLiteral("pty,raw,echo=0,link=") + m_simulatorPath,
                   QStringLiteral("pty,raw,echo=0,link=") + m_devicePath});
    if (!m_socat.waitForStarted(10000)) {
        return false;
    }
    // A started process only means socat exists; it creates the links a moment later, so both are
    // polled for up to 10 seconds.
    return QTest::qWaitFor(
        [&] { return QFileInfo::exists(m_devicePath) && QFileInfo::exists(m_simulatorPath); },
        10000);
}

void SocatPair::Stop() {
    CloseWriter();
    if (m_socat.state() == QProcess::NotRunning) {
        return;
    }
    m_socat.terminate();
    // socat gets 10 seconds to end on terminate before it is killed.
    if (!m_socat.waitForFinished(10000)) {
        m_socat.kill();
        m_socat.waitForFinished(10000);
    }
}

bool SocatPair::Write(const QByteArray& bytes) {
    if (m_writer < 0) {
        m_writer = ::open(QFile::encodeName(m_simulatorPath).constData(), O_WRONLY | O_NOCTTY);
        if (m_writer < 0) {
            return false;
        }
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_writer, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A write cut short by a signal is retried; a zero or failing write gives up and leaves
        // the descriptor open for the next call.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

void SocatPair::CloseWriter() {
    if (m_writer >= 0) {
        ::close(m_writer);
        m_writer = -1;
    }
}
