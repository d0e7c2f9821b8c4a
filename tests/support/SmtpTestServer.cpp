/*
 * Runs a Python SMTP test server as a child process and reads its listening port from its first
 * output line. Received later reads the messages it wrote to the output file, one JSON object per
 * line. Start stops any earlier server first, and Stop ends it by closing its input.
 */
#include "SmtpTestServer.h"

#include <QFile>
#include <QJsonDocument>

const QString SmtpTestServer::kPython = QStringLiteral("/usr/bin/python3");

int SmtpTestServer::Start(const QStringList& arguments) {
    Stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(kPython, QStringList{QStringLiteral(TALLYCORD_SOURCE_DIR) +
                                              QStringLiteral("/tests/support/smtp_test_server.py"),
                                          QStringLiteral("--out"), m_output} +
                                  arguments);
    if (!m_process->waitForStarted(30000)) {
        return 0;
    }
    // The server prints its port once it listens.
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(30000)) {
            return 0;
        }
    }
    // Returns 0 when the line is not a number, the same result as the failures above.
    return m_process->readLine().trimmed().toInt();
}

void SmtpTestServer::Stop() {
    if (!m_process) {
        return;
    }
    m_process->closeWriteChannel();  // the server ends when its input ends
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
}

QList<QJsonObject> SmtpTestServer::Received() const {
    QList<QJsonObject> messages;
    QFile file(m_output);
    if (!file.open(QIODevice::ReadOnly)) {
        return messages;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A last line with no newline may still be being written, so it is skipped.
        if (line.endsWith('\n')) {
            messages << QJsonDocument::fromJson(line).object();
        }
    }
    return messages;
}
