#ifndef CORVINEL_SYSTEM_TEXTFILE_H
#define CORVINEL_SYSTEM_TEXTFILE_H

#include "core/TextEncoding.h"

#include <QString>

#include <string>

namespace corvinel {

// Profile files on disk, for the window and the command line alike.

// Profiles are a few kilobytes; a file beyond this is not read at all.
inline constexpr qint64 MaxTextFileBytes = qint64{16} << 20;

// The file's bytes decoded by their mark (core/TextEncoding.h).
// Failures: "Unable to open file "%s": %s"; "Unable to read file "%s": %s";
// "The file "%s" is larger than 16 MiB.".
DecodedText LoadTextFile(const QString& path);

// The text encoded, then put in place of the file at once: written to a
// temporary file beside it and renamed over it only when every byte is on
// disk, so a failed save leaves the old file as it was. A new file is
// readable by its owner only; a replaced one keeps its permissions.
// Failure: "Unable to create file "%s": %s".
void SaveTextFile(const QString& path, const std::string& utf8, TextFileEncoding encoding);

} // namespace corvinel

#endif
