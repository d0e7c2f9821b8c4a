#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's content with bytes, never leaving it torn. The new content goes into a
// fresh file that takes the old one's place; where the folder forbids that but the file itself
// may be written, the file is rewritten in place (see RewriteInPlace). When neither works, the
// old content being intact then, the system's reason; empty when written.
QString WriteWholeFile(const QString& path, const QByteArray& bytes);

// Rewrites an existing regular file in place: room for the new content is claimed first, so a
// full disk or a file-size limit fails before a byte changes; the whole content is then
// written, cut to its length and synced. The system's reason for a failure; empty when written.
QString RewriteInPlace(const QString& path, const QByteArray& bytes);
