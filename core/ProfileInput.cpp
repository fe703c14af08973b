// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProfileInput.h"

#include "core/Failure.h"

#include <utility>

namespace corvinel {

std::string OneLineValue(const std::string& member, std::string value)
{
    if (value.find_first_of("\r\n") != std::string::npos) {
        throw Failure("The value of \"" + member + "\" spans more than one line");
    }
    return value;
}

void RequireNoClosingTag(const std::string& what, const std::string& text, std::initializer_list<const char*> tags)
{
    for (const char* tag : tags) {
        if (text.find(tag) != std::string::npos) {
            throw Failure("The " + what + " holds the closing tag \"" + tag + "\"");
        }
    }
}

} // namespace corvinel
