#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A real mosquitto broker for the tests, run from the system's package on free ports of this
// machine with a configuration made here:
//   OpenPort()   anyone may connect;
//   LoginPort()  a login from the password file made with mosquitto_passwd is wanted;
//   TlsPort()    TLS with a "localhost" certificate of a test authority (CaFile()), open.
// Sessions and retained messages are saved when it stops and loaded when it starts again, so a
// persistent subscriber misses nothing while it is down.
class MosquittoBroker {
public:
    explicit MosquittoBroker(QString folder);
    ~MosquittoBroker();

    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Makes the configuration, the password file holding user and password, and the
    // authority. False when a step fails.
    bool Prepare(const QString& user, const QString& password);
    // Starts the broker and waits until every listener takes connections.
    bool Start();
    // Stops it as a service manager would (SIGTERM) and waits for its end.
    void Stop();
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }

    int OpenPort() const { return m_openPort; }
    int LoginPort() const { return m_loginPort; }
    int TlsPort() const { return m_tlsPort; }
    QString CaFile() const;
    // What the broker logged so far, every run.
    QByteArray Log();
    // How many of its lines hold text.
    int LogCount(const QByteArray& text);

private:
    bool Listening(int port) const;

    QString m_folder;
    QProcess m_process;
    QByteArray m_log;
    int m_openPort = 0;
    int m_loginPort = 0;
    int m_tlsPort = 0;
};
