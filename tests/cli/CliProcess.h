// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_CLI_CLIPROCESS_H
#define CORVINEL_TESTS_CLI_CLIPROCESS_H

// Runs a command-line program as a process of its own, the way a shell
// does, and collects its exit status and both output streams.

#include <string>
#include <vector>

namespace corvinel::test {

struct ProcessResult {
    int status = -1; // the exit status; -1 when a signal ended it
    std::string out;
    std::string err;
};

// The environment is the test's own without DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM (a server or a timer has no display), plus `environment`
// (NAME=value entries). Standard input is /dev/null; standard output is a
// pipe, or a terminal (a pseudo-terminal, as when a person watches) when
// asked.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}, bool outputToTerminal = false);

} // namespace corvinel::test

#endif
