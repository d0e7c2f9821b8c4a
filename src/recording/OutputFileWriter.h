#pragma once

#include "recording/OutputFileError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Writes batches of lines to the output file with one open, one write and one close each, so
// the file is never held open between batches and other programs may read it at any time.
// A batch reaches the file whole or not at all: a write the disk cannot take is undone.
class OutputFileWriter {
public:
    // A write beyond the process's file-size limit must fail with an error the caller can
    // report; by default the system ends the process instead.
    OutputFileWriter();

    // Adds the lines at the end of an existing file; a missing file is never created. When the
    // write does not complete (disk full, size limit), the file is cut back to its size before.
    OutputFileError Append(const QString& path, QByteArrayView lines);

    // Makes the lines the whole content of the file, creating it when missing. The previous
    // content stays until the new content is whole: a new file is written beside the old one
    // and renamed over it. Where the folder forbids that, the file is cut to zero length and
    // written in place.
    OutputFileError Replace(const QString& path, QByteArrayView lines);

    // Whether a write would be refused, without opening or changing anything.
    OutputFileError Check(const QString& path, bool overwrite);

    // Creates an empty file at the path; an existing file is left as it is.
    OutputFileError CreateEmpty(const QString& path);

private:
    const QByteArray& EncodedPath(const QString& path);

    QString m_lastPath;
    QByteArray m_lastEncodedPath;
};
