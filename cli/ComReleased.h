// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CLI_COMRELEASED_H
#define CORVINEL_CLI_COMRELEASED_H

namespace corvinel {

// A COM interface pointer released when it goes out of scope (Windows).
template <typename T> struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p != nullptr) {
            p->Release();
        }
    }
    T* operator->() const { return p; }
};

} // namespace corvinel

#endif
