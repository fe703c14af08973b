#ifndef CORVINEL_CORE_FAILURE_H
#define CORVINEL_CORE_FAILURE_H

#include <stdexcept>
#include <string>

namespace corvinel {

// The program's one failure type. Its message is the exact text the user sees
// in the error prompt; nothing between the throw and the prompt rewrites it.
// The cause beside it says why, in the words of whatever noticed (libcurl's
// error text, the TLS library's reason, the certificate check's result), so
// that one message can still be told apart: "certificate has expired" from
// "connection refused". It stays out of the prompt.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, const std::string& cause = {})
        : std::runtime_error(message), m_cause(cause)
    {
    }

    // Empty when the message says it all.
    const char* cause() const noexcept { return m_cause.what(); }

private:
    // A runtime_error rather than a string: copying it cannot throw.
    std::runtime_error m_cause;
};

// The message followed by the cause, when there is one: "message (cause)".
// For standard error and for detail asked for; the prompt shows the message.
inline std::string MessageWithCause(const Failure& failure)
{
    const std::string cause = failure.cause();
    return cause.empty() ? std::string(failure.what()) : failure.what() + (" (" + cause + ")");
}

} // namespace corvinel

#endif
