// SPDX-License-Identifier: GPL-3.0-or-later
// OpenVPN GUI runs on Windows only.
#include "cli/ProfileCopies.h"

namespace corvinel {

OpenVpnGuiFolders OpenVpnGuiConfigFolders()
{
    return {};
}

} // namespace corvinel
