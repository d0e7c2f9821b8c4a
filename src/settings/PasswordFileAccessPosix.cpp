/*
 * Decides on POSIX systems whether an open password file may be used. Problem first checks the
 * owner that fstat reports. It then gets the file's access entries: from the kernel's extended
 * attribute on Linux, or from the mode bits elsewhere or where the file has no list. ListProblem
 * walks those entries for writers and readers other than the owner. Each refusal comes back as
 * text for the user; an empty string means the file may be used.
 */
#include "settings/PasswordFileAccess.h"

#include <QList>
#include <QtEndian>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>
#endif

namespace {

// The tags and permission bits of a POSIX access list, as the kernel keeps them.
enum AclTag : quint16 {
    kUserObj = 0x01,
    kUser = 0x02,
    kGroupObj = 0x04,
    kGroup = 0x08,
    kMask = 0x10,
    kOther = 0x20,
};
constexpr quint16 kRead = 0x04;
constexpr quint16 kWrite = 0x02;
#ifdef __linux__
// The parser below reads the raw attribute using these values, so they must match the kernel's
// own.
static_assert(kUserObj == ACL_USER_OBJ && kUser == ACL_USER && kGroupObj == ACL_GROUP_OBJ &&
              kGroup == ACL_GROUP && kMask == ACL_MASK && kOther == ACL_OTHER &&
              kRead == ACL_READ && kWrite == ACL_WRITE);
#endif

struct AclEntry {
    quint16 tag;
    quint16 perm;
    quint32 id;
};

// Where the file has no list of its own, its mode bits are one: owner, group, others.
QList<AclEntry> ListOfMode(mode_t mode) {
    // Example: mode 0640 gives the owner 6 (read and write), the group 4 (read) and others 0.
    const auto bits = [mode](int shift) { return quint16((mode >> shift) & 07); };
    return {{kUserObj, bits(6), 0}, {kGroupObj, bits(3), 0}, {kOther, bits(0), 0}};
}

struct AccessList {
    QList<AclEntry> entries;
    QString problem;  // why the list could not be read
};

AccessList ReadAccessList(int fd, mode_t mode) {
#ifdef __linux__
    static const char kName[] = "system.posix_acl_access";
    // Asking with no buffer returns only the size the list needs.
    const ssize_t size = ::fgetxattr(fd, kName, nullptr, 0);
    if (size < 0) {
        // No list of its own, or a file system without lists: the mode bits tell it all.
        if (errno == ENODATA || errno == ENOTSUP) {
            return {ListOfMode(mode), {}};
        }
        return {{}, QString::fromLocal8Bit(std::strerror(errno))};
    }
    QByteArray bytes(size, Qt::Uninitialized);
    // The list can change between the two calls. A list that grew makes this read fail; one that
    // shrank is cut to what was read.
    const ssize_t read = ::fgetxattr(fd, kName, bytes.data(), size_t(bytes.size()));
    if (read < 0) {
        return {{}, QString::fromLocal8Bit(std::strerror(errno))};
    }
    bytes.truncate(read);
    // The kernel's form: a little-endian version, then one entry of tag, perm and id each.
    constexpr qsizetype kHeader = sizeof(posix_acl_xattr_header);
    constexpr qsizetype kEntry = sizeof(posix_acl_xattr_entry);
    // Refused unless the bytes are a header followed by whole entries and the version is the one
    // the kernel header defines.
    if (bytes.size() < kHeader || (bytes.size() - kHeader) % kEntry != 0 ||
        qFromLittleEndian<quint32>(bytes.constData()) != POSIX_ACL_XATTR_VERSION) {
        return {{}, QStringLiteral("it is in a form not known here")};
    }
    QList<AclEntry> entries;
    for (qsizetype at = kHeader; at < bytes.size(); at += kEntry) {
        const char* entry = bytes.constData() + at;
        entries.append({qFromLittleEndian<quint16>(entry), qFromLittleEndian<quint16>(entry + 2),
                        qFromLittleEndian<quint32>(entry + 4)});
    }
    return {entries, {}};
#else
    Q_UNUSED(fd);
    return {ListOfMode(mode), {}};
#endif
}

QString UserName(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    // Without a name the text reads "the user with ID 1001".
    return user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("with ID %1").arg(uid);
}

// The first reason found in the list, by the rules of Problem.
QString ListProblem(const QList<AclEntry>& entries, uid_t owner, uid_t self, const QString& path) {
    // A mask limits every entry but the owner's and the others'.
    quint16 mask = kRead | kWrite;
    // With no mask entry, as in a list built from mode bits, masking changes nothing.
    for (const AclEntry& entry : entries) {
        if (entry.tag == kMask) {
            mask = entry.perm;
        }
    }
    std::optional<uid_t> otherReader;
    bool groupOrOthersRead = false;
    for (const AclEntry& entry : entries) {
        // Example: a named user entry with rw under a mask of r counts as r only, so it is not
        // taken as a writer.
        const bool limited = entry.tag == kUser || entry.tag == kGroupObj || entry.tag == kGroup;
        const quint16 perm = limited ? quint16(entry.perm & mask) : entry.perm;
        // The owner is always judged by its own entry, even where another entry names it.
        const bool owners = entry.tag == kUserObj || entry.tag == kMask ||
                            (entry.tag == kUser && entry.id == owner);
        // This also skips the mask entry, which grants nothing by itself.
        if (owners) {
            continue;
        }
        // Any writer is reported at once, before any reader is considered.
        if (perm & kWrite) {
            return QStringLiteral(
                       "The password file %1 can be written by others than its owner, "
                       "so it is not used; let only its owner write it (chmod go-w).")
                .arg(path);
        }
        if (!(perm & kRead)) {
            continue;
        }
        if (entry.tag != kUser) {
            groupOrOthersRead = true;
        } else if (entry.id != self && !otherReader) {
            otherReader = entry.id;
        }
    }
    // Group or others reading is reported ahead of a named user reading.
    if (groupOrOthersRead) {
        return QStringLiteral(
                   "The password file %1 is readable by group or others, so it is "
                   "not used; let only its owner read it (chmod 600).")
            .arg(path);
    }
    if (otherReader) {
        return QStringLiteral(
                   "The password file %1 is readable by the user %2 through its "
                   "access list, so it is not used; let only its owner and the user "
                   "Tallycord runs as (%3) read it.")
            .arg(path, UserName(*otherReader), UserName(self));
    }
    return {};
}

}  // namespace

QString PasswordFileAccess::Problem(int fd, const QString& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return QStringLiteral("The password file %1 cannot be read: %2.")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const uid_t self = ::geteuid();
    // uid 0 is root; any other owner is refused before the access list is read.
    if (status.st_uid != self && status.st_uid != 0) {
        return QStringLiteral(
                   "The password file %1 belongs to the user %2, so it is not used; "
                   "it must belong to root or to the user Tallycord runs as (%3).")
            .arg(path, UserName(status.st_uid), UserName(self));
    }
    // A list that cannot be read means the file is refused, not passed.
    const AccessList list = ReadAccessList(fd, status.st_mode);
    if (!list.problem.isEmpty()) {
        return QStringLiteral(
                   "The access list of the password file %1 cannot be read, so the "
                   "file is not used: %2.")
            .arg(path, list.problem);
    }
    return ListProblem(list.entries, status.st_uid, self, path);
}
