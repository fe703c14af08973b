// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_NETFUNCTIONS_H
#define CORVINEL_NET_NETFUNCTIONS_H

// What the network module (libcorvinel-net.so) offers the program: one table
// of function pointers behind one entry point. The programs reach it through
// NetModule (net/NetModule.h) only.

#include "certificate/Certificate.h"
#include "net/ConnectTime.h"
#include "net/FetchText.h"

#include <cstddef>

namespace corvinel {

// One line per function; the table's member has the function's name and type.
#define CORVINEL_NET_FUNCTIONS(X)                                                                                      \
    X(FetchText)                                                                                                       \
    X(MeasureConnectTimes)                                                                                             \
    X(ReadCertificate)                                                                                                 \
    X(ReadsAsPrivateKey)                                                                                               \
    X(CheckIssuer)                                                                                                     \
    X(KeyBelongsToCertificate)                                                                                         \
    X(Sha256Fingerprint)

struct NetFunctions {
    // The table's size as the module was built: a module from another build
    // with another table is refused instead of called.
    std::size_t size = sizeof(NetFunctions);
#define CORVINEL_NET_FUNCTION_MEMBER(name) decltype(&corvinel::name) name = nullptr;
    CORVINEL_NET_FUNCTIONS(CORVINEL_NET_FUNCTION_MEMBER)
#undef CORVINEL_NET_FUNCTION_MEMBER
};

// The table over the functions linked into this binary: the module's own,
// and the programs that link net/ directly (Windows, the tests).
inline const NetFunctions& LinkedNetFunctions()
{
#define CORVINEL_NET_FUNCTION_ADDRESS(name) &corvinel::name,
    static const NetFunctions table{sizeof(NetFunctions), CORVINEL_NET_FUNCTIONS(CORVINEL_NET_FUNCTION_ADDRESS)};
#undef CORVINEL_NET_FUNCTION_ADDRESS
    return table;
}

// The name of the module's entry point, which returns its table.
inline constexpr const char* NetModuleEntryName = "corvinel_net_functions";

} // namespace corvinel

#endif
