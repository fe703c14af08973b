// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_FAILUREOF_H
#define CORVINEL_TESTS_SUPPORT_FAILUREOF_H

#include "core/Failure.h"

#include <functional>
#include <string>

namespace corvinel::test {

// The message of the Failure the call throws, or `none` when it throws none.
inline std::string FailureOf(const std::function<void()>& call, const std::string& none = "")
{
    try {
        call();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return none;
}

} // namespace corvinel::test

#endif
