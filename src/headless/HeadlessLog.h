#pragma once

#include "base/Clock.h"
#include "base/LogPriority.h"

#include <QString>
#include <cstdio>

// The service's log: one line per event on standard error. Under systemd (JOURNAL_STREAM set)
// each line starts with its priority as "<N>" and carries no time, which the journal adds;
// elsewhere each line starts with the local date and time.
class HeadlessLog {
public:
    using Level = LogPriority;

    HeadlessLog(const Clock& clock, bool toJournal, std::FILE* stream = stderr);

    // Whether standard error leads to the journal.
    static bool StandardErrorIsJournal();

    // Line breaks inside text become " | ", so an event stays on one line.
    void Write(Level level, const QString& text);

    void Error(const QString& text) { Write(Level::Error, text); }
    void Warning(const QString& text) { Write(Level::Warning, text); }
    void Notice(const QString& text) { Write(Level::Notice, text); }
    void Info(const QString& text) { Write(Level::Info, text); }

private:
    const Clock& m_clock;
    bool m_toJournal;
    std::FILE* m_stream;
};
