#pragma once

#include <QString>
#include <QStringList>

// Replaces the list's contents with the system's serial ports, by the names that the port's
// Port accepts (device paths on POSIX, "COM1" and the like on Windows), sorted as text
// without regard to case. On Linux the stable names under /dev/serial/by-id, which survive a
// replug in another socket, are listed beside the kernel's names.
void ListComPorts(QStringList& list);

// The links in a folder of stable device names whose devices are present, as full paths.
QStringList ListSerialLinks(const QString& folder);

// The device a port name leads to when the name is a link, otherwise empty.
QString PortLinkTarget(const QString& name);

// Sorts port names as text without regard to case: "COM1", "COM10", "COM3".
void SortPortNames(QStringList& names);
