// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CLI_HELPTEXT_H
#define CORVINEL_CLI_HELPTEXT_H

#include "cli/Arguments.h"
#include "core/Settings.h"

#include <string>

namespace corvinel {

// What --help prints: the program's overview for nullptr, otherwise the
// command's own.
std::string HelpText(const Command* command, const Settings& settings);

// The SYNOPSIS lines of the man page for every command, in troff, each
// form of a command ending in ".br".
std::string ManSynopsis();

} // namespace corvinel

#endif
