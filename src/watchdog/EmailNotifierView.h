#pragma once

#include <QString>

// The main window as the email notifier sees it.
class EmailNotifierView {
public:
    virtual ~EmailNotifierView() = default;

    // The caption of the status label Label4.
    virtual void SetLabel4Caption(const QString& caption) = 0;
    // Appends one entry at the end of the debug window memo, whether or not the debug window is
    // switched on. CR LF inside the entry separates its lines.
    virtual void AppendMemoEntry(const QString& entry) = 0;
};
