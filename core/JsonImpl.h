// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_JSONIMPL_H
#define CORVINEL_CORE_JSONIMPL_H

// What the JSON reader, the value storage and the display text share; no
// other code includes this.

#include "core/Json.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvinel {

struct JsonDocument::Impl {
    // The body copied once; strings are decoded in place and point into it.
    std::unique_ptr<char[]> buffer;
    // The items of every array and object, in blocks that never move, so a
    // container points straight at its items.
    std::vector<std::unique_ptr<std::byte[]>> blocks;
    std::size_t nodeCount = 0;
    JsonValue root;
};

inline constexpr const char* InvalidTypeCastText = "Invalid type cast";

// The text form of a scalar value, as MemberText gives it; null, arrays and
// objects fail.
void AppendJsonScalarText(std::string& out, const JsonValue& value);

} // namespace corvinel

#endif
