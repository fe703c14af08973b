#ifndef CORVINEL_CORE_FAILURE_H
#define CORVINEL_CORE_FAILURE_H

#include <stdexcept>
#include <string>

namespace corvinel {

// The program's one failure type. Its message is the exact text the user sees
// in the error prompt; nothing between the throw and the prompt rewrites it.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A failure that ends a handler without any prompt.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

} // namespace corvinel

#endif
