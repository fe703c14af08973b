// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_PROFILEBLOCK_H
#define CORVINEL_CORE_PROFILEBLOCK_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinel {

// A profile read as OpenVPN 2 reads one. Lines end at LF (a CR before it is a
// blank). Outside blocks a line is split into words: blanks between them,
// double or single quotes around one, a backslash before a backslash, a
// double quote or a blank; a "#" or ";" where a word would start begins a
// comment. A line of one word "<name>" (or "--<name>") opens block "name":
// every following line is the block's content, unread, up to the first line
// that, after blanks, begins with "</name>"; the rest of that line is lost.
// A tag anywhere else, in a comment, beside another word or inside another
// block, opens nothing.
struct ProfileBlock {
    std::size_t begin = 0;      // where the opening tag's word starts
    std::size_t innerBegin = 0; // behind the opening line's last word or comment
    std::size_t innerEnd = 0;   // the "<" of the closing tag; the end of the text when there is none
    std::size_t end = 0;        // behind the closing tag
};

struct InlineBlock {
    std::string name;
    ProfileBlock at;
    bool closed = false;
};

// A line outside blocks that holds words, tag lines excepted.
struct ProfileDirective {
    std::string_view line;          // without its line end
    std::vector<std::string> words; // a leading "--" of the first one dropped
};

struct ProfileReading {
    std::vector<ProfileDirective> directives;
    std::vector<InlineBlock> blocks; // in the order they open
};

// Lines OpenVPN refuses (an unclosed quote, a backslash before anything else
// than the characters above) hold no words here.
ProfileReading ReadProfile(std::string_view text);

struct ProfileBlockSearch {
    // The block, when the profile holds it once, closed, and with no tag of
    // any kind in its content.
    std::optional<ProfileBlock> block;
    bool opened = false; // a line opens the block, whatever follows
    // Why the block cannot be taken as it stands, completing "The profile's
    // <name> block cannot be ...: "; empty when it can or when there is none.
    std::string problem;
};

ProfileBlockSearch FindProfileBlock(std::string_view text, std::string_view name);

} // namespace corvinel

#endif
