// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/NetModule.h"

#include "net/NetError.h"

#include <utility>

namespace corvinel {

NetModule::NetModule(Loader load) : m_load(std::move(load)) {}

std::shared_ptr<const NetModule> NetModule::Linked(const NetFunctions& functions)
{
    return std::make_shared<NetModule>([&functions](std::string&) { return &functions; });
}

const NetFunctions& NetModule::functions() const
{
    std::call_once(m_once, [this] {
        const NetFunctions* functions = m_load(m_cause);
        if (functions != nullptr && functions->size != sizeof(NetFunctions)) {
            m_cause = "the module's function table is not this program's";
            functions = nullptr;
        }
        m_functions = functions;
    });
    if (m_functions == nullptr) {
        ThrowNetError(NetError::TlsInitFailed, {}, m_cause);
    }
    return *m_functions;
}

} // namespace corvinel
