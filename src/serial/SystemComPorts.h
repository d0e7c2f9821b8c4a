#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The serial ports that the system lists, by the names that TComPort's Port accepts, in the
// system's order; nothing when the system's list cannot be read. One file per system.
std::optional<QStringList> SystemComPorts();

// The system's comparison of two port names as text, without regard to case: below, at or
// above 0 as a sorts before, with or after b.
int CompareComPortNames(const QString& a, const QString& b);
