#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A small file system of its own for one test: a tmpfs of a given size (a disk that fills up),
// or an ext2 image on a loop device (for the immutable attribute, which tmpfs lacks). Mounting
// needs root; Error() says why it is not mounted. Everything is unmounted on destruction.
class ScratchFileSystem {
public:
    enum class Kind { Tmpfs, Ext2 };

    ScratchFileSystem(Kind kind, int kibibytes);
    ~ScratchFileSystem();

    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

    bool IsMounted() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    QString FilePath(const QString& name) const;

    // Sets or clears the immutable attribute of a file or folder on this file system.
    bool SetImmutable(const QString& path, bool on);
    // Mounts folder read-only at a new place; returns that place, or an empty text.
    QString BindReadOnly(const QString& folder);
    // Makes a read-only place from BindReadOnly writable again.
    bool MakeWritable(const QString& place);

    // Runs a program to its end; false with Error() set when it fails.
    bool Run(const QString& program, const QStringList& arguments);

private:
    QTemporaryDir m_dir;
    QString m_root;
    QStringList m_mounts;  // newest last
    QString m_error;
};
