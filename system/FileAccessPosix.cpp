// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path with the symbolic links of its last component followed, as
// open() would follow them. A link that another user owns in a sticky,
// world-writable folder is not followed: in /tmp anyone may plant one
// pointing at a file of the caller's.
std::string FollowLinks(std::string path)
{
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return path; // the caller's own lstat() reports what is wrong
        }
        if (hops == 40) {
            Fail(ELOOP);
        }
        const std::string folder = FolderOf(path);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0) {
            Fail(errno);
        }
        const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
        if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
            throw FileAccessError{
                QStringLiteral("Not following a symbolic link that another user owns in a shared folder")};
        }
        std::vector<char> target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4096) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            Fail(errno);
        }
        if (static_cast<std::size_t>(n) == target.size()) {
            Fail(ENAMETOOLONG); // the link changed while it was read
        }
        const std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.starts_with('/') ? next : folder + '/' + next;
    }
}

// An append-only or immutable file can be neither replaced nor removed, and
// nothing can be renamed out of such a folder; rename() would say so only
// after the new file is written.
void RequireNotAppendOnly(const std::string& path)
{
#ifdef STATX_ATTR_APPEND
    struct statx attributes {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &attributes) == 0 &&
        (attributes.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) {
        Fail(EPERM);
    }
#else
    (void)path;
#endif
}

// The groups a user is given at login; none for a user the system does not
// know by name.
std::vector<gid_t> GroupsOf(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return groups;
        }
        groups.resize(std::max(static_cast<std::size_t>(count), 2 * groups.size()));
    }
}

// Whether `user`, who does not own the file, gets the access `want` (r, w as
// in a mode's "other" bits) to a file of group `group` with `mode` and the
// access list `acl` (system.posix_acl_access, or empty), the way the
// kernel decides it.
bool Grants(uid_t user, gid_t group, mode_t mode, const std::string& acl, mode_t want)
{
    const std::vector<gid_t> groups = GroupsOf(user);
    const auto member = [&](gid_t id) { return std::find(groups.begin(), groups.end(), id) != groups.end(); };
    const mode_t groupBits = (mode >> 3) & 7;
    const mode_t otherBits = mode & 7;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    // The list as stored: a 4-byte version, then 8-byte entries, little-endian.
    std::vector<Entry> entries;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(acl[at + i]));
        };
        entries.push_back({static_cast<std::uint16_t>(byte(0) | byte(1) << 8),
                           static_cast<std::uint16_t>(byte(2) | byte(3) << 8),
                           byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24});
    }
    enum : std::uint16_t { NamedUser = 0x02, OwningGroup = 0x04, NamedGroup = 0x08, Mask = 0x10 };
    const bool masked = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.tag == Mask; });
    // With a mask, the mode's group bits are the mask; without, the owning group's entry.
    const mode_t mask = masked ? groupBits : 7;
    for (const Entry& e : entries) {
        if (e.tag == NamedUser && e.id == user) {
            return (e.perm & mask & want) == want;
        }
    }
    bool inAGroup = false;
    if (member(group)) {
        inAGroup = true;
        const mode_t owning = [&] {
            for (const Entry& e : entries) {
                if (masked && e.tag == OwningGroup) {
                    return static_cast<mode_t>(e.perm);
                }
            }
            return groupBits;
        }();
        if ((owning & mask & want) == want) {
            return true;
        }
    }
    for (const Entry& e : entries) {
        if (e.tag == NamedGroup && member(e.id)) {
            inAGroup = true;
            if ((e.perm & mask & want) == want) {
                return true;
            }
        }
    }
    return !inAGroup && (otherBits & want) == want;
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
void SyncFolderOf(const std::string& path)
{
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

#ifdef __linux__
// A file mounted on its path (a bind mount) cannot be renamed over: the
// rename would fail with EBUSY only after everything was written.
bool IsMountRoot(const std::string& path)
{
    struct statx status {};
    return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The old file's extended attributes onto the new one. A POSIX ACL can
// deny its owning group what the mode bits seem to grant, so one that
// cannot be copied fails the save; others (a label the policy sets anew,
// an attribute of a namespace only root may write) are left behind.
// Returns the access list copied, empty when there is none.
std::string CopyExtendedAttributes(const std::string& from, int to)
{
    ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size <= 0) {
        return {}; // none, or a file system without them
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::llistxattr(from.c_str(), names.data(), names.size());
    if (size < 0) {
        Fail(errno);
    }
    std::string acl;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        const bool isAcl = std::strcmp(name, "system.posix_acl_access") == 0;
        ssize_t length = ::lgetxattr(from.c_str(), name, nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(length > 0 ? length : 0));
        if (length >= 0) {
            length = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        }
        const bool copied =
            length >= 0 && ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) == 0;
        if (!copied && isAcl) {
            Fail(errno);
        }
        if (isAcl) {
            acl.assign(value.data(), static_cast<std::size_t>(length));
        }
    }
    return acl;
}
#endif

std::string CleanAbsolutePath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string clean;
    for (const std::string& part : parts) {
        clean += "/" + part;
    }
    return clean.empty() ? "/" : clean;
}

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
            ::close(fd); // drops the lock too
        }
    }
};

ReadableFile::ReadableFile(const std::string& path) : m_impl(std::make_unique<Impl>())
{
    const char* name = path.c_str();
    // Looked at before opening, so that no device is opened at all (opening
    // one can rewind a tape); fstat() below settles a path swapped meanwhile.
    struct stat st {};
    if (::stat(name, &st) != 0) {
        Fail(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        FailNotRegular(st.st_mode);
    }
    // O_NONBLOCK: a FIFO put there in between must not hang the open.
    m_impl->fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

bool ReadableFile::isStillAt(const std::string& path) const
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == m_impl->st.st_dev && st.st_ino == m_impl->st.st_ino;
}

// ---------------------------------------------------------------------------

struct FileReplacement::Impl {
    std::string target;
    std::string temporary;
    std::string aside; // a second name for the replaced file (commitKeepingOld)
    int fd = -1;
    bool existed = false;
    bool committed = false;

    ~Impl()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!committed && !temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        if (!aside.empty()) {
            ::unlink(aside.c_str());
        }
    }
};

FileReplacement::FileReplacement(const std::string& path) : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.target = FollowLinks(path);
    struct stat old {};
    const bool exists = ::lstat(d.target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        Fail(errno);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        FailNotRegular(old.st_mode);
    }
    // A file its owner made read-only stays as it is (root may write anyway).
    if (exists && ::faccessat(AT_FDCWD, d.target.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(errno);
    }
#ifdef __linux__
    if (exists && IsMountRoot(d.target)) {
        Fail(EBUSY);
    }
#endif
    d.existed = exists;
    const std::string folder = FolderOf(d.target);
    RequireNotAppendOnly(folder);
    if (exists) {
        RequireNotAppendOnly(d.target);
        // In a sticky folder such as /tmp only the file's owner, the
        // folder's owner and root may rename over a file.
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0) {
            Fail(errno);
        }
        const uid_t me = ::geteuid();
        if ((dir.st_mode & S_ISVTX) != 0 && old.st_uid != me && dir.st_uid != me && me != 0) {
            Fail(EPERM);
        }
    }

    // mkstemp() creates the file with mode 0600: no other user can open it,
    // not even before the mode below is set.
    std::string pattern = d.target + ".XXXXXX";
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
    // the mode. The new file may have the old group already (a folder with
    // the set-group-ID bit gives its own).
    struct stat made {};
    if (::fstat(d.fd, &made) != 0) {
        Fail(errno);
    }
    bool ownerKept = made.st_uid == old.st_uid;
    bool groupKept = made.st_gid == old.st_gid;
    if (!ownerKept || !groupKept) {
        if (::fchown(d.fd, old.st_uid, old.st_gid) == 0) {
            ownerKept = groupKept = true;
        } else if (!groupKept && ::fchown(d.fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
            groupKept = true;
        }
    }
    mode_t mode = old.st_mode & 07777;
    if (!groupKept) {
        // Another group would get what the old one had.
        mode &= S_IRWXU;
    } else if (!ownerKept) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    std::string acl;
#ifdef __linux__
    acl = CopyExtendedAttributes(d.target, d.fd);
#else
#error "FileReplacement keeps the old file's extended attributes and access list: port CopyExtendedAttributes"
#endif
    // The caller's own file now: its owner is one of the others, and must
    // still read and write it through the group, the access list or the
    // other bits. Otherwise only root could give it back.
    if (!ownerKept && !Grants(old.st_uid, groupKept ? old.st_gid : made.st_gid, mode, acl, (old.st_mode >> 6) & 6)) {
        throw FileAccessError{
            QStringLiteral("Not replacing a file of another user, who could then no longer read and write it")};
    }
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
    if (::rename(d.temporary.c_str(), d.target.c_str()) != 0) {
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
        std::string aside = d.target + ".XXXXXX";
        const int fd = ::mkostemp(aside.data(), O_CLOEXEC);
        if (fd < 0) {
            Fail(errno);
        }
        ::close(fd);
        ::unlink(aside.c_str());
        if (::link(d.target.c_str(), aside.c_str()) != 0) {
            Fail(errno);
        }
        d.aside = aside;
    }
    try {
        commit();
    } catch (const FileAccessError&) {
        if (!d.aside.empty()) {
            ::unlink(d.aside.c_str());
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
        if (::rename(d.aside.c_str(), d.target.c_str()) != 0) {
            Fail(errno);
        }
        d.aside.clear();
    } else if (::unlink(d.target.c_str()) != 0) {
        Fail(errno);
    }
    d.committed = false;
    d.temporary.clear(); // renamed away at the commit; the name may be another's by now
    SyncFolderOf(d.target);
}

std::string AbsoluteFilePath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (char* real = ::realpath(FolderOf(path).c_str(), nullptr)) {
        const std::string folder = real;
        std::free(real);
        return (folder == "/" ? "" : folder) + "/" + name;
    }
    if (path.starts_with('/')) {
        return CleanAbsolutePath(path);
    }
    char* here = ::getcwd(nullptr, 0);
    if (here == nullptr) {
        return path; // the folder is gone: nothing could find the file anyway
    }
    const std::string folder = here;
    std::free(here);
    return CleanAbsolutePath(folder + "/" + path);
}

} // namespace corvinel
