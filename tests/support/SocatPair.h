#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A virtual serial cable: socat joins two pseudo terminals, reachable under two fixed names in
// a folder. The port under test opens DevicePath(); the test plays the device by writing to
// the other end. Stop() pulls the cable (the port sees a hang-up); Start() again brings a new
// pair back under the same names.
class SocatPair {
public:
    SocatPair(const QString& folder, const QString& name);
    ~SocatPair();

    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    // Starts socat and waits until both names exist. False when that fails.
    bool Start();
    void Stop();
    bool IsRunning() const { return m_socat.state() != QProcess::NotRunning; }

    QString DevicePath() const { return m_devicePath; }
    QString DeviceEndPath() const { return m_simulatorPath; }

    // Writes every byte to the device end (opened on first use and kept open).
    bool Write(const QByteArray& bytes);

private:
    void CloseWriter();

    QString m_devicePath;
    QString m_simulatorPath;
    QProcess m_socat;
    int m_writer = -1;
};
