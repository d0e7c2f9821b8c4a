#pragma once

#include <QByteArray>
#include <QString>

// Writes one line to the output file and closes it again, so the file is never held open
// between packets and other programs may read it at any time.
class OutputFileWriter {
public:
    // Overwrite creates the file or cuts it to zero length; append only opens an existing
    // file and never creates one. Returns false when the line did not reach the file whole.
    bool WriteLine(const QString& path, const QByteArray& line, bool overwrite);

private:
    const QByteArray& EncodedPath(const QString& path);

    QString m_lastPath;
    QByteArray m_lastEncodedPath;
};
