#include "base/WholeFileWrite.h"

#include "base/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>

namespace {

// Claims every block the new content needs, so that a full disk or a file-size limit fails
// here, before a byte has changed, and not half way through the write. 0 or the error.
int ClaimRoom(int fd, off_t newSize) {
    if (newSize == 0) {
        return 0;
    }
    const int error = ::posix_fallocate(fd, 0, newSize);
    return error == EOPNOTSUPP ? 0 : error;
}

// False with errno set when not every byte was written.
bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written == 0) {
            errno = ENOSPC;
        }
        if (written <= 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

QString RewriteInPlace(const QString& path, const QByteArray& bytes) {
    // Non-blocking, so that a FIFO put in the file's place cannot hold the program up.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        return qt_error_string(errno);
    }
    struct stat status = {};
    if (::fstat(file.Get(), &status) != 0) {
        return qt_error_string(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("Not a regular file");
    }
    const auto newSize = static_cast<off_t>(bytes.size());
    if (const int error = ClaimRoom(file.Get(), newSize); error != 0) {
        return qt_error_string(error);
    }
    if (!WriteAll(file.Get(), bytes) || ::ftruncate(file.Get(), newSize) != 0 ||
        ::fsync(file.Get()) != 0) {
        return qt_error_string(errno);
    }
    return {};
}
