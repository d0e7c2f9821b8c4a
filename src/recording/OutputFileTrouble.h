#pragma once

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "recording/OutputFileError.h"
#include "recording/OutputFileWarning.h"
#include "recording/OutputFileWarningView.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

// Says when packets stop reaching the output file and when they reach it again. An episode
// begins with the first failure and ends with the next line written to the path that failed
// last: its beginning (and any change of path or reason) is one line in the debug window, its
// end one line with the number of packets not saved, and all along the warning shows the
// figures.
class OutputFileTrouble {
public:
    OutputFileTrouble(DebugWindowSink& debugWindow, const Clock& clock,
                      QLocale locale = QLocale::system());

    // Where the warning is shown; none is fine (the debug window still gets the lines). A
    // warning already due is shown at once.
    void SetView(OutputFileWarningView* view);

    // A batch of `packets` packets did not reach the file at path; 0 packets when a check found
    // that the next one would not.
    void Failed(const QString& path, const OutputFileError& error, int64_t packets);
    // A batch reached the file at path. Only the path that failed ends the episode: lines that
    // reach another file say nothing about it.
    void Written(const QString& path);
    // The remedy made the missing file; the warning stays until a line is written.
    void Created();

    bool InEpisode() const { return m_warning.has_value(); }
    // What the warning says during an episode, for the alert email; empty otherwise.
    QString Summary() const;

private:
    void AddLine(const QString& text);
    void Show();

    OutputFileWarningView* m_view = nullptr;
    DebugWindowSink& m_debugWindow;
    const Clock& m_clock;
    QLocale m_locale;
    std::optional<OutputFileWarning> m_warning;
};
