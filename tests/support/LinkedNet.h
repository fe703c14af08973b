// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_LINKEDNET_H
#define CORVINEL_TESTS_SUPPORT_LINKEDNET_H

// The network functions linked into the test program, behind the NetModule
// the programs load (the module's own loading is tested in NetModule_test).

#include "net/NetModule.h"

#include <memory>

namespace corvinel::test {

inline std::shared_ptr<const NetModule> LinkedNet()
{
    static const std::shared_ptr<const NetModule> module = NetModule::Linked(LinkedNetFunctions());
    return module;
}

} // namespace corvinel::test

#endif
