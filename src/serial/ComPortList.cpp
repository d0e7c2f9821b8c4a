#include "serial/ComPortList.h"

#include "serial/SystemComPorts.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

void ListComPorts(QStringList& list) {
    std::optional<QStringList> ports = SystemComPorts();
    if (!ports) {
        return;  // the system's list cannot be read: the list stays as it is
    }
#ifdef Q_OS_LINUX
    *ports << ListSerialLinks(QStringLiteral("/dev/serial/by-id"));
#endif
    SortPortNames(*ports);
    list = *ports;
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
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CompareComPortNames(a, b) < 0;
    });
}
