#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QFile>
#include <QString>

// Ways to make a file or folder unwritable that hold even for root, who ignores permission
// bits. Each undoes itself; IsSet() is false where the system does not allow it, and the test
// then skips.

// The immutable attribute: no change to the file, or to the folder's list of names.
class ImmutableFlag {
public:
    explicit ImmutableFlag(const QString& path) : m_path(QFile::encodeName(path)) {
        m_set = Change(true);
    }
    ~ImmutableFlag() {
        if (m_set) {
            Change(false);
        }
    }
    ImmutableFlag(const ImmutableFlag&) = delete;
    ImmutableFlag& operator=(const ImmutableFlag&) = delete;

    bool IsSet() const { return m_set; }

private:
    bool Change(bool on) const {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    bool m_set = false;
};

// A folder mounted read-only over itself: nothing in it can be written.
class ReadOnlyBindMount {
public:
    explicit ReadOnlyBindMount(const QString& folder) : m_folder(QFile::encodeName(folder)) {
        const char* path = m_folder.constData();
        if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
            return;
        }
        m_mounted = true;
        m_readOnly =
            ::mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyBindMount() {
        if (m_mounted) {
            ::umount2(m_folder.constData(), MNT_DETACH);
        }
    }
    ReadOnlyBindMount(const ReadOnlyBindMount&) = delete;
    ReadOnlyBindMount& operator=(const ReadOnlyBindMount&) = delete;

    bool IsSet() const { return m_readOnly; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    bool m_readOnly = false;
};
