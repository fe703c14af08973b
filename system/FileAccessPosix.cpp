#include "system/FileAccess.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace corvinel {

namespace {

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Fail(int error)
{
    throw FileAccessError{SystemText(error)};
}

// What a path that exists but is no regular file is refused with.
[[noreturn]] void FailNotRegular(mode_t mode)
{
    if (S_ISDIR(mode)) {
        Fail(EISDIR);
    }
    throw FileAccessError{QStringLiteral("Not a regular file")};
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return ".";
    }
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The path with the symbolic links of its last component followed, as
// open() would follow them. A link that another user owns in a sticky,
// world-writable folder is not followed: in /tmp anyone may plant one
// pointing at a file of the caller's.
QByteArray FollowLinks(QByteArray path)
{
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return path;  // the caller's own lstat() reports what is wrong
        }
        if (hops == 40) {
            Fail(ELOOP);
        }
        const QByteArray folder = FolderOf(path);
        struct stat dir {};
        if (::stat(folder.constData(), &dir) != 0) {
            Fail(errno);
        }
        const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
        if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
            throw FileAccessError{QStringLiteral(
                "Not following a symbolic link that another user owns in a shared folder")};
        }
        std::vector<char> target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4096) + 1);
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n < 0) {
            Fail(errno);
        }
        if (static_cast<std::size_t>(n) == target.size()) {
            Fail(ENAMETOOLONG);  // the link changed while it was read
        }
        const QByteArray next(target.data(), n);
        path = next.startsWith('/') ? next : folder + '/' + next;
    }
}

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The rename itself on disk; a folder that cannot be synced still has it.
void SyncFolderOf(const QByteArray& path)
{
    const int folder = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

#ifdef __linux__
// A file mounted on its path (a bind mount) cannot be renamed over: the
// rename would fail with EBUSY only after everything was written.
bool IsMountRoot(const QByteArray& path)
{
    struct statx status {};
    return ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The old file's extended attributes onto the new one. A POSIX ACL can
// deny its owning group what the mode bits seem to grant, so one that
// cannot be copied fails the save; others (a label the policy sets anew,
// an attribute of a namespace only root may write) are left behind.
void CopyExtendedAttributes(const QByteArray& from, int to)
{
    ssize_t size = ::llistxattr(from.constData(), nullptr, 0);
    if (size <= 0) {
        return;  // none, or a file system without them
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::llistxattr(from.constData(), names.data(), names.size());
    if (size < 0) {
        Fail(errno);
    }
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const bool acl = std::strcmp(name, "system.posix_acl_access") == 0;
        ssize_t length = ::lgetxattr(from.constData(), name, nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(length > 0 ? length : 0));
        if (length >= 0) {
            length = ::lgetxattr(from.constData(), name, value.data(), value.size());
        }
        const bool copied = length >= 0 && ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) == 0;
        if (!copied && acl) {
            Fail(errno);
        }
    }
}
#endif

} // namespace

// ---------------------------------------------------------------------------

// The clean-up lives here: a constructor that throws runs no destructor of
// its own class, only its members'.
struct ReadableFile::Impl {
    int fd = -1;
    struct stat st {};

    ~Impl()
    {
        if (fd >= 0) {
            ::close(fd);  // drops the lock too
        }
    }
};

ReadableFile::ReadableFile(const QString& path)
    : m_impl(std::make_unique<Impl>())
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening, so that no device is opened at all (opening
    // one can rewind a tape); fstat() below settles a path swapped meanwhile.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        Fail(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        FailNotRegular(st.st_mode);
    }
    // O_NONBLOCK: a FIFO put there in between must not hang the open.
    m_impl->fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_impl->fd < 0) {
        Fail(errno);
    }
    if (::fstat(m_impl->fd, &m_impl->st) != 0) {
        Fail(errno);
    }
    if (!S_ISREG(m_impl->st.st_mode)) {
        FailNotRegular(m_impl->st.st_mode);
    }
}

ReadableFile::~ReadableFile() = default;

qint64 ReadableFile::size() const
{
    return static_cast<qint64>(m_impl->st.st_size);
}

qint64 ReadableFile::read(char* data, qint64 max)
{
    for (;;) {
        const ssize_t n = ::read(m_impl->fd, data, static_cast<std::size_t>(max));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            Fail(errno);
        }
    }
}

bool ReadableFile::lock(std::chrono::milliseconds wait)
{
    // flock() rather than a lock file beside the profile: it leaves nothing
    // behind, and a holder that dies drops it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(m_impl->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            Fail(errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void ReadableFile::finishReading()
{
    // The lock lives on the open file; a rename replaces it all the same.
}

bool ReadableFile::isStillAt(const QString& path) const
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == m_impl->st.st_dev &&
           st.st_ino == m_impl->st.st_ino;
}

// ---------------------------------------------------------------------------

struct FileReplacement::Impl {
    QByteArray target;
    QByteArray temporary;
    QByteArray aside;  // a second name for the replaced file (commitKeepingOld)
    int fd = -1;
    bool existed = false;
    bool committed = false;

    ~Impl()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!committed && !temporary.isEmpty()) {
            ::unlink(temporary.constData());
        }
        if (!aside.isEmpty()) {
            ::unlink(aside.constData());
        }
    }
};

FileReplacement::FileReplacement(const QString& path)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.target = FollowLinks(QFile::encodeName(path));
    struct stat old {};
    const bool exists = ::lstat(d.target.constData(), &old) == 0;
    if (!exists && errno != ENOENT) {
        Fail(errno);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        FailNotRegular(old.st_mode);
    }
    // A file its owner made read-only stays as it is (root may write anyway).
    if (exists && ::faccessat(AT_FDCWD, d.target.constData(), W_OK, AT_EACCESS) != 0) {
        Fail(errno);
    }
#ifdef __linux__
    if (exists && IsMountRoot(d.target)) {
        Fail(EBUSY);
    }
#endif
    d.existed = exists;

    // mkstemp() creates the file with mode 0600: no other user can open it,
    // not even before the mode below is set.
    QByteArray pattern = d.target + ".XXXXXX";
    d.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (d.fd < 0) {
        Fail(errno);
    }
    d.temporary = pattern;

    if (!exists) {
        if (::fchmod(d.fd, S_IRUSR | S_IWUSR) != 0) {
            Fail(errno);
        }
        return;
    }
    // The readers of the old file stay its readers: owner and group first
    // (a change of owner clears the set-id bits), then the attributes, then
    // the mode. An owner or group that cannot be kept gets no access through
    // the group and other bits the new one would inherit.
    mode_t mode = old.st_mode & 07777;
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(d.fd, old.st_uid, old.st_gid) != 0) {
        mode &= S_IRWXU;
    }
#ifdef __linux__
    CopyExtendedAttributes(d.target, d.fd);
#endif
    if (::fchmod(d.fd, mode) != 0) {
        Fail(errno);
    }
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::write(const std::string& bytes)
{
    WriteAll(m_impl->fd, bytes.data(), bytes.size());
    if (::fsync(m_impl->fd) != 0) {
        Fail(errno);
    }
}

void FileReplacement::commit()
{
    Impl& d = *m_impl;
    const int fd = d.fd;
    d.fd = -1;
    if (::close(fd) != 0) {
        Fail(errno);
    }
    if (::rename(d.temporary.constData(), d.target.constData()) != 0) {
        Fail(errno);
    }
    d.committed = true;
    SyncFolderOf(d.target);
}

void FileReplacement::commitKeepingOld()
{
    Impl& d = *m_impl;
    if (d.existed) {
        // A hard link keeps the old file whole (owner, attributes, bytes
        // this user may not even read); the name is one mkstemp found free.
        QByteArray aside = d.target + ".XXXXXX";
        const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
        if (fd < 0) {
            Fail(errno);
        }
        ::close(fd);
        ::unlink(aside.constData());
        if (::link(d.target.constData(), aside.constData()) != 0) {
            Fail(errno);
        }
        d.aside = aside;
    }
    try {
        commit();
    } catch (const FileAccessError&) {
        if (!d.aside.isEmpty()) {
            ::unlink(d.aside.constData());
            d.aside.clear();
        }
        throw;
    }
}

void FileReplacement::revert()
{
    Impl& d = *m_impl;
    if (!d.committed) {
        return;
    }
    if (d.existed) {
        if (::rename(d.aside.constData(), d.target.constData()) != 0) {
            Fail(errno);
        }
        d.aside.clear();
    } else if (::unlink(d.target.constData()) != 0) {
        Fail(errno);
    }
    d.committed = false;
    d.temporary.clear();  // renamed away at the commit; the name may be another's by now
    SyncFolderOf(d.target);
}

} // namespace corvinel
