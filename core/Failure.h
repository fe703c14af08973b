// SPDX-License-Identifier: GPL-3.0-or-later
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
// The few failures a step acts on instead of only passing them on.
enum class FailureKind {
    Other,
    // The server's certificate did not verify against the authorities the
    // request trusted: a renewal then asks the provider for its current CA.
    ServerNotTrusted,
};

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, const std::string& cause = {}, FailureKind kind = FailureKind::Other)
        : std::runtime_error(message), m_cause(cause), m_kind(kind)
    {}

    // Empty when the message says it all.
    const char* cause() const noexcept { return m_cause.what(); }
    FailureKind kind() const noexcept { return m_kind; }

private:
    // A runtime_error rather than a string: copying it cannot throw.
    std::runtime_error m_cause;
    FailureKind m_kind;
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
