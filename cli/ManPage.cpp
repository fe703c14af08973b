// SPDX-License-Identifier: GPL-3.0-or-later
// Writes corvinel-cli's man page: its hand-written text, with the synopsis
// of each command made from the command table, so that the page lists the
// commands and options the program takes.
//
//     corvinel_cli_man_page TEMPLATE PAGE
#include "cli/HelpText.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "Usage: corvinel_cli_man_page TEMPLATE PAGE\n";
        return 2;
    }
    const std::string marker = ".\\\" Each command's synopsis comes here, from the command table.\n";
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    const std::size_t at = page.find(marker);
    if (!in || at == std::string::npos || page.find(marker, at + 1) != std::string::npos) {
        std::cerr << argv[1] << ": no line, or more than one, reading " << marker;
        return 1;
    }
    page.replace(at, marker.size(), corvinel::ManSynopsis());
    std::ofstream out(argv[2], std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
