#include "system/TextFile.h"

#include "core/Chars.h"
#include "core/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace corvinel {

namespace {

[[noreturn]] void FailCreate(const QString& path, const QString& reason)
{
    throw Failure("Unable to create file \"" + path.toStdString() + "\": " + reason.toStdString());
}

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Qt words some refusals its own way ("Existing file ... is not writable",
// "Filename refers to a directory"); the user gets the system's text.
QString OpenFailureReason(const QString& path, const QFileDevice& file, bool forWriting)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return SystemErrorText(EISDIR);
    }
    if (forWriting && info.exists()) {
#ifdef Q_OS_UNIX
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
            return SystemErrorText(errno);
        }
#else
        if (!info.isWritable()) {
            return SystemErrorText(EACCES);
        }
#endif
    }
    return file.errorString();
}

} // namespace

DecodedText LoadTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString reason = OpenFailureReason(path, file, false);
        throw Failure("Unable to open file \"" + path.toStdString() + "\": " + reason.toStdString());
    }
    // Read in pieces against the limit: a device or a file still growing
    // may hold more than its size says.
    auto tooLarge = [&path] {
        throw Failure("The file \"" + path.toStdString() + "\" is larger than " +
                      SizeText(MaxTextFileBytes) + ".");
    };
    if (file.size() > MaxTextFileBytes) {
        tooLarge();
    }
    QByteArray bytes;
    char piece[65536];
    qint64 n;
    while ((n = file.read(piece, sizeof piece)) > 0) {
        if (n > MaxTextFileBytes - bytes.size()) {
            tooLarge();
        }
        bytes.append(piece, n);
    }
    // A read that fails part-way must not pass for the end of the file.
    if (n < 0) {
        throw Failure("Unable to read file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    }
    file.close();
    return DecodeTextFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void SaveTextFile(const QString& path, const std::string& utf8, TextFileEncoding encoding)
{
    const std::string bytes = EncodeTextFile(utf8, encoding);

    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        FailCreate(path, OpenFailureReason(path, file, true));
    }
    // Any failure from here on drops the temporary file; the target stays
    // as it was.
    auto fail = [&file, &path](int error) {
        const QString reason = error != 0 ? SystemErrorText(error) : file.errorString();
        file.cancelWriting();
        FailCreate(path, reason);
    };
    // QSaveFile copies an existing file's permissions; a new one would get
    // 0666 less the umask, more than a file holding a private key should.
    if (!existed && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(0);
    }
    // Qt 6.4 reports a full disk only through errno (its own text is
    // "Unknown error"), and commit() renames even after a failed flush, so
    // both the write and the flush are checked here before committing.
    const auto size = static_cast<qint64>(bytes.size());
    errno = 0;
    if (file.write(bytes.data(), size) != size || file.error() != QFileDevice::NoError) {
        fail(errno);
    }
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        fail(errno);
    }
    if (!file.commit()) {
        FailCreate(path, file.errorString());
    }
}

} // namespace corvinel
