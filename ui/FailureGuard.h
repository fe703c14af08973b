// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_UI_FAILUREGUARD_H
#define CORVINEL_UI_FAILUREGUARD_H

#include <exception>
#include <functional>

namespace corvinel {

// Runs a handler; a failure escaping it ends it and goes to the installed
// failure handler (the application's error prompt), and the event loop goes
// on. Handlers themselves catch nothing.
void RunGuarded(const std::function<void()>& handler);

// Installed by the application at start; tests install their own.
using FailureHandler = std::function<void(std::exception_ptr)>;
void SetFailureHandler(FailureHandler handler);
// Hands a failure to the installed handler (rethrows it when none is set).
void HandleFailure(std::exception_ptr failure);

} // namespace corvinel

#endif
