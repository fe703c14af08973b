// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_CORE_TEXTLINES_H
#define CORVINEL_TESTS_CORE_TEXTLINES_H

#include <string>
#include <vector>

namespace corvinel::test {

// The lines of a profile text; an LF alone does not end a line.
inline std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    lines.push_back(text.substr(from));
    return lines;
}

} // namespace corvinel::test

#endif
