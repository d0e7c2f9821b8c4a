#pragma once

#include <QString>

// The system's own words for a Windows error code (GetLastError), without the line end; "system
// error <code>" for a code the system has no text for.
QString WindowsSystemMessage(unsigned long code);
