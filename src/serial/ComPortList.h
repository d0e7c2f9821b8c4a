#pragma once

#include <QStringList>

// Replaces the list's contents with the system's serial ports, by the names that the port's
// Port accepts (device paths on POSIX, "COM1" and the like on Windows), sorted as text
// without regard to case.
void ListComPorts(QStringList& list);

// Sorts port names as text without regard to case: "COM1", "COM10", "COM3".
void SortPortNames(QStringList& names);
