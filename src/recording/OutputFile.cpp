/*
 * Collects packet lines in m_batch and writes them through m_writer in one go, then tells
 * m_trouble whether the write worked. A batch always has one path, mode and create flag: AddLine
 * flushes before a packet that changes any of them. A zero-interval single-shot timer writes
 * whatever is still waiting at the end of the turn. WriteBatch empties the batch whether the write
 * failed or not.
 */
#include "recording/OutputFile.h"

#include <cstring>
#include <tuple>

OutputFile::OutputFile(DebugWindowSink& debugWindow, const Clock& clock, QLocale locale)
    : m_trouble(debugWindow, clock, std::move(locale)) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    // The timer is the connection's context, so the lambda can only run while the timer, and so
    // this object, exists.
    QObject::connect(&m_flushTimer, &QTimer::timeout, &m_flushTimer, [this] { Flush(); });
}

// Not reported: the windows the report would go to may be gone already.
OutputFile::~OutputFile() {
    std::ignore = WriteBatch();
}

void OutputFile::AddLine(const QString& path, bool overwrite, QByteArrayView stamp,
                         QByteArrayView str, bool createWhenMissing) {
    if (m_batchPackets > 0 && (path != m_batchPath || overwrite != m_batchOverwrite ||
                               createWhenMissing != m_batchCreates)) {
        Flush();
    }
    // Only the newest line is kept, but m_batchPackets keeps counting, so a failed write counts
    // every one of these packets as not saved.
    if (overwrite) {
        m_batch.truncate(0);
    }
    AppendLine(stamp, str);
    ++m_batchPackets;
    m_batchPath = path;
    m_batchOverwrite = overwrite;
    m_batchCreates = createWhenMissing;
    // The timer is started once per batch and not restarted by every packet, so a steady stream
    // cannot delay the write.
    if (!m_flushTimer.isActive()) {
        m_flushTimer.start();
    }
}

// One resize and plain copies: three appends cost several times as much for a line of a few
// dozen bytes, and this runs for every packet.
void OutputFile::AppendLine(QByteArrayView stamp, QByteArrayView str) {
    const qsizetype at = m_batch.size();
    // The extra 2 bytes are for the CR LF.
    m_batch.resize(at + stamp.size() + str.size() + 2);
    char* out = m_batch.data() + at;
    if (!stamp.isEmpty()) {
        std::memcpy(out, stamp.data(), size_t(stamp.size()));
        out += stamp.size();
    }
    if (!str.isEmpty()) {
        std::memcpy(out, str.data(), size_t(str.size()));
        out += str.size();
    }
    out[0] = '\r';
    out[1] = '\n';
}

void OutputFile::Flush() {
    m_flushTimer.stop();
    // The count is read before WriteBatch sets it to 0, for the failure report.
    const int64_t packets = m_batchPackets;
    if (packets == 0) {
        return;
    }
    if (const OutputFileError error = WriteBatch()) {
        m_trouble.Failed(m_batchPath, error, packets);
    } else {
        m_trouble.Written(m_batchPath);
    }
}

OutputFileError OutputFile::WriteBatch() {
    if (m_batchPackets == 0) {
        return {};
    }
    OutputFileError error;
    if (m_batchOverwrite) {
        error = m_writer.Replace(m_batchPath, m_batch);
    } else {
        // In append mode the lines go in only when creating the file, if asked for, worked.
        if (m_batchCreates) {
            error = m_writer.CreateEmpty(m_batchPath);
        }
        if (!error) {
            error = m_writer.Append(m_batchPath, m_batch);
        }
    }
    // Emptied on failure too: the lines of a failed batch are lost, and the next batch starts from
    // scratch.
    m_batch.truncate(0);
    m_batchPackets = 0;
    return error;
}

void OutputFile::Check(const QString& path, bool overwrite) {
    if (const OutputFileError error = m_writer.Check(path, overwrite)) {
        // A count of 0: a check loses no packet.
        m_trouble.Failed(path, error, 0);
    }
}

void OutputFile::Create(const QString& path) {
    if (const OutputFileError error = m_writer.CreateEmpty(path)) {
        m_trouble.Failed(path, error, 0);
        return;
    }
    m_trouble.Created();
}
