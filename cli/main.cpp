// SPDX-License-Identifier: GPL-3.0-or-later
// corvinel-cli: the window's steps from the command line, for servers and
// timers without a display. The one place that picks the real network,
// certificate readers and clock for the commands.
#include "cli/CommandLine.h"
#include "config/BuildSettings.h"
#include "net/NetServices.h"
#include "system/LocalClock.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

#include <iostream>
#include <string>
#include <vector>

namespace {

bool StandardOutputIsTerminal()
{
#ifdef _WIN32
    return ::_isatty(::_fileno(stdout)) != 0;
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

#ifdef _WIN32
// Windows hands main its arguments in the ANSI code page, which cannot hold
// every file name; the wide command line holds them all. The command line
// works in UTF-8, as on Linux.
std::vector<std::string> Arguments(int, char**)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 1 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1) {
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
        }
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    return arguments;
}
#else
std::vector<std::string> Arguments(int argc, char** argv)
{
    return {argv + 1, argv + argc};
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // What is written is UTF-8; a console shows it as such.
    ::SetConsoleOutputCP(CP_UTF8);
#endif
    const corvinel::Settings settings = corvinel::BuildSettings();
    corvinel::CommandLineContext context{settings,
                                         corvinel::NetServices(corvinel::NetModule::ForProgram(), settings,
                                                               &corvinel::LocalNow, &corvinel::LocalWallClock),
                                         std::cout, std::cerr, StandardOutputIsTerminal()};
    return corvinel::RunCommandLine(Arguments(argc, argv), context);
}
