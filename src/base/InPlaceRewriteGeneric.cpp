#include "base/WholeFileWrite.h"

#include <QFile>

QString RewriteInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return file.errorString();
    }
    // Grown first, so that a full disk fails before the old content is touched.
    if (bytes.size() > file.size() && !file.resize(bytes.size())) {
        return file.errorString();
    }
    if (!file.seek(0) || file.write(bytes) != bytes.size() || !file.resize(bytes.size()) ||
        !file.flush()) {
        return file.errorString();
    }
    return {};
}
