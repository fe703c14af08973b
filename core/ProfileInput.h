// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_PROFILEINPUT_H
#define CORVINEL_CORE_PROFILEINPUT_H

#include <initializer_list>
#include <string>

namespace corvinel {

// Texts from the service go into a profile that OpenVPN reads with
// "script-security 2". A line break in a one-line value, or a block's closing
// tag inside that block, would let a document add directives of its own, such
// as "up" with a command to run. Such texts fail their step instead.

// The value itself; throws Failure "The value of "<member>" spans more than one line"
// when it holds a CR or LF.
std::string OneLineValue(const std::string& member, std::string value);

// Throws Failure "The <what> holds the closing tag "<tag>"" when the text holds any of the tags.
void RequireNoClosingTag(const std::string& what, const std::string& text, std::initializer_list<const char*> tags);

} // namespace corvinel

#endif
