// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HelpText.h"

#include "core/Chars.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvinel {

namespace {

// Turns the command table into two renderings: plain text for --help and troff lines for the man
// page's synopsis. Both go through Forms, which decides how many ways a command can be written and
// sorts its options into optional and required, so usage lines and man page agree on the variants.
// On the plain side UsageLine and OptionHelp lay text out by column; on the troff side
// OptionSynopsis builds font-tagged pieces that TroffLine turns into macros. Nothing is kept
// between calls, and the forms only point at options the commands refer to.
constexpr std::size_t HelpColumn = 22; // where an option's help begins
constexpr std::size_t LineWidth = 80;

// One way of writing a command: with FILE, or with the option that stands
// in for it first.
struct Form {
    bool file = false;
    // Null in a command's ordinary form; set only in the variant where this option takes FILE's
    // place.
    const Option* leading = nullptr;
    std::vector<const Option*> optional{};
    std::vector<const Option*> required{};
};

std::vector<Form> Forms(const Command& command)
{
    // Starts without FILE when the command takes none, despite the variable's name.
    Form withFile{command.takesFile};
    for (const Option* option : command.options) {
        (option->required ? withFile.required : withFile.optional).push_back(option);
    }
    std::vector<Form> forms{withFile};
    if (command.orInsteadOfFile) {
        Form without = withFile;
        without.file = false;
        without.leading = command.orInsteadOfFile;
        // The option now leads the form, so it must not show up a second time in brackets. The
        // match is by pointer: orInsteadOfFile has to point to the same Option object as the entry
        // in command.options.
        std::erase(without.optional, command.orInsteadOfFile);
        forms.push_back(without);
    }
    return forms;
}

std::string Label(const Option& option)
{
    // An empty value marks a plain switch, which gets no trailing blank.
    return std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
}

// A form as --help's usage line shows it; the optional options become
// [OPTIONS] where they would not fit on the line.
std::string UsageLine(const Command& command, const Form& form, std::size_t indent)
{
    const std::string head = "corvinel-cli " + std::string(command.name) + (form.file ? " FILE" : "") +
                             (form.leading ? " " + Label(*form.leading) : "");
    std::string optional;
    for (const Option* option : form.optional) {
        optional += " [" + Label(*option) + "]";
    }
    std::string required;
    for (const Option* option : form.required) {
        required += " " + Label(*option);
    }
    // With the indent of 7 that CommandHelp passes, 72 further characters make 79 and still fit;
    // 73 make 80 and do not. Only the optional part is shortened: the head and the required
    // options stay written out, however long they are.
    if (indent + head.size() + optional.size() + required.size() >= LineWidth) {
        optional = " [OPTIONS]";
    }
    return head + optional + required;
}

// Gives one part more than there are separators, so empty text yields a single empty part and
// callers can count on at least one.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find(separator, begin)) != std::string_view::npos; begin = end + 1) {
        parts.emplace_back(text.substr(begin, end - begin));
    }
    parts.emplace_back(text.substr(begin));
    return parts;
}

// "  --name VALUE" with its help beside it, or below it when the two
// would touch.
std::string OptionHelp(const std::string& label, const std::string& help)
{
    std::string text = "  " + label;
    // At least two blanks must part label and help. "--help" makes 8 characters with its indent
    // and gets 14 blanks; a label of 18 makes 20 and just fits with 2; one of 19 sends the help to
    // the next line.
    text += text.size() + 2 <= HelpColumn ? std::string(HelpColumn - text.size(), ' ')
                                          : "\n" + std::string(HelpColumn, ' ');
    const std::vector<std::string> lines = Split(help, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first help line continues a line already padded to the column; later ones need the
        // full indent themselves.
        text += (i == 0 ? "" : std::string(HelpColumn, ' ')) + lines[i] + "\n";
    }
    return text;
}

std::string CommandHelp(const Command& command, const Settings& settings)
{
    const std::string usage = "Usage: ";
    std::string text;
    for (const Form& form : Forms(command)) {
        // Forms after the first are indented by the width of "Usage: " so that they line up
        // beneath it.
        text += (text.empty() ? usage : std::string(usage.size(), ' ')) + UsageLine(command, form, usage.size()) + "\n";
    }
    text += "\n" + std::string(command.description) + "\nOptions:\n";
    for (const Option* option : command.options) {
        std::string help(option->help);
        const std::string provider = "{provider}";
        // Only the first placeholder in a help text is filled in.
        if (const auto at = help.find(provider); at != std::string::npos) {
            help.replace(at, provider.size(), settings.providerDocumentUrl);
        }
        text += OptionHelp(Label(*option), help);
    }
    // Appended here for each command, after the options its table entry lists.
    return text + OptionHelp("--help", "show this help");
}

std::string Overview()
{
    std::size_t width = 0;
    for (const Command* command : CommandTable()) {
        // One more than the longest name, so even that name keeps a blank before its summary.
        width = std::max(width, command->name.size() + 1);
    }
    std::string commands;
    for (const Command* command : CommandTable()) {
        commands += "  " + std::string(command->name) + std::string(width - command->name.size(), ' ') +
                    std::string(command->summary) + "\n";
    }
    return "Usage: corvinel-cli COMMAND [OPTIONS]\n"
           "\n"
           "Makes and renews OpenVPN client profiles for the RiseupVPN service,\n"
           "without a window.\n"
           "\n"
           "Commands:\n" +
           commands +
           "\n"
           "Options:\n"
           "  --help     show this help; COMMAND --help shows a command's\n"
           "  --version  show the program's version\n"
           "  --verbose  with any command: say why the work failed, besides what failed\n"
           "\n"
           "Exit status: 0 done or nothing to do, 1 the work failed (the reason is on\n"
           "standard error, nothing was changed) or its results could not be written\n"
           "to standard output, 2 the command line is wrong.\n";
}

// Text in a troff font: 'B' bold, 'I' italic, 'R' roman.
using Piece = std::pair<char, std::string>;

// A bare "-" may be typeset as a hyphen; "\-" gives the minus sign that can be copied into a
// shell. Nothing else is escaped, so a backslash would reach troff as markup.
std::string Troff(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return escaped;
}

// One line of the synopsis: a font macro (".B", ".RB", ...) where the
// pieces alternate between two fonts, else font escapes.
std::string TroffLine(const std::vector<Piece>& pieces)
{
    // Neighbours in the same font are joined first, so that the fonts of adjacent pieces differ
    // and a two-letter macro can describe them. Needs at least one piece.
    std::vector<Piece> merged;
    for (const Piece& piece : pieces) {
        if (!merged.empty() && merged.back().first == piece.first) {
            merged.back().second += piece.second;
        } else {
            merged.push_back(piece);
        }
    }
    // One or two pieces pass without a check; from the third on, each must have the font of the
    // piece two before it.
    bool alternating = true;
    for (std::size_t i = 2; i < merged.size(); ++i) {
        alternating = alternating && merged[i].first == merged[i - 2].first;
    }
    std::string line;
    if (merged.size() == 1) {
        return std::string(".") + merged[0].first + " " + merged[0].second + "\n";
    }
    if (alternating) {
        line = std::string(".") + merged[0].first + merged[1].first;
        for (const Piece& piece : merged) {
            // The macro sets its arguments without blanks between them, so ".RB [ x" shows as
            // "[x". A blank inside a piece would split it into two arguments and shift the fonts.
            line += " " + piece.second;
        }
        return line + "\n";
    }
    for (const Piece& piece : merged) {
        line += std::string("\\f") + piece.first + piece.second;
    }
    // A font escape outlasts the line, so roman is restored unless the line already ends in it.
    // Italic FILE, roman "|", bold "none" and roman "]" become "\fIFILE\fR|\fBnone\fR]".
    return line + (merged.back().first == 'R' ? "" : "\\fR") + "\n";
}

// An option's value: names in italics, words to be typed as they are in bold.
std::vector<Piece> ValuePieces(const Option& option)
{
    std::vector<std::string> alternatives;
    if (!option.synopsis.empty()) {
        alternatives = Split(option.synopsis, '|');
    } else if (!option.choices.empty()) {
        for (std::string_view choice : option.choices) {
            // Lowered so that the test below sets a choice in bold; one in capitals alone would
            // pass for a name.
            alternatives.push_back(AsciiLower(std::string(choice)));
        }
    } else {
        alternatives.emplace_back(option.value);
    }
    std::vector<Piece> pieces;
    for (const std::string& alternative : alternatives) {
        if (!pieces.empty()) {
            pieces.emplace_back('R', "|");
        }
        // Capitals A to Z alone make a name: "DAYS" is italic, while "tcp" or anything with a
        // digit or hyphen is bold.
        const bool name =
            std::all_of(alternative.begin(), alternative.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        pieces.emplace_back(name ? 'I' : 'B', Troff(alternative));
    }
    return pieces;
}

// Name and value go on separate source lines, which troff joins with a blank when it fills the
// text. An optional "--days DAYS" gives ".RB [ \-\-days" and then ".IR DAYS ]".
std::string OptionSynopsis(const Option& option, bool optional)
{
    std::vector<Piece> first;
    if (optional) {
        first.emplace_back('R', "[");
    }
    first.emplace_back('B', Troff(option.name));
    std::vector<Piece> second;
    if (!option.value.empty()) {
        second = ValuePieces(option);
    }
    // Chosen only once the value's pieces are in place, since the closing bracket belongs after
    // the value, or after the name when there is none.
    std::vector<Piece>& last = second.empty() ? first : second;
    if (optional) {
        last.emplace_back('R', "]");
    }
    return TroffLine(first) + (second.empty() ? "" : TroffLine(second));
}

} // namespace

std::string HelpText(const Command* command, const Settings& settings)
{
    return command ? CommandHelp(*command, settings) : Overview();
}

std::string ManSynopsis()
{
    std::string text;
    for (const Command* command : CommandTable()) {
        for (const Form& form : Forms(*command)) {
            text += ".B corvinel-cli " + Troff(command->name) + "\n";
            if (form.file) {
                text += ".I FILE\n";
            }
            if (form.leading) {
                // Without brackets, because in this form the option is as necessary as FILE is in
                // the other. The order of parts is that of UsageLine.
                text += OptionSynopsis(*form.leading, false);
            }
            for (const Option* option : form.optional) {
                text += OptionSynopsis(*option, true);
            }
            for (const Option* option : form.required) {
                text += OptionSynopsis(*option, false);
            }
            // Without the break, troff would run the next form on along the same line.
            text += ".br\n";
        }
    }
    return text;
}

} // namespace corvinel
