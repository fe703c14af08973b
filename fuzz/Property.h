// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_FUZZ_PROPERTY_H
#define CORVINEL_FUZZ_PROPERTY_H

#include <cstdio>
#include <cstdlib>

// A broken property is a finding like a crash: libFuzzer keeps the input.
#define PROPERTY(condition)                                                                                            \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

#endif
