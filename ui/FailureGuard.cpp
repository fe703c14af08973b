// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FailureGuard.h"

#include <utility>

namespace corvinel {

namespace {

// Passes whatever a guarded handler throws to one process-wide failure handler, kept in a
// function-local static that stays empty until SetFailureHandler fills it.
FailureHandler& installedHandler()
{
    static FailureHandler handler;
    return handler;
}

} // namespace

void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        HandleFailure(std::current_exception());
    }
}

void SetFailureHandler(FailureHandler handler)
{
    installedHandler() = std::move(handler);
}

void HandleFailure(std::exception_ptr failure)
{
    const FailureHandler& handler = installedHandler();
    if (!handler) {
        // Without a handler the exception also leaves RunGuarded and reaches its caller.
        std::rethrow_exception(failure);
    }
    handler(failure);
}

} // namespace corvinel
