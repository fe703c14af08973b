// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_TEXTFILE_H
#define CORVINEL_SYSTEM_TEXTFILE_H

#include "core/TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

namespace corvinel {

// Profile files on disk, for the window and the command line alike. Paths
// are in the system's own spelling (system/FileAccess.h): bytes on Linux,
// UTF-8 on Windows; messages name them as given.

class ReadableFile;

// Profiles are a few kilobytes; a file beyond this is not read at all.
inline constexpr qint64 MaxTextFileBytes = qint64{16} << 20;

// The most a renewal is taken to add to a file, so that one that could not
// be saved is refused before a certificate is issued: new certificate and
// key blocks far beyond any a service issues. An RSA key of 16384 bits and
// its certificate make about 20 KiB of PEM text, 41 KiB in UTF-16 with
// CR LF; the old blocks they replace are not even counted. Larger ones
// still fail the save, after the request.
inline constexpr qint64 MaxRenewalGrowthBytes = qint64{64} << 10;

// A path the window got from Qt (a file dialog) in the system's spelling.
std::string SystemPath(const QString& path);

// How long a renewal waits for another one of the same file to finish.
inline constexpr std::chrono::seconds RenewalLockWait{3};

// The file's bytes decoded by their mark (core/TextEncoding.h). Only a
// regular file (or a symbolic link to one) is read; a FIFO or a device is
// refused without waiting on it.
// Failures: "Unable to open file "%s": %s"; "Unable to read file "%s": %s";
// "The file "%s" is larger than 16 MiB.".
DecodedText LoadTextFile(const std::string& path);

// The text encoded, then put in place of the file at once: written to a
// temporary file beside it and renamed over it only when every byte is on
// disk, so a failed save leaves the old file as it was. A new file is
// readable by its owner only; a replaced one keeps its owner, group, mode
// and extended attributes (see system/FileAccess.h).
// Failures: "Unable to create file "%s": %s"; "The file "%s" would be
// larger than 16 MiB; nothing was written.".
void SaveTextFile(const std::string& path, const std::string& utf8, TextFileEncoding encoding);

// Fails as SaveTextFile would before writing anything, and leaves no trace:
// for work that should not start when its result cannot be saved.
void CheckTextFileCanBeSaved(const std::string& path);

// A file read for renewal and held against other renewals until replaced:
// an exclusive lock on the file itself, so that two renewals of one file do
// not both fetch and write.
class RenewalFile {
public:
    // LoadTextFile's failures, and "Another renewal of the file "%s" is
    // running; try again later." after waiting RenewalLockWait.
    explicit RenewalFile(const std::string& path);
    ~RenewalFile();
    RenewalFile(const RenewalFile&) = delete;
    RenewalFile& operator=(const RenewalFile&) = delete;

    const DecodedText& contents() const { return m_contents; }

    // Fails as replace() could, before anything is asked for: the file
    // cannot be replaced (CheckTextFileCanBeSaved), or it is within
    // MaxRenewalGrowthBytes of the size limit: "The file "%s" is too large
    // to be renewed: it could grow past 16 MiB.".
    void checkCanBeReplaced() const;

    // SaveTextFile, but only while the file still holds the bytes read: an
    // edit saved meanwhile is never overwritten. Failures: SaveTextFile's;
    // "The file "%s" changed while it was being renewed; nothing was written.".
    void replace(const std::string& utf8, TextFileEncoding encoding) const;

private:
    std::string m_path;
    std::unique_ptr<ReadableFile> m_file;
    QByteArray m_bytes;
    DecodedText m_contents;
};

} // namespace corvinel

#endif
