#include "net/FetchText.h"

namespace corvinel {

const char* const UserAgentText =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36";

} // namespace corvinel
