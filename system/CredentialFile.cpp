// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/CredentialFile.h"

#include "core/Failure.h"
#include "system/FileAccess.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace corvinel {
namespace {

// Certificates and keys are a few kilobytes; nothing bigger is read.
constexpr qint64 MaxCredentialFileBytes = qint64{1} << 20;

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

[[noreturn]] void Fail(const std::string& path, const FileAccessError& error)
{
    throw Failure(Quoted(path) + ": " + error.reason.toStdString());
}

} // namespace

std::string ReadCredentialFile(const std::string& path)
{
    std::string bytes;
    try {
        ReadableFile file(path);
        char piece[4096];
        qint64 n;
        while ((n = file.read(piece, sizeof piece)) > 0) {
            if (n > MaxCredentialFileBytes - static_cast<qint64>(bytes.size())) {
                throw Failure(Quoted(path) + ": larger than 1 MiB");
            }
            bytes.append(piece, static_cast<std::size_t>(n));
        }
    } catch (const FileAccessError& error) {
        Fail(path, error);
    }
    return bytes;
}

CredentialFiles::CredentialFiles(const std::vector<std::string>& paths) : m_paths(paths)
{
    for (const std::string& path : m_paths) {
        try {
            m_replacements.push_back(std::make_unique<FileReplacement>(path));
        } catch (const FileAccessError& error) {
            Fail(path, error);
        }
    }
}

CredentialFiles::~CredentialFiles() = default;

void CredentialFiles::replace(const std::vector<std::string>& bytes)
{
    // Those left out are never written; their new files go when this does.
    const std::size_t count = std::min(bytes.size(), m_replacements.size());
    std::size_t index = 0;
    try {
        for (; index < count; ++index) {
            m_replacements[index]->write(bytes[index]);
        }
        // The last one is never put back: it alone needs no old file kept.
        for (index = 0; index < count; ++index) {
            if (index + 1 < count) {
                m_replacements[index]->commitKeepingOld();
            } else {
                m_replacements[index]->commit();
            }
        }
    } catch (const FileAccessError& error) {
        std::string notBack;
        for (std::size_t back = 0; back < index; ++back) {
            try {
                m_replacements[back]->revert();
            } catch (const FileAccessError& again) {
                notBack += "; " + Quoted(m_paths[back]) + " could not be put back: " + again.reason.toStdString();
            }
        }
        throw Failure(Quoted(m_paths[index]) + ": " + error.reason.toStdString() + notBack);
    }
}

bool SameFile(const std::string& first, const std::string& second)
{
    if (first == second) {
        return true;
    }
    const QString canonical = QFileInfo(QString::fromStdString(first)).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(QString::fromStdString(second)).canonicalFilePath();
}

} // namespace corvinel
