#pragma once

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "recording/OutputFileTrouble.h"
#include "recording/OutputFileWarningView.h"
#include "recording/OutputFileWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <cstdint>

// The output file as the packet recorder writes it. The lines waiting go to the file together,
// with one open, one write and one close, when Flush is called (the program calls it at the end
// of each read from the port, so a line never waits for another turn of the event loop) and at
// the end of the turn at the latest: the file holds the same lines in the same order as with
// one write per packet, and is never held open between writes. A batch that does not reach the file
// loses the line of every packet in it, and the failure is reported (see OutputFileTrouble); the
// next batch tries again from scratch.
class OutputFile {
public:
    OutputFile(DebugWindowSink& debugWindow, const Clock& clock,
               QLocale locale = QLocale::system());
    // Writes the lines still waiting.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the warning is shown while lines cannot be written; see OutputFileTrouble::SetView.
    void SetWarningView(OutputFileWarningView* view) { m_trouble.SetView(view); }

    // One packet's line: the stamp, the packet text, CR LF. Path and mode are taken per packet,
    // so a change takes effect with the next one; overwrite keeps only the newest line. With
    // createWhenMissing, append mode too makes a file that is not there (a file named by the
    // date, which nobody can make ahead).
    void AddLine(const QString& path, bool overwrite, QByteArrayView stamp, QByteArrayView str,
                 bool createWhenMissing = false);
    // Writes the waiting lines now.
    void Flush();
    // Warns before a packet is lost when a line for path could not be written: missing in
    // append mode, not a regular file, not writable.
    void Check(const QString& path, bool overwrite);
    // The remedy for a missing file in append mode: creates it empty.
    void Create(const QString& path);

    // During a failure, what its warning says; empty otherwise.
    QString Summary() const { return m_trouble.Summary(); }

private:
    void AppendLine(QByteArrayView stamp, QByteArrayView str);
    [[nodiscard]] OutputFileError WriteBatch();

    OutputFileWriter m_writer;
    OutputFileTrouble m_trouble;
    QByteArray m_batch;
    int64_t m_batchPackets = 0;
    QString m_batchPath;
    bool m_batchOverwrite = false;
    bool m_batchCreates = false;
    QTimer m_flushTimer;
};
