// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_FILEACCESS_H
#define CORVINEL_SYSTEM_FILEACCESS_H

// What profile files need from the operating system beyond what Qt's file
// classes give: one source per platform (FileAccessPosix.cpp,
// FileAccessWindows.cpp). TextFile.cpp builds the user's messages on it.
//
// A path is a std::string in the system's own spelling: on Linux the bytes
// of the name, whatever they are (a name need not be UTF-8); on Windows,
// whose names are UTF-16, their UTF-8.

#include <QString>

#include <chrono>
#include <memory>
#include <string>

namespace corvinel {

// A refusal or a failed call, in the system's words (or in their style where
// the system has none, as "Not a regular file").
struct FileAccessError {
    QString reason;
};

// A file opened for reading without ever blocking on what it is: anything
// but a regular file (a FIFO, a device, a socket) is refused before a byte
// is read, a directory with "Is a directory".
class ReadableFile {
public:
    explicit ReadableFile(const std::string& path); // throws FileAccessError
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // The size the file says it has (a file under /proc says 0).
    qint64 size() const;
    // Up to max bytes; 0 at the end; throws FileAccessError.
    qint64 read(char* data, qint64 max);

    // An exclusive advisory lock on the file, waited for up to `wait`;
    // false when another holder kept it that long. Held until destruction.
    bool lock(std::chrono::milliseconds wait);
    // Reading is over. Where a file that is open cannot be replaced
    // (Windows), the file is closed here, so that it can be renewed in
    // place; a lock taken stays held.
    void finishReading();
    // Whether the path still names this very file (not one put in its place).
    bool isStillAt(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A new file beside the target, put in the target's place at once by
// commit(). The target, when it exists, must be a regular file; a symbolic
// link to one is followed, except one that another user owns in a shared
// sticky folder such as /tmp (the kernel's protected_symlinks rule). The
// new file is readable by its owner only from its creation; when it
// replaces a file it takes that file's owner, group, mode and extended
// attributes as far as the system allows, and never more access than the
// old file gave. Destroyed before commit(), it removes the new file.
//
// Whatever would keep commit() from putting the new file in place is
// refused here, before a byte is written: a file or folder that is
// append-only or immutable, another user's file in a sticky folder, and a
// file of another user that could no longer read and write it once it
// belongs to the caller.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& path); // throws FileAccessError
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Every byte written and on disk, or FileAccessError.
    void write(const std::string& bytes);
    void commit(); // throws FileAccessError

    // commit() for files that must change together (a certificate and its
    // key): the file replaced is kept aside while this object lives, so
    // that revert() can put it back when a later one of them cannot be
    // committed. Throws FileAccessError, and then nothing has changed.
    void commitKeepingOld();
    // After commitKeepingOld(): the old file back in its place (where there
    // was none, the new one removed). Throws FileAccessError.
    void revert();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The path a program started from anywhere finds the file at, in the
// system's spelling: its folder's real path (no "..", no linked folders)
// and its own name, kept as given since the file may be a link. A folder
// that does not exist is made absolute by its name alone.
std::string AbsoluteFilePath(const std::string& path);

} // namespace corvinel

#endif
