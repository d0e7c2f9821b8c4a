/*
 * Gathers serial port names from Qt's port list and, on Linux, adds the by-id links whose devices
 * are present. It then sorts them all as case-insensitive text and replaces the caller's list with
 * the result.
 */
#include "serial/ComPortList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

void ListComPorts(QStringList& list) {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        ports << info.portName();
#else
        ports << info.systemLocation();
#endif
    }
#ifdef Q_OS_LINUX
    ports << ListSerialLinks(QStringLiteral("/dev/serial/by-id"));
#endif
    SortPortNames(ports);
    list = ports;
}

QStringList ListSerialLinks(const QString& folder) {
    QStringList links;
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() && entry.exists()) {
            links << entry.absoluteFilePath();
        }
    }
    return links;
}

QString PortLinkTarget(const QString& name) {
    const QFileInfo info(name);
    return info.isSymLink() ? info.canonicalFilePath() : QString();
}

void SortPortNames(QStringList& names) {
    // stable_sort keeps names that differ only in case in their listed order; text order puts
    // "COM10" before "COM3".
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}
