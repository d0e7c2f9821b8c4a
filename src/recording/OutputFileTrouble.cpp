/*
 * Keeps at most one warning about the output file and mirrors it to the view through Show after
 * every change. The debug window gets a line with the clock time when a failure is new and when
 * the file is written again. Failed adds up notSaved across repeated failures. Written clears the
 * warning only for the path that failed.
 */
#include "recording/OutputFileTrouble.h"

#include "base/FormatDateTime.h"

namespace {

QString ReasonText(const OutputFileError& error) {
    if (error.kind == OutputFileError::Kind::Missing) {
        return error.reason + QStringLiteral(" (append mode does not create the file)");
    }
    return error.reason;
}

}  // namespace

OutputFileTrouble::OutputFileTrouble(DebugWindowSink& debugWindow, const Clock& clock,
                                     QLocale locale)
    : m_debugWindow(debugWindow), m_clock(clock), m_locale(std::move(locale)) {}

void OutputFileTrouble::SetView(OutputFileWarningView* view) {
    m_view = view;
    Show();
}

void OutputFileTrouble::Failed(const QString& path, const OutputFileError& error, int64_t packets) {
    const QString reason = ReasonText(error);
    // A repeat of the same path and reason only adds its packets: batches of 2, 1 and 4 packets
    // failing alike give one debug line and notSaved 7.
    const bool news = !m_warning || m_warning->path != path || m_warning->reason != reason;
    if (!m_warning) {
        m_warning.emplace();
    }
    m_warning->path = path;
    m_warning->reason = reason;
    // notSaved is not reset when the path or reason changes.
    m_warning->notSaved += packets;
    // The create remedy is offered only for a missing file in append mode.
    m_warning->remedy = error.kind == OutputFileError::Kind::Missing
                            ? OutputFileWarning::Remedy::CreateFile
                            : OutputFileWarning::Remedy::None;
    if (news) {
        AddLine(QStringLiteral("Cannot write to the output file %1: %2. Packets are not saved "
                               "until it can be written.")
                    .arg(path, reason));
    }
    Show();
}

void OutputFileTrouble::Written(const QString& path) {
    // A successful write to another path leaves the warning as it is.
    if (!m_warning || m_warning->path != path) {
        return;
    }
    AddLine(QStringLiteral("The output file %1 is written again. Packets not saved: %2.")
                .arg(path)
                .arg(m_warning->notSaved));
    m_warning.reset();
    Show();
}

void OutputFileTrouble::Created() {
    if (!m_warning) {
        return;
    }
    // The warning, and its count, stays until a write to the path succeeds and Written clears it.
    m_warning->reason = QStringLiteral("created, the next packet goes into it");
    m_warning->remedy = OutputFileWarning::Remedy::None;
    Show();
}

QString OutputFileTrouble::Summary() const {
    return m_warning ? m_warning->Text() : QString();
}

void OutputFileTrouble::Show() {
    // Without a view the warning is still kept; SetView shows it when a view is attached.
    if (!m_view) {
        return;
    }
    if (m_warning) {
        m_view->ShowOutputFileWarning(*m_warning);
    } else {
        m_view->HideOutputFileWarning();
    }
}

void OutputFileTrouble::AddLine(const QString& text) {
    // For example: "14:03:07- Cannot write to the output file ...".
    m_debugWindow.AddLine(FormatDateTime(QStringLiteral("HH:mm:ss"), m_clock.LocalNow(), m_locale) +
                          QStringLiteral("- ") + text);
}
