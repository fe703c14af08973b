// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: a path names a file, a folder or nothing (a device name such as
// NUL is no file to QFileInfo); locks are lock files; owners and access
// lists stay with QSaveFile's own handling.
#include "system/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <optional>

namespace corvinel {

namespace {

[[noreturn]] void FailUnlessRegular(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        throw FileAccessError{QString::fromLocal8Bit(std::strerror(EISDIR))};
    }
    throw FileAccessError{QStringLiteral("Not a regular file")};
}

bool IsFileOrNothing(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

} // namespace

struct ReadableFile::Impl {
    QFile file;
    std::unique_ptr<QLockFile> lock;
};

ReadableFile::ReadableFile(const std::string& name) : m_impl(std::make_unique<Impl>())
{
    const QString path = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile()) {
        FailUnlessRegular(path);
    }
    m_impl->file.setFileName(path);
    if (!m_impl->file.open(QIODevice::ReadOnly)) {
        throw FileAccessError{m_impl->file.errorString()};
    }
}

ReadableFile::~ReadableFile() = default;

qint64 ReadableFile::size() const
{
    return m_impl->file.size();
}

qint64 ReadableFile::read(char* data, qint64 max)
{
    const qint64 n = m_impl->file.read(data, max);
    if (n < 0) {
        throw FileAccessError{m_impl->file.errorString()};
    }
    return n;
}

bool ReadableFile::lock(std::chrono::milliseconds wait)
{
    m_impl->lock = std::make_unique<QLockFile>(m_impl->file.fileName() + QStringLiteral(".lock"));
    return m_impl->lock->tryLock(static_cast<int>(wait.count()));
}

void ReadableFile::finishReading()
{
    // Windows refuses to rename a file over one that is open, ours included.
    m_impl->file.close();
}

bool ReadableFile::isStillAt(const std::string&) const
{
    // The lock file is what renewals agree on; an edit made meanwhile shows
    // in the bytes, which a renewal compares before it replaces the file.
    return true;
}

struct FileReplacement::Impl {
    QString path;
    std::unique_ptr<QSaveFile> file;
    bool committed = false;
    // What commitKeepingOld() replaced, for revert(); nullopt: no file was there.
    std::optional<QByteArray> old;
};

FileReplacement::FileReplacement(const std::string& name) : m_impl(std::make_unique<Impl>())
{
    const QString path = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!IsFileOrNothing(path)) {
        FailUnlessRegular(path);
    }
    const bool existed = QFileInfo::exists(path);
    m_impl->path = path;
    m_impl->file = std::make_unique<QSaveFile>(path);
    if (!m_impl->file->open(QIODevice::WriteOnly)) {
        throw FileAccessError{m_impl->file->errorString()};
    }
    if (!existed && !m_impl->file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw FileAccessError{m_impl->file->errorString()};
    }
}

FileReplacement::~FileReplacement()
{
    if (m_impl->file && m_impl->file->isOpen()) {
        m_impl->file->cancelWriting();
    }
}

void FileReplacement::write(const std::string& bytes)
{
    const auto size = static_cast<qint64>(bytes.size());
    if (m_impl->file->write(bytes.data(), size) != size || !m_impl->file->flush()) {
        throw FileAccessError{m_impl->file->errorString()};
    }
}

void FileReplacement::commit()
{
    if (!m_impl->file->commit()) {
        throw FileAccessError{m_impl->file->errorString()};
    }
    m_impl->committed = true;
}

// Windows keeps no second name for an open file's contents that a rename
// could bring back: the old bytes are held and written back through a
// replacement of their own.
void FileReplacement::commitKeepingOld()
{
    if (QFileInfo::exists(m_impl->path)) {
        QFile old(m_impl->path);
        if (!old.open(QIODevice::ReadOnly)) {
            throw FileAccessError{old.errorString()};
        }
        m_impl->old = old.readAll();
        if (old.error() != QFileDevice::NoError) {
            throw FileAccessError{old.errorString()};
        }
    }
    commit();
}

void FileReplacement::revert()
{
    if (!m_impl->committed) {
        return;
    }
    if (!m_impl->old) {
        QFile added(m_impl->path);
        if (!added.remove()) {
            throw FileAccessError{added.errorString()};
        }
    } else {
        QSaveFile back(m_impl->path);
        if (!back.open(QIODevice::WriteOnly) || back.write(*m_impl->old) != m_impl->old->size() || !back.commit()) {
            throw FileAccessError{back.errorString()};
        }
    }
    m_impl->committed = false;
}

std::string AbsoluteFilePath(const std::string& name)
{
    const QFileInfo info(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    const QString folder = info.absoluteDir().canonicalPath();
    const QString path =
        folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
    return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

} // namespace corvinel
