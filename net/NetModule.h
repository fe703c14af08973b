// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_NET_NETMODULE_H
#define CORVINEL_NET_NETMODULE_H

#include "net/NetFunctions.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corvinel {

// The network module as the program reaches it. On Linux libcurl and
// OpenSSL bring some twenty libraries with them, which would cost the window
// about as much start-up time as Qt itself; they live in libcorvinel-net.so,
// linked normally against them, which NetModule loads on the first call of
// functions(). Elsewhere the functions are linked into the program.
class NetModule {
public:
    // `load` gives the table, or nothing with the reason in `cause`; called
    // once, on the first use.
    using Loader = std::function<const NetFunctions*(std::string& cause)>;
    explicit NetModule(Loader load);

    // The program's own: on Linux the module at <program's folder>/
    // CORVINEL_NET_MODULE_PATH (../lib/corvinel/modules/libcorvinel-net.so),
    // the same in the build tree and when installed.
    static std::shared_ptr<const NetModule> ForProgram();
    // The module at `file` (Linux).
    static std::shared_ptr<const NetModule> FromFile(const std::string& file);
    // The functions linked into this binary.
    static std::shared_ptr<const NetModule> Linked(const NetFunctions& functions);

    // The module's functions, loaded on the first call. Throws the Failure
    // "Could not initialize OpenSSL library" when the module cannot be
    // loaded, on this call and every later one.
    const NetFunctions& functions() const;

private:
    Loader m_load;
    mutable std::once_flag m_once;
    mutable const NetFunctions* m_functions = nullptr;
    mutable std::string m_cause;
};

} // namespace corvinel

#endif
