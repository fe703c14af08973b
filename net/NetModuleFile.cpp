// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the network module from a file: dlopen, once per NetModule.
#include "net/NetModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace corvinel {

std::shared_ptr<const NetModule> NetModule::FromFile(const std::string& file)
{
    return std::make_shared<NetModule>([file](std::string& cause) -> const NetFunctions* {
        // Never closed: the module's code runs until the program ends.
        void* const library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            cause = ::dlerror();
            return nullptr;
        }
        using Entry = const NetFunctions* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(library, NetModuleEntryName));
        if (entry == nullptr) {
            cause = ::dlerror();
            return nullptr;
        }
        return entry();
    });
}

std::shared_ptr<const NetModule> NetModule::ForProgram()
{
    static const std::shared_ptr<const NetModule> module = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            return std::make_shared<const NetModule>(
                [message = error.message()](std::string& cause) -> const NetFunctions* {
                    cause = "/proc/self/exe: " + message;
                    return nullptr;
                });
        }
        return FromFile((program.parent_path() / CORVINEL_NET_MODULE_PATH).lexically_normal().string());
    }();
    return module;
}

} // namespace corvinel
