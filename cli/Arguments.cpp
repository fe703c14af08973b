#include "cli/Arguments.h"

#include "core/Chars.h"
#include "core/Gateways.h"

#include <algorithm>
#include <array>
#include <set>

namespace corvinel {

namespace {

struct CommandEntry {
    Command command;
    const char* name;
};

constexpr std::array<CommandEntry, 6> Commands{{
    {Command::Gateways, "gateways"},
    {Command::Generate, "generate"},
    {Command::Renew, "renew"},
    {Command::Schedule, "schedule"},
    {Command::Show, "show"},
    {Command::Unschedule, "unschedule"},
}};

bool TakesFile(Command command)
{
    return command == Command::Renew || command == Command::Schedule || command == Command::Show ||
           command == Command::Unschedule;
}

// The value as the program spells it, when it is one of the allowed ones
// (compared without regard to case).
std::optional<std::string> OneOf(const std::string& value, std::initializer_list<const char*> allowed)
{
    for (const char* spelling : allowed) {
        if (AsciiLower(value) == AsciiLower(spelling)) {
            return spelling;
        }
    }
    return std::nullopt;
}

bool IsHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

class Parser {
public:
    Parser(Command command, Invocation& invocation) : m_command(command), m_invocation(invocation) {}

    [[noreturn]] void fail(const std::string& message) const { throw UsageError(m_command, message); }

    void option(const std::string& name, const std::optional<std::string>& value)
    {
        const bool gateways = m_command == Command::Gateways;
        const bool generate = m_command == Command::Generate;
        if (name == "--verbose") {
            if (value) {
                fail("--verbose takes no value");
            }
            m_invocation.verbose = true;
        } else if (name == "--latency" && gateways) {
            if (value) {
                fail("--latency takes no value");
            }
            m_invocation.latency = true;
        } else if (name == "--provider" && (gateways || generate)) {
            set(m_invocation.provider, name, value);
        } else if (name == "--gateway" && generate) {
            set(m_invocation.gateway, name, value);
        } else if (name == "--port" && generate) {
            // Which ports the gateway offers is known once the service has answered.
            set(m_invocation.port, name, value);
            if (!IsPortText(*m_invocation.port)) {
                fail("--port must be a port number from 1 to 65535, not \"" + *value + "\"");
            }
        } else if (name == "--proto" && generate) {
            set(m_invocation.proto, name, value);
            m_invocation.proto = OneOf(*value, {"TCP", "UDP"});
            if (!m_invocation.proto) {
                fail("--proto must be tcp or udp, not \"" + *value + "\"");
            }
        } else if (name == "--os" && generate) {
            set(m_invocation.os, name, value);
            m_invocation.os = OneOf(*value, {"Windows", "Linux", "macOS"});
            if (!m_invocation.os) {
                fail("--os must be windows, linux or macos, not \"" + *value + "\"");
            }
        } else if (name == "--fallbacks" && generate) {
            std::optional<std::string> text;
            set(text, name, value);
            if (*text != "0" && *text != "1" && *text != "2") {
                fail("--fallbacks must be 0, 1 or 2, not \"" + *text + "\"");
            }
            m_invocation.fallbacks = std::stoi(*text);
        } else if (name == "--output" && generate) {
            set(m_invocation.output, name, value);
        } else if (name == "--if-expires-within" && m_command == Command::Renew) {
            std::optional<std::string> text;
            set(text, name, value);
            m_invocation.expiresWithinDays = Days(*text);
        } else if (name == "--connection" && m_command == Command::Renew) {
            set(m_invocation.connection, name, value);
        } else {
            fail("unknown option \"" + name + "\"");
        }
    }

    void positional(const std::string& argument)
    {
        if (TakesFile(m_command) && !m_invocation.file) {
            if (argument.empty()) {
                fail("FILE must not be empty");
            }
            m_invocation.file = argument;
            return;
        }
        fail("unexpected argument \"" + argument + "\"");
    }

    bool takesValue(const std::string& name) const { return name != "--latency" && name != "--verbose"; }

private:
    // The value of an option given once, not empty.
    void set(std::optional<std::string>& target, const std::string& name, const std::optional<std::string>& value)
    {
        if (!m_seen.insert(name).second) {
            fail(name + " is given twice");
        }
        if (!value || value->empty()) {
            fail(name + " needs a value");
        }
        target = *value;
    }

    int Days(const std::string& text) const
    {
        // Up to a hundred years; anything else is a mistake, not a wish.
        const bool digits = text.size() <= 5 && AllAsciiDigits(text);
        if (!digits || std::stoi(text) > 36500) {
            fail("--if-expires-within must be a number of days from 0 to 36500, not \"" + text + "\"");
        }
        return std::stoi(text);
    }

    Command m_command;
    Invocation& m_invocation;
    std::set<std::string> m_seen;
};

} // namespace

std::string CommandName(Command command)
{
    for (const CommandEntry& entry : Commands) {
        if (entry.command == command) {
            return entry.name;
        }
    }
    return {};
}

Invocation ParseArguments(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    auto rest = arguments.begin();
    // The one option of every command may also stand before the command.
    for (; rest != arguments.end() && *rest == "--verbose"; ++rest) {
        invocation.verbose = true;
    }
    if (rest != arguments.end() && !rest->starts_with("-")) {
        const auto entry = std::find_if(Commands.begin(), Commands.end(),
                                        [&](const CommandEntry& e) { return *rest == e.name; });
        if (entry == Commands.end()) {
            throw UsageError(Command::None, "unknown command \"" + *rest + "\"");
        }
        invocation.command = entry->command;
        ++rest;
    }

    // --help and --version win, wherever they stand before a "--".
    const auto end = std::find(rest, arguments.end(), std::string("--"));
    if (std::any_of(rest, end, IsHelp)) {
        invocation.help = true;
        return invocation;
    }
    if (std::find(rest, end, std::string("--version")) != end) {
        invocation.version = true;
        return invocation;
    }
    if (invocation.command == Command::None) {
        if (rest == arguments.end()) {
            throw UsageError(Command::None, "no command given");
        }
        throw UsageError(Command::None, rest->starts_with("-") ? "unknown option \"" + *rest + "\""
                                                               : "unknown command \"" + *rest + "\"");
    }

    Parser parser(invocation.command, invocation);
    bool optionsEnded = false;
    for (auto it = rest; it != arguments.end(); ++it) {
        const std::string& argument = *it;
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            parser.positional(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (const auto equals = argument.find('='); equals != std::string::npos && argument.starts_with("--")) {
            parser.option(argument.substr(0, equals), argument.substr(equals + 1));
        } else if (!parser.takesValue(argument)) {
            parser.option(argument, std::nullopt);
        } else if (std::next(it) != arguments.end()) {
            // An option's value may itself begin with "-" (a file name).
            parser.option(argument, *++it);
        } else {
            parser.option(argument, std::nullopt);
        }
    }

    if (invocation.command == Command::Generate && !invocation.output) {
        parser.fail("--output FILE is missing");
    }
    const bool connectionAlone = invocation.command == Command::Renew && invocation.connection;
    if (TakesFile(invocation.command) && !invocation.file && !connectionAlone) {
        parser.fail("FILE is missing");
    }
    return invocation;
}

} // namespace corvinel
