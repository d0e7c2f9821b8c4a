#pragma once

// How much a line matters to whoever reads it in a log: the syslog priorities that the
// journal files it under.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };
