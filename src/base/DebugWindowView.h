#pragma once

#include "base/LogPriority.h"

#include <QString>

// Where DebugWindowSink's text ends up: the main window's memo, or, without a window, a log.
class DebugWindowView {
public:
    virtual ~DebugWindowView() = default;

    // Inserts text at the end ('\n' separates lines) and, when asked, scrolls to the end.
    // The window keeps only its newest 64K characters or so, dropping the oldest lines.
    virtual void AppendText(const QString& text, bool scrollToEnd) = 0;
    virtual void ClearText() = 0;

    // A notice as it is added (see DebugWindowSink::AddNotice), without the window's time stamp:
    // a window shows it with the rest of its text and needs nothing more, a log without a
    // window writes it as one line.
    virtual void LogNotice(const QString& /*text*/, LogPriority /*priority*/) {}
};
