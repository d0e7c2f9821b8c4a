#include "base/WholeFileWrite.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

QString WriteWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // A folder that takes no new file (read-only, immutable, not ours) can still hold a
        // file that may be written.
        const QFileInfo target(path);
        if (target.exists() && target.isFile()) {
            return RewriteInPlace(path, bytes);
        }
        return file.errorString();
    }
    // The explicit flush matters: commit() alone does not notice a failure of the final
    // buffered write (a full disk) and would put the torn file in place of the old one.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The file's own error text says only "Unknown error" for a failed write; the
        // system's error number still holds the reason.
        const QString reason = errno != 0 ? qt_error_string(errno) : file.errorString();
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}
