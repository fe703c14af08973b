#ifndef CORVINEL_CLI_HELPTEXT_H
#define CORVINEL_CLI_HELPTEXT_H

#include "cli/Arguments.h"
#include "core/Settings.h"

#include <string>

namespace corvinel {

// What --help prints: the program's overview for Command::None, otherwise
// the command's own.
std::string HelpText(Command command, const Settings& settings);

} // namespace corvinel

#endif
