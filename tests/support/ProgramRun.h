#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Helpers for the tests that run the built program and play its device.

// Waits until the program's standard error, gathered into log, holds text; when it never does,
// says so with the whole log.
inline bool WaitForProgramLog(QProcess& program, QByteArray& log, const QByteArray& text,
                              int timeoutMs) {
    const bool seen = QTest::qWaitFor(
        [&] {
            log += program.readAllStandardError();
            return log.contains(text);
        },
        timeoutMs);
    if (!seen) {
        qWarning("not in the log: %s\n--- log:\n%s", text.constData(), log.constData());
    }
    return seen;
}

// Runs device-sim on the device end of a serial pair to its end.
inline bool RunDeviceSimulator(const QString& executable, const QString& deviceEnd,
                               const QStringList& arguments, int timeoutMs) {
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedChannels);
    sim.start(executable, QStringList{deviceEnd, "--quiet"} + arguments);
    return sim.waitForFinished(timeoutMs) && sim.exitCode() == 0;
}
