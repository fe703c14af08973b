// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_TEXTAREA_H
#define CORVINEL_UI_TEXTAREA_H

#include "core/TextEncoding.h"

#include <QString>

#include <string>

class QPlainTextEdit;

namespace corvinel {

// Shows bytes (UTF-8) in a text area; every line end (CR LF, LF, CR) becomes
// one line break, and whatever the area held before is replaced.
void SetAreaText(QPlainTextEdit& area, const std::string& utf8);
// The area's text as UTF-8 with CR LF between lines (no line end added after
// the last line).
std::string AreaText(const QPlainTextEdit& area);

// The encoding the area's lines are written in: that of the last file read
// into it, UTF-8 without a mark until then.
TextFileEncoding AreaFileEncoding(const QPlainTextEdit& area);
void SetAreaFileEncoding(QPlainTextEdit& area, TextFileEncoding encoding);

// Writes the area's lines, each followed by CR LF, in the area's file
// encoding. Failure: "Unable to create file "%s": %s".
void SaveLinesToFile(const QPlainTextEdit& area, const QString& path);
// Replaces the area's text with the file's, records the file's encoding.
// Failure: "Unable to open file "%s": %s".
void LoadLinesFromFile(QPlainTextEdit& area, const QString& path);

} // namespace corvinel

#endif
