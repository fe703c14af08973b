#ifndef CORVINEL_SYSTEM_TEXTFILE_H
#define CORVINEL_SYSTEM_TEXTFILE_H

#include "core/TextEncoding.h"

#include <QString>

#include <string>

namespace corvinel {

// Profile files on disk, for the window and the command line alike.

// The file's bytes decoded by their mark (core/TextEncoding.h).
// Failure: "Unable to open file "%s": %s".
DecodedText LoadTextFile(const QString& path);

// The text encoded, then put in place of the file at once: written to a
// temporary file beside it and renamed over it only when every byte is on
// disk, so a failed save leaves the old file as it was. A new file is
// readable by its owner only; a replaced one keeps its permissions.
// Failure: "Unable to create file "%s": %s".
void SaveTextFile(const QString& path, const std::string& utf8, TextFileEncoding encoding);

} // namespace corvinel

#endif
