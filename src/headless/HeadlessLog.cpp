/*
 * Turns each log text into one UTF-8 line and writes it to the stream, flushing at once. Whether a
 * line starts with a journal priority or a local time is fixed when the log is built; RunHeadless
 * decides it from StandardErrorIsJournal().
 */
#include "headless/HeadlessLog.h"

#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

HeadlessLog::HeadlessLog(const Clock& clock, bool toJournal, std::FILE* stream)
    : m_clock(clock), m_toJournal(toJournal), m_stream(stream) {}

// systemd names the journal's stream as "device:inode"; a child whose standard error was sent
// elsewhere inherits the variable, so the stream itself is compared.
bool HeadlessLog::StandardErrorIsJournal() {
#ifdef Q_OS_UNIX
    const QList<QByteArray> parts = qgetenv("JOURNAL_STREAM").split(':');
    struct stat status = {};
    // A variable without exactly one colon, or a standard error that cannot be inspected, means no
    // journal.
    if (parts.size() != 2 || ::fstat(STDERR_FILENO, &status) != 0) {
        return false;
    }
    return parts[0] == QByteArray::number(quint64(status.st_dev)) &&
           parts[1] == QByteArray::number(quint64(status.st_ino));
#else
    return false;
#endif
}

void HeadlessLog::Write(Level level, const QString& text) {
    QString oneLine = text.trimmed();
    // Each run of line breaks, with the white space around it, becomes one separator: "a\r\n  b"
    // gives "a | b".
    static const QRegularExpression kBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    oneLine.replace(kBreaks, QStringLiteral(" | "));
    const QString prefix =
        m_toJournal ? QStringLiteral("<%1>").arg(int(level))
                    : m_clock.LocalNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
    const QByteArray line = (prefix + oneLine + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), m_stream);
    // Flushed for each line, so a line reaches the log as soon as it is written and not when the
    // buffer fills.
    std::fflush(m_stream);
}
