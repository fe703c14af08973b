// SPDX-License-Identifier: GPL-3.0-or-later
// The one symbol the network module exports; everything else in it stays
// hidden, the libraries it links included.
#include "net/NetFunctions.h"

extern "C" __attribute__((visibility("default"))) const corvinel::NetFunctions* corvinel_net_functions()
{
    return &corvinel::LinkedNetFunctions();
}
