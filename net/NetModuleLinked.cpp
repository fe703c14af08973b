// SPDX-License-Identifier: GPL-3.0-or-later
// Where net/ is linked into the program (Windows): the module is the program.
#include "net/NetModule.h"

namespace corvinel {

std::shared_ptr<const NetModule> NetModule::ForProgram()
{
    static const std::shared_ptr<const NetModule> module = Linked(LinkedNetFunctions());
    return module;
}

} // namespace corvinel
