#include "app/WholeFileWrite.h"

#include <QFileInfo>
#include <QSaveFile>

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // A folder that takes no new file (read-only, immutable, not ours) can still hold a
        // file that may be written.
        const QFileInfo target(path);
        return target.exists() && target.isFile() && RewriteInPlace(path, bytes);
    }
    // The explicit flush matters: commit() alone does not notice a failure of the final
    // buffered write (a full disk) and would put the torn file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
