#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// A real SMTP server on 127.0.0.1 for the tests: smtp_test_server.py over aiosmtpd, run by the
// system's python. Every message it accepts is written to a file, one JSON object per line.
class SmtpTestServer {
public:
    explicit SmtpTestServer(QString outputPath) : m_output(std::move(outputPath)) {}
    ~SmtpTestServer() { Stop(); }

    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // Starts the server with extra arguments (login, TLS); returns its port, 0 on failure.
    int Start(const QStringList& arguments = {});
    void Stop();

    // The messages received so far; a line still being written is left for the next call.
    QList<QJsonObject> Received() const;
    const QString& OutputPath() const { return m_output; }

    static const QString kPython;

private:
    QString m_output;
    std::unique_ptr<QProcess> m_process;
};
