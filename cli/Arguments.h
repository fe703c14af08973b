// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CLI_ARGUMENTS_H
#define CORVINEL_CLI_ARGUMENTS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvinel {

struct Invocation;

// An option of a command, described once: the parser, --help and the man
// page's synopsis all read it from here.
struct Option {
    std::string_view name{};  // "--port"
    std::string_view value{}; // what it takes, as --help names it ("PORT"); empty for a flag
    // When set, the only values taken, spelled as kept and compared without
    // regard to case; --help and errors name them in lower case.
    std::vector<std::string_view> choices{};
    // The value as the man page's synopsis shows it when that is neither
    // `value` nor the choices ("HOST|fastest"); upper case marks a name.
    std::string_view synopsis{};
    // Its lines in --help, '\n' between them; "{provider}" stands for the
    // default provider document.
    std::string_view help{};
    bool required = false;
    // Keeps the value (one of the choices as spelled there; empty for a
    // flag) in the invocation. Throws InvalidValue.
    void (*keep)(Invocation&, const std::string& value) = nullptr;
};

// A command of corvinel-cli. Each is one entry of CommandTable().
struct Command {
    std::string_view name{};
    std::string_view summary{};              // its line in the program's --help
    std::vector<const Option*> options{};    // in --help's order
    bool takesFile = false;                  // a FILE argument, required
    const Option* orInsteadOfFile = nullptr; // given, FILE may be left out
    std::string_view description{};          // --help's text between usage and options, lines ending in '\n'
};

// The commands, in the order --help and the man page list them. Defined
// beside the commands' run functions (cli/CommandLine.cpp).
const std::vector<const Command*>& CommandTable();

// A command line taken apart; values are checked as far as they can be
// without the service.
struct Invocation {
    const Command* command = nullptr;
    bool help = false;
    bool version = false;
    bool verbose = false; // a failure's cause beside its message
    bool latency = false;
    std::optional<std::string> provider;
    std::optional<std::string> gateway; // a host, or "fastest"
    std::optional<std::string> port;    // a port number, "1" to "65535"
    std::optional<std::string> proto;   // "TCP" or "UDP", as the choice lists spell them
    std::optional<std::string> os;      // "Windows", "Linux" or "macOS"
    std::optional<std::string> output;
    std::optional<std::string> file;
    std::optional<std::string> connection; // a NetworkManager connection's name or UUID
    std::optional<int> expiresWithinDays;
    int fallbacks = 0; // further gateways for the profile to try, 0 to 2
};

// A value an option does not take; the message says why.
class InvalidValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that cannot be run; the message says what is wrong.
class UsageError : public std::runtime_error {
public:
    UsageError(const Command* command, const std::string& message) : std::runtime_error(message), m_command(command) {}
    const Command* command() const { return m_command; } // nullptr before a command was known

private:
    const Command* m_command;
};

// The arguments after the program's name. --help and --version win over
// anything else on the line. Throws UsageError.
Invocation ParseArguments(const std::vector<std::string>& arguments);

} // namespace corvinel

#endif
