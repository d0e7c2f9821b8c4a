/*
 * Mounts a file system of its own under a temporary folder by running the system's mount tools as
 * child processes, and detaches every mount it made when destroyed. IsMounted is read from
 * m_error, so the constructor must leave it empty exactly when the mount worked. Each tool run
 * goes through Run, which writes the failing command line and its output into m_error. Mount
 * points are kept in m_mounts, newest last, so the destructor detaches bind mounts before the
 * root.
 */
#include "ScratchFileSystem.h"

#include <QDir>
#include <QProcess>

ScratchFileSystem::ScratchFileSystem(Kind kind, int kibibytes) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_root = m_dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(m_root);
    // The same text, e.g. "64k" for 64, serves as the tmpfs size= option and as the size argument
    // to mke2fs.
    const QString size = QString::number(kibibytes) + u'k';
    bool mounted = false;
    if (kind == Kind::Tmpfs) {
        mounted = Run(QStringLiteral("mount"),
                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_root});
    } else {
        const QString image = m_dir.filePath(QStringLiteral("image.ext2"));
        // The image is a plain file formatted as ext2 (-F lets mke2fs format a non-device) and
        // then mounted through a loop device; the && skips the mount when formatting failed.
        mounted = Run(QStringLiteral("mke2fs"),
                      {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ext2"),
                       QStringLiteral("-F"), image, size}) &&
                  Run(QStringLiteral("mount"),
                      {QStringLiteral("-o"), QStringLiteral("loop"), image, m_root});
    }
    if (mounted) {
        m_mounts << m_root;
        // A failed Run has already set m_error, so clearing it on success is what makes IsMounted
        // true.
        m_error.clear();
    }
}

ScratchFileSystem::~ScratchFileSystem() {
    while (!m_mounts.isEmpty()) {
        // takeLast detaches in reverse order of mounting; -l detaches even when a test still holds
        // a file open there, and the result is ignored.
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mounts.takeLast()});
    }
}

QString ScratchFileSystem::FilePath(const QString& name) const {
    // An empty name gives the root with a trailing slash, which lists the whole file system.
    return m_root + u'/' + name;
}

bool ScratchFileSystem::SetImmutable(const QString& path, bool on) {
    return Run(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path});
}

QString ScratchFileSystem::BindReadOnly(const QString& folder) {
    // Named from the mount count, so the first bind after the root mount is "bind1" and each later
    // one differs.
    const QString place = m_dir.filePath(QStringLiteral("bind%1").arg(m_mounts.size()));
    QDir().mkpath(place);
    if (!Run(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, place})) {
        return {};
    }
    // Recorded before the read-only remount so the bind is detached in the destructor even when
    // that remount fails.
    m_mounts << place;
    // The bind mount is made first and turned read-only by a second remount.
    if (!Run(QStringLiteral("mount"),
             {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), place})) {
        return {};
    }
    return place;
}

bool ScratchFileSystem::MakeWritable(const QString& place) {
    return Run(QStringLiteral("mount"),
               {QStringLiteral("-o"), QStringLiteral("remount,bind,rw"), place});
}

bool ScratchFileSystem::Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Merging both channels lets readAll below capture the tool's own error message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Not starting, running over 30 seconds, crashing and a non-zero exit code all count as
    // failure.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                  QString::fromLocal8Bit(process.readAll()).trimmed() + process.errorString();
        return false;
    }
    return true;
}
