// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Arguments.h"

#include "core/Chars.h"

#include <algorithm>
#include <set>

namespace corvinel {

namespace {

// Also the predicate for the search in ParseArguments, which is why it takes one whole argument.
bool IsHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// "a, b or c"
std::string Alternatives(const std::vector<std::string_view>& choices)
{
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // For "Windows", "Linux", "macOS" the separators are nothing, ", " and " or ", which gives
        // "windows, linux or macos"; with two choices the second already takes " or ".
        text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + AsciiLower(std::string(choices[i]));
    }
    return text;
}

// Checks one command's arguments against its Option entries and stores them in the invocation
// through each option's `keep`. ParseArguments feeds it from left to right and calls
// checkComplete() last. It holds references, so the command and the invocation must outlive it.
class Parser {
public:
    Parser(const Command& command, Invocation& invocation) : m_command(command), m_invocation(invocation) {}

    [[noreturn]] void fail(const std::string& message) const { throw UsageError(&m_command, message); }

    // `value` is nothing when none was written and empty for "--port=". An option that takes a
    // value refuses both; a flag refuses even the empty one.
    void option(const std::string& name, const std::optional<std::string>& value)
    {
        // The one option of every command.
        if (name == "--verbose") {
            if (value) {
                fail("--verbose takes no value");
            }
            m_invocation.verbose = true;
            return;
        }
        const Option* option = find(name);
        if (!option) {
            fail("unknown option \"" + name + "\"");
        }
        if (option->value.empty()) {
            if (value) {
                fail(name + " takes no value");
            }
            // A flag may be repeated, since giving it again changes nothing. An option with a
            // value may not, as one of the two values would be lost.
            m_given.insert(option);
            option->keep(m_invocation, {});
            return;
        }
        if (!m_given.insert(option).second) {
            fail(name + " is given twice");
        }
        if (!value || value->empty()) {
            fail(name + " needs a value");
        }
        std::string kept = *value;
        if (!option->choices.empty()) {
            const auto choice = std::find_if(option->choices.begin(), option->choices.end(), [&](std::string_view c) {
                return AsciiLower(std::string(c)) == AsciiLower(*value);
            });
            if (choice == option->choices.end()) {
                fail(name + " must be " + Alternatives(option->choices) + ", not \"" + *value + "\"");
            }
            // Keeps the table's spelling, not the user's: "tcp" becomes "TCP", so later code can
            // compare exactly.
            kept = *choice;
        }
        try {
            option->keep(m_invocation, kept);
        } catch (const InvalidValue& invalid) {
            // Turns a refused value into a UsageError that carries the command, as the other
            // errors here do.
            fail(invalid.what());
        }
    }

    // Takes the first free argument as FILE; a second one, or one for a command without FILE, is
    // an error.
    void positional(const std::string& argument)
    {
        if (m_command.takesFile && !m_invocation.file) {
            if (argument.empty()) {
                fail("FILE must not be empty");
            }
            m_invocation.file = argument;
            return;
        }
        fail("unexpected argument \"" + argument + "\"");
    }

    // False for an unknown name too, so that option() gets it without a value and reports it.
    bool takesValue(const std::string& name) const
    {
        const Option* option = find(name);
        return option && !option->value.empty();
    }

    // What the command cannot do without.
    void checkComplete() const
    {
        for (const Option* option : m_command.options) {
            if (option->required && !m_given.contains(option)) {
                fail(std::string(option->name) + " " + std::string(option->value) + " is missing");
            }
        }
        // With "renew --connection NAME" the option stands in for FILE; the other way round, FILE
        // never stands in for a required option.
        const bool fileStandsIn = m_command.orInsteadOfFile && m_given.contains(m_command.orInsteadOfFile);
        if (m_command.takesFile && !m_invocation.file && !fileStandsIn) {
            fail("FILE is missing");
        }
    }

private:
    const Option* find(const std::string& name) const
    {
        const auto option = std::find_if(m_command.options.begin(), m_command.options.end(),
                                         [&](const Option* o) { return o->name == name; });
        return option == m_command.options.end() ? nullptr : *option;
    }

    const Command& m_command;
    Invocation& m_invocation;
    // The options seen so far, by address, which works because each Option is a single object that
    // the command points to.
    std::set<const Option*> m_given;
};

} // namespace

Invocation ParseArguments(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    auto rest = arguments.begin();
    // The one option of every command may also stand before the command.
    for (; rest != arguments.end() && *rest == "--verbose"; ++rest) {
        invocation.verbose = true;
    }
    // A first argument without "-" has to be a command. An unknown one is refused here, so
    // "nonsense --help" is an error and not a request for help.
    if (rest != arguments.end() && !rest->starts_with("-")) {
        const std::vector<const Command*>& commands = CommandTable();
        const auto command =
            std::find_if(commands.begin(), commands.end(), [&](const Command* c) { return *rest == c->name; });
        if (command == commands.end()) {
            throw UsageError(nullptr, "unknown command \"" + *rest + "\"");
        }
        invocation.command = *command;
        ++rest;
    }

    // --help and --version win, wherever they stand before a "--".
    const auto end = std::find(rest, arguments.end(), std::string("--"));
    // The search does not know which arguments are values: "--output -h" asks for help too. A file
    // of that name can be given as "--output=-h".
    if (std::any_of(rest, end, IsHelp)) {
        invocation.help = true;
        return invocation;
    }
    if (std::find(rest, end, std::string("--version")) != end) {
        invocation.version = true;
        return invocation;
    }
    if (!invocation.command) {
        if (rest == arguments.end()) {
            throw UsageError(nullptr, "no command given");
        }
        throw UsageError(nullptr, rest->starts_with("-") ? "unknown option \"" + *rest + "\""
                                                         : "unknown command \"" + *rest + "\"");
    }

    Parser parser(*invocation.command, invocation);
    bool optionsEnded = false;
    for (auto it = rest; it != arguments.end(); ++it) {
        const std::string& argument = *it;
        // A lone "-" counts as a positional argument, and so does everything after "--".
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            parser.positional(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (const auto equals = argument.find('='); equals != std::string::npos && argument.starts_with("--")) {
            // Splits at the first "=", so "--output=a=b" keeps "a=b". A single-dash argument is
            // not split.
            parser.option(argument.substr(0, equals), argument.substr(equals + 1));
        } else if (!parser.takesValue(argument)) {
            parser.option(argument, std::nullopt);
        } else if (std::next(it) != arguments.end()) {
            // An option's value may itself begin with "-" (a file name).
            parser.option(argument, *++it);
        } else {
            // The option is last on the line; option() reports the missing value.
            parser.option(argument, std::nullopt);
        }
    }
    parser.checkComplete();
    return invocation;
}

} // namespace corvinel
