// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CLI_COMMANDLINE_H
#define CORVINEL_CLI_COMMANDLINE_H

#include "core/Services.h"
#include "core/Settings.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace corvinel {

// What the commands get from outside besides their arguments.
struct CommandLineContext {
    Settings settings;
    Services services; // chosen by cli/main.cpp, or by a test
    std::ostream& out; // results
    std::ostream& err; // messages for people
    // Whether to say on err which step is running (only when a person is
    // watching, i.e. standard output is a terminal).
    bool progress = false;
};

// Runs one command line (the arguments after the program's name) and
// returns the exit status: 0 done or nothing to do, 1 the work failed
// (the failure's message on err, nothing changed), 2 a usage error.
int RunCommandLine(const std::vector<std::string>& arguments, CommandLineContext& context);

} // namespace corvinel

#endif
