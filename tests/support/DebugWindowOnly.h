#pragma once

#include "SilentFrontEnd.h"
#include "base/DebugWindowView.h"
#include "settings/MainWindowOptionValues.h"

#include <QString>
#include <QStringList>

// The main window reduced to its debug window, which is where the core tells the user, and
// the log that a front end without a window keeps of its notices.
class DebugWindowOnly final : public MainWindowOptionValues,
                              public SilentFrontEnd,
                              public DebugWindowView {
public:
    void AppendText(const QString& text, bool) override { memo += text; }
    void ClearText() override { memo.clear(); }
    void LogNotice(const QString& text, LogPriority priority) override {
        log << QStringLiteral("<%1>%2").arg(int(priority)).arg(text);
    }

    QString memo;
    QStringList log;
};
