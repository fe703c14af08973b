// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_FETCH_H
#define CORVINEL_CORE_FETCH_H

#include <functional>
#include <string>

namespace corvinel {

// How a step reaches the service; the caller supplies it, so the steps
// themselves do no I/O. It returns the body at `url` byte for byte and throws
// a Failure with the user-facing message otherwise. `serviceCa` is the
// service's own CA certificate (PEM) to trust for this request beside the
// caller's usual authorities; empty for none.
using FetchFunction = std::function<std::string(const std::string& url, const std::string& serviceCa)>;

} // namespace corvinel

#endif
