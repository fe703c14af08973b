// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_MESSAGETEXT_H
#define CORVINEL_SYSTEM_MESSAGETEXT_H

#include <string>

namespace corvinel {

// A failure's message as the user reads it, in UTF-8: read as UTF-8, or as
// Latin-1 when it is not valid UTF-8; a "." is appended unless it is empty or
// already ends with one.
std::string MessageText(const std::string& message);

// The same sentence for a terminal or a log. On Linux its bytes stay as
// they are: a file name that is not UTF-8 reads as the user's own tools
// show it. On Windows, whose file names reach messages as UTF-8, bytes that
// are not UTF-8 come from a system text in the ANSI code page and are read
// as MessageText reads them.
std::string MessageSentence(const std::string& message);

} // namespace corvinel

#endif
