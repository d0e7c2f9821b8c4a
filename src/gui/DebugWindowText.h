#pragma once

#include <QString>

class QPlainTextEdit;

// Appends text at the end of the debug window and keeps the window at most `capacity`
// characters long by dropping its oldest lines, so a week-long run never fills it up.
void AppendToDebugWindow(QPlainTextEdit& memo, const QString& text, bool scrollToEnd, int capacity);
