#include "serial/ComPortList.h"

#include "serial/SystemComPorts.h"

#include <algorithm>

void ListComPorts(QStringList& list) {
    std::optional<QStringList> ports = SystemComPorts();
    if (!ports) {
        return;  // the system's list cannot be read: the list stays as it is
    }
    SortPortNames(*ports);
    list = *ports;
}

void SortPortNames(QStringList& names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CompareComPortNames(a, b) < 0;
    });
}
