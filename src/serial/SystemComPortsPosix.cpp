/*
 * Lists ports by Qt's device paths, never returning nothing, and compares names with Qt's
 * case-insensitive text comparison.
 */
#include "serial/SystemComPorts.h"

#include <QSerialPortInfo>

std::optional<QStringList> SystemComPorts() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports << info.systemLocation();
    }
    return ports;
}

int CompareComPortNames(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
}
