#pragma once

#include <QString>

// Where DebugWindowSink's text ends up: the main window's memo, or, without a window, a log.
class DebugWindowView {
public:
    virtual ~DebugWindowView() = default;

    // Inserts text at the end ('\n' separates lines) and, when asked, scrolls to the end.
    // The window keeps only its newest 64K characters or so, dropping the oldest lines.
    virtual void AppendText(const QString& text, bool scrollToEnd) = 0;
    virtual void ClearText() = 0;
};
