// corvinel-cli: the window's steps from the command line, for servers and
// timers without a display.
#include "app/BuildSettings.h"
#include "cli/CommandLine.h"
#include "system/SystemRegionalSettings.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    corvinel::CommandLineContext context{corvinel::BuildSettings(), &corvinel::LocalNow, std::cout, std::cerr,
                                         ::isatty(STDOUT_FILENO) == 1};
    return corvinel::RunCommandLine({argv + 1, argv + argc}, context);
}
