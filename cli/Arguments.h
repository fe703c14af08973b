#ifndef CORVINEL_CLI_ARGUMENTS_H
#define CORVINEL_CLI_ARGUMENTS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvinel {

enum class Command { None, Gateways, Generate, Renew, Schedule, Show, Unschedule };

// A command line taken apart; values are checked as far as they can be
// without the service.
struct Invocation {
    Command command = Command::None;
    bool help = false;
    bool version = false;
    bool verbose = false;  // a failure's cause beside its message
    bool latency = false;
    std::optional<std::string> provider;
    std::optional<std::string> gateway;  // a host, or "fastest"
    std::optional<std::string> port;     // a port number, "1" to "65535"
    std::optional<std::string> proto;    // "TCP" or "UDP", as the choice lists spell them
    std::optional<std::string> os;       // "Windows", "Linux" or "macOS"
    std::optional<std::string> output;
    std::optional<std::string> file;
    std::optional<std::string> connection;  // a NetworkManager connection's name or UUID
    std::optional<int> expiresWithinDays;
    int fallbacks = 0;  // further gateways for the profile to try, 0 to 2
};

// A command line that cannot be run; the message says what is wrong.
class UsageError : public std::runtime_error {
public:
    UsageError(Command command, const std::string& message) : std::runtime_error(message), m_command(command) {}
    Command command() const { return m_command; }

private:
    Command m_command;
};

// The arguments after the program's name. --help and --version win over
// anything else on the line. Throws UsageError.
Invocation ParseArguments(const std::vector<std::string>& arguments);

// "gateways", "generate", ...; empty for Command::None.
std::string CommandName(Command command);

} // namespace corvinel

#endif
