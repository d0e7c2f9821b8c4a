#include "recording/OutputFileWriter.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

const QByteArray& OutputFileWriter::EncodedPath(const QString& path) {
    if (path != m_lastPath) {
        m_lastPath = path;
        m_lastEncodedPath = QFile::encodeName(path);
    }
    return m_lastEncodedPath;
}

#ifdef Q_OS_UNIX

namespace {

bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

// Plain system calls: this runs once per packet, up to hundreds of thousands of times a second.
bool OutputFileWriter::WriteLine(const QString& path, const QByteArray& line, bool overwrite) {
    const QByteArray& name = EncodedPath(path);
    if (name.isEmpty()) {
        return false;
    }
    const int flags = overwrite ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_WRONLY | O_APPEND);
    const int fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, line.constData(), line.size());
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

#else

bool OutputFileWriter::WriteLine(const QString& path, const QByteArray& line, bool overwrite) {
    if (path.isEmpty() || (!overwrite && !QFile::exists(path))) {
        return false;
    }
    QFile file(path);
    const QIODevice::OpenMode mode =
        overwrite ? (QIODevice::WriteOnly | QIODevice::Truncate) : QIODevice::Append;
    if (!file.open(mode)) {
        return false;
    }
    const bool written = file.write(line) == line.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

#endif
