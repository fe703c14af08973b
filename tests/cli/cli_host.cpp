// SPDX-License-Identifier: GPL-3.0-or-later
// corvinel-cli pointed at a test's loopback service: the same commands,
// with the settings it was built with overridden by the file that
// CORVINEL_TEST_SETTINGS names (NAME=value lines, each setting under its
// cache variable's name). Tests run it as a process of its own, as a user runs corvinel-cli.
#include "cli/CommandLine.h"
#include "config/BuildSettings.h"
#include "net/NetServices.h"
#include "system/LocalClock.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    corvinel::Settings settings = corvinel::BuildSettings();
    const char* file = std::getenv("CORVINEL_TEST_SETTINGS");
    std::ifstream in(file ? file : "");
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            corvinel::SetSettingByName(settings, line.substr(0, equals), line.substr(equals + 1));
        }
    }
    corvinel::CommandLineContext context{settings,
                                         corvinel::NetServices(corvinel::NetModule::ForProgram(), settings,
                                                               &corvinel::LocalNow, &corvinel::LocalWallClock),
                                         std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1};
    return corvinel::RunCommandLine({argv + 1, argv + argc}, context);
}
