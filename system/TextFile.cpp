// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/TextFile.h"

#include "core/Chars.h"
#include "core/Failure.h"
#include "system/FileAccess.h"

#include <QFile>

#include <algorithm>
#include <chrono>

namespace corvinel {

namespace {

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

[[noreturn]] void FailOpen(const std::string& path, const FileAccessError& error)
{
    throw Failure("Unable to open file " + Quoted(path) + ": " + error.reason.toStdString());
}

[[noreturn]] void FailCreate(const std::string& path, const FileAccessError& error)
{
    throw Failure("Unable to create file " + Quoted(path) + ": " + error.reason.toStdString());
}

// Read in pieces against the limit: a file still growing, or one under /proc,
// may hold more than its size says.
QByteArray ReadAll(ReadableFile& file, const std::string& path)
{
    auto tooLarge = [&path] {
        throw Failure("The file " + Quoted(path) + " is larger than " + SizeText(MaxTextFileBytes) + ".");
    };
    if (file.size() > MaxTextFileBytes) {
        tooLarge();
    }
    QByteArray bytes;
    char piece[65536];
    try {
        qint64 n;
        while ((n = file.read(piece, sizeof piece)) > 0) {
            if (n > MaxTextFileBytes - bytes.size()) {
                tooLarge();
            }
            bytes.append(piece, n);
        }
    } catch (const FileAccessError& error) {
        // A read that fails part-way must not pass for the end of the file.
        throw Failure("Unable to read file " + Quoted(path) + ": " + error.reason.toStdString());
    }
    return bytes;
}

DecodedText Decoded(const QByteArray& bytes)
{
    return DecodeTextFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// What is saved must load again: the limit holds for writing too.
std::string EncodedWithinLimit(const std::string& path, const std::string& utf8, TextFileEncoding encoding)
{
    std::string bytes = EncodeTextFile(utf8, encoding);
    if (bytes.size() > static_cast<std::size_t>(MaxTextFileBytes)) {
        throw Failure("The file " + Quoted(path) + " would be larger than " + SizeText(MaxTextFileBytes) +
                      "; nothing was written.");
    }
    return bytes;
}

std::unique_ptr<FileReplacement> StartReplacement(const std::string& path)
{
    try {
        return std::make_unique<FileReplacement>(path);
    } catch (const FileAccessError& error) {
        FailCreate(path, error);
    }
}

// Writes and renames; `beforeCommit` may still refuse, leaving the old file.
template <typename Check> void Replace(const std::string& path, const std::string& bytes, Check beforeCommit)
{
    const std::unique_ptr<FileReplacement> file = StartReplacement(path);
    try {
        file->write(bytes);
        beforeCommit();
        file->commit();
    } catch (const FileAccessError& error) {
        FailCreate(path, error);
    }
}

} // namespace

std::string SystemPath(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

DecodedText LoadTextFile(const std::string& path)
{
    std::unique_ptr<ReadableFile> file;
    try {
        file = std::make_unique<ReadableFile>(path);
    } catch (const FileAccessError& error) {
        FailOpen(path, error);
    }
    return Decoded(ReadAll(*file, path));
}

void SaveTextFile(const std::string& path, const std::string& utf8, TextFileEncoding encoding)
{
    Replace(path, EncodedWithinLimit(path, utf8, encoding), [] {});
}

void CheckTextFileCanBeSaved(const std::string& path)
{
    // The temporary file is really made, and dropped: nothing short of that
    // tells a read-only file system or a full quota from a writable folder.
    StartReplacement(path);
}

RenewalFile::RenewalFile(const std::string& path) : m_path(path)
{
    const auto deadline = std::chrono::steady_clock::now() + RenewalLockWait;
    for (;;) {
        try {
            m_file = std::make_unique<ReadableFile>(path);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!m_file->lock(std::max(left, std::chrono::milliseconds(0)))) {
                throw Failure("Another renewal of the file " + Quoted(path) + " is running; try again later.");
            }
        } catch (const FileAccessError& error) {
            FailOpen(path, error);
        }
        // The renewal that held the lock has put a new file in place of the
        // one locked here: lock that one instead.
        if (m_file->isStillAt(path)) {
            break;
        }
    }
    m_bytes = ReadAll(*m_file, path);
    m_file->finishReading();
    m_contents = Decoded(m_bytes);
}

RenewalFile::~RenewalFile() = default;

void RenewalFile::checkCanBeReplaced() const
{
    CheckTextFileCanBeSaved(m_path);
    if (m_bytes.size() > MaxTextFileBytes - MaxRenewalGrowthBytes) {
        throw Failure("The file " + Quoted(m_path) + " is too large to be renewed: it could grow past " +
                      SizeText(MaxTextFileBytes) + ".");
    }
}

void RenewalFile::replace(const std::string& utf8, TextFileEncoding encoding) const
{
    Replace(m_path, EncodedWithinLimit(m_path, utf8, encoding), [this] {
        // The window or an editor may have saved the file while the service
        // answered; their edit wins. A file gone or unreadable changed too.
        QByteArray now;
        try {
            ReadableFile current(m_path);
            now = ReadAll(current, m_path);
        } catch (const std::exception&) {
        } catch (const FileAccessError&) {
        }
        if (now != m_bytes || !m_file->isStillAt(m_path)) {
            throw Failure("The file " + Quoted(m_path) + " changed while it was being renewed; nothing was written.");
        }
    });
}

} // namespace corvinel
