#include "recording/OutputFileWriter.h"

#include <QFile>

#ifdef Q_OS_UNIX

#include "base/FileDescriptor.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <utility>

namespace {

OutputFileError Failure(int error) {
    return {OutputFileError::Kind::Other, qt_error_string(error)};
}

OutputFileError NotRegularFile() {
    return {OutputFileError::Kind::NotRegularFile, QStringLiteral("Not a regular file")};
}

// O_NONBLOCK: opening a FIFO that has no reader, or a device, must never hold the thread. It
// changes nothing for regular files, the only kind that is ever written.
int Open(const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// False with errno set when not every byte was written.
bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

QByteArray FolderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0) {
        return QByteArrayLiteral(".");
    }
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

bool IsFolder(const QByteArray& name) {
    struct stat status {};
    return ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

OutputFileError OpenFailure(const QByteArray& name, int error, bool append) {
    if (error == ENXIO) {
        return NotRegularFile();  // a FIFO without a reader, a device without its hardware
    }
    if (error == ENOENT && append && IsFolder(FolderOf(name))) {
        return {OutputFileError::Kind::Missing, qt_error_string(error)};
    }
    return Failure(error);
}

// Errors of creating or renaming a file beside the output file that an in-place write may
// still get past.
bool FolderForbids(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case EXDEV:
        case ENAMETOOLONG:
            return true;
        default:
            return false;
    }
}

// A rename replaces a symbolic link itself; the file it points to is the one to replace.
QByteArray ResolvedPath(const QByteArray& name) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(name.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : name;
}

QByteArray NameBeside(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);
    return folder + '.' + base + '.' +
           QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// Writes the lines to a new file beside the target and renames it over the target. Returns 0
// or the errno of the step that failed; nothing is left behind then.
int WriteBesideAndRename(const QByteArray& target, QByteArrayView lines, const struct stat* old) {
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = NameBeside(target);
        fd = Open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) {
            return errno;
        }
    }
    if (fd < 0) {
        return EEXIST;
    }
    FileDescriptor file(fd);
    if (old) {
        // Owner first: a change of owner clears the set-user-ID bits that the mode restores.
        std::ignore = ::fchown(file.Get(), old->st_uid, old->st_gid);
        std::ignore = ::fchmod(file.Get(), old->st_mode & 07777);
    }
    int error = 0;
    if (!WriteAll(file.Get(), lines.data(), lines.size())) {
        error = errno;
    } else if (!file.Close()) {
        error = errno;
    } else if (::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
    }
    return error;
}

// No torn line may stay for the next line to be glued onto. Bytes another program appended at
// the same moment go as well, the lesser harm; a file cut shorter meanwhile (rotated by copy
// and truncate) is left alone rather than padded.
void CutBack(int fd, off_t size) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > size) {
        std::ignore = ::ftruncate(fd, size);
    }
}

OutputFileError WriteInPlace(FileDescriptor& file, QByteArrayView lines) {
    if (::ftruncate(file.Get(), 0) != 0 || !WriteAll(file.Get(), lines.data(), lines.size()) ||
        !file.Close()) {
        return Failure(errno);
    }
    return {};
}

}  // namespace

OutputFileWriter::OutputFileWriter() {
    ::signal(SIGXFSZ, SIG_IGN);
}

OutputFileError OutputFileWriter::Append(const QString& path, QByteArrayView lines) {
    const QByteArray& name = EncodedPath(path);
    if (name.isEmpty()) {
        return Failure(ENOENT);
    }
    FileDescriptor file(Open(name.constData(), O_WRONLY | O_APPEND));
    if (!file.IsOpen()) {
        return OpenFailure(name, errno, true);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        return Failure(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return NotRegularFile();
    }
    if (!WriteAll(file.Get(), lines.data(), lines.size())) {
        const int error = errno;
        CutBack(file.Get(), status.st_size);
        return Failure(error);
    }
    if (!file.Close()) {
        return Failure(errno);
    }
    return {};
}

OutputFileError OutputFileWriter::Replace(const QString& path, QByteArrayView lines) {
    const QByteArray& name = EncodedPath(path);
    if (name.isEmpty()) {
        return Failure(ENOENT);
    }
    // The file at the path decides, as it would for a write in place: a file that may not be
    // written (read-only, immutable, not a regular file) is not replaced either.
    FileDescriptor existing(Open(name.constData(), O_WRONLY));
    struct stat status {};
    if (existing.IsOpen()) {
        if (::fstat(existing.Get(), &status) != 0) {
            return Failure(errno);
        }
        if (!S_ISREG(status.st_mode)) {
            return NotRegularFile();
        }
        // A rename would split a file with several names into two.
        if (status.st_nlink > 1) {
            return WriteInPlace(existing, lines);
        }
    } else if (errno != ENOENT) {
        return OpenFailure(name, errno, false);
    }
    const QByteArray target = existing.IsOpen() ? ResolvedPath(name) : name;
    const int error = WriteBesideAndRename(target, lines, existing.IsOpen() ? &status : nullptr);
    if (error == 0) {
        return {};
    }
    if (!existing.IsOpen() || !FolderForbids(error)) {
        return Failure(error);
    }
    return WriteInPlace(existing, lines);
}

OutputFileError OutputFileWriter::Check(const QString& path, bool overwrite) {
    const QByteArray& name = EncodedPath(path);
    if (name.isEmpty()) {
        return Failure(ENOENT);
    }
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return Failure(EISDIR);
        }
        if (!S_ISREG(status.st_mode)) {
            return NotRegularFile();
        }
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
            return Failure(errno);
        }
        return {};
    }
    if (errno != ENOENT) {
        return Failure(errno);
    }
    const QByteArray folder = FolderOf(name);
    if (!overwrite) {
        return IsFolder(folder)
                   ? OutputFileError{OutputFileError::Kind::Missing, qt_error_string(ENOENT)}
                   : Failure(ENOENT);
    }
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        return Failure(errno);
    }
    return {};
}

OutputFileError OutputFileWriter::CreateEmpty(const QString& path) {
    const QByteArray& name = EncodedPath(path);
    if (name.isEmpty()) {
        return Failure(ENOENT);
    }
    FileDescriptor file(Open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!file.IsOpen()) {
        return errno == EEXIST ? OutputFileError{} : Failure(errno);
    }
    if (!file.Close()) {
        return Failure(errno);
    }
    return {};
}

#endif  // Q_OS_UNIX; OutputFileWriterWindows.cpp for Windows

const QByteArray& OutputFileWriter::EncodedPath(const QString& path) {
    if (path != m_lastPath) {
        m_lastPath = path;
        m_lastEncodedPath = QFile::encodeName(path);
    }
    return m_lastEncodedPath;
}
