// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProfileBlock.h"

#include "core/Chars.h"

namespace corvinel {
namespace {

bool IsTagNameChar(char c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.';
}

// The first "<name>" or "</name>" in a text; empty when there is none. A
// block's content is base64 and PEM boundaries, which hold no "<" at all.
std::string_view FirstTag(std::string_view text)
{
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::size_t i = at + 1;
        if (i < text.size() && text[i] == '/') {
            ++i;
        }
        const std::size_t nameAt = i;
        while (i < text.size() && IsTagNameChar(text[i])) {
            ++i;
        }
        if (i > nameAt && i < text.size() && text[i] == '>') {
            return text.substr(at, i + 1 - at);
        }
    }
    return {};
}

// What C's isspace takes for a blank, as OpenVPN asks it.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Word {
    std::string text;
    std::size_t at = 0; // where it starts in the line, an opening quote included
};

struct SplitLine {
    std::vector<Word> words;
    std::size_t end = 0; // behind the last word or comment
};

// The words of a line outside blocks; nothing for a line OpenVPN refuses.
std::optional<SplitLine> Split(std::string_view line)
{
    enum class State { Between, Plain, Quoted, SingleQuoted };
    // OpenVPN reads a line as a C string.
    line = line.substr(0, line.find('\0'));
    SplitLine split;
    State state = State::Between;
    bool escaped = false;
    Word word;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : '\0';
        const bool blank = c == '\0' || IsBlank(c);
        if (!escaped && c == '\\' && state != State::SingleQuoted) {
            escaped = true;
            continue;
        }
        char out = 0;
        bool done = false;
        switch (state) {
        case State::Between:
            if (blank) {
                break;
            }
            // Even behind a backslash.
            if (c == '#' || c == ';') {
                split.end = line.find_last_not_of(" \t\n\v\f\r") + 1;
                return split;
            }
            word.at = escaped ? i - 1 : i;
            if (!escaped && c == '"') {
                state = State::Quoted;
            } else if (!escaped && c == '\'') {
                state = State::SingleQuoted;
            } else {
                out = c;
                state = State::Plain;
            }
            break;
        case State::Plain:
            done = !escaped && blank;
            out = done ? 0 : c;
            break;
        case State::Quoted:
            done = !escaped && c == '"';
            out = done ? 0 : c;
            break;
        case State::SingleQuoted:
            done = c == '\'';
            out = done ? 0 : c;
            break;
        }
        if (done) {
            split.words.push_back(std::move(word));
            split.end = state == State::Plain ? i : i + 1;
            word = {};
            state = State::Between;
        }
        if (escaped && out != 0 && out != '\\' && out != '"' && !IsBlank(out)) {
            return std::nullopt;
        }
        escaped = false;
        if (out != 0) {
            word.text += out;
        }
    }
    if (state != State::Between) {
        return std::nullopt;
    }
    return split;
}

// The name of a line's "<name>" word; nothing when the line opens no block.
std::optional<std::string> OpenedBlockName(const std::vector<Word>& words)
{
    if (words.size() != 1) {
        return std::nullopt;
    }
    const std::string& word = words.front().text;
    if (word.size() < 2 || word.front() != '<' || word.back() != '>') {
        return std::nullopt;
    }
    return word.substr(1, word.size() - 2);
}

void DropLeadingDashes(std::string& word)
{
    if (word.size() >= 3 && word[0] == '-' && word[1] == '-') {
        word.erase(0, 2);
    }
}

} // namespace

ProfileReading ReadProfile(std::string_view text)
{
    ProfileReading reading;
    std::optional<InlineBlock> open;
    std::string closing;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos) {
            stop = text.size();
        }
        const std::string_view line = text.substr(start, stop - start);
        const std::size_t lineAt = start;
        start = stop + 1;
        if (open) {
            std::size_t first = 0;
            while (first < line.size() && IsBlank(line[first])) {
                ++first;
            }
            if (line.substr(first).starts_with(closing)) {
                open->at.innerEnd = lineAt + first;
                open->at.end = lineAt + first + closing.size();
                open->closed = true;
                reading.blocks.push_back(std::move(*open));
                open.reset();
            }
            continue;
        }
        std::optional<SplitLine> split = Split(line);
        if (!split || split->words.empty()) {
            continue;
        }
        DropLeadingDashes(split->words.front().text);
        if (std::optional<std::string> name = OpenedBlockName(split->words)) {
            closing = "</" + *name + ">";
            open = InlineBlock{std::move(*name), {lineAt + split->words.front().at, lineAt + split->end, 0, 0}, false};
            continue;
        }
        ProfileDirective directive{line.substr(0, line.ends_with('\r') ? line.size() - 1 : line.size()), {}};
        for (Word& word : split->words) {
            directive.words.push_back(std::move(word.text));
        }
        reading.directives.push_back(std::move(directive));
    }
    if (open) {
        open->at.innerEnd = open->at.end = text.size();
        reading.blocks.push_back(std::move(*open));
    }
    return reading;
}

ProfileBlockSearch FindProfileBlock(std::string_view text, std::string_view name)
{
    ProfileBlockSearch search;
    std::optional<InlineBlock> found;
    int count = 0;
    for (InlineBlock& block : ReadProfile(text).blocks) {
        if (block.name == name && ++count == 1) {
            found = std::move(block);
        }
    }
    search.opened = count > 0;
    if (count == 0) {
        return search;
    }
    if (count > 1) {
        search.problem = "the profile holds more than one";
    } else if (!found->closed) {
        search.problem = "its closing tag </" + std::string(name) + "> is missing";
    } else if (const std::string_view tag =
                   FirstTag(text.substr(found->at.innerBegin, found->at.innerEnd - found->at.innerBegin));
               !tag.empty()) {
        search.problem = "it holds the tag \"" + std::string(tag) + "\"";
    } else {
        search.block = found->at;
    }
    return search;
}

} // namespace corvinel
