#pragma once

#include <QString>

// The debug window as the logic sees it: text goes in at the end, and it can be emptied.
class DebugWindowView {
public:
    virtual ~DebugWindowView() = default;

    // Inserts text at the end ('\n' separates lines) and, when asked, scrolls to the end.
    // The window keeps only its newest 64K characters or so, dropping the oldest lines.
    virtual void AppendText(const QString& text, bool scrollToEnd) = 0;
    virtual void ClearText() = 0;
};
