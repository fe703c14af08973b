#ifndef CORVINEL_SYSTEM_MESSAGETEXT_H
#define CORVINEL_SYSTEM_MESSAGETEXT_H

#include <string>

namespace corvinel {

// A failure's message as the user reads it, in UTF-8: read as UTF-8, or as
// Latin-1 when it is not valid UTF-8; a "." is appended unless it is empty or
// already ends with one.
std::string MessageText(const std::string& message);

} // namespace corvinel

#endif
