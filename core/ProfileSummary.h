// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_CORE_PROFILESUMMARY_H
#define CORVINEL_CORE_PROFILESUMMARY_H

#include <string>
#include <string_view>

namespace corvinel {

// What a profile holds, as far as a person checking it asks.
struct ProfileSummary {
    std::string remoteHost;           // of the first "remote" line; empty if none
    std::string remotePort;           // of that line, else of a "port" line; empty if neither
    std::string protocol;             // of that line, else of a "proto" line; empty if neither
    bool hasCertificateBlock = false; // a line opens a <cert> block
    bool hasKeyBlock = false;
    std::string certificateBlock;   // what stands between <cert> and </cert>, when the block is clear
    std::string certificateProblem; // why it is not, when opened (see ProfileBlockSearch)
    bool resolvConfHooks = false;   // both hook lines that generation adds for Linux
};

// The profile is read as OpenVPN reads it, and as renewal does
// (ProfileBlock.h): directives inside blocks and comments are not read.
ProfileSummary SummarizeProfile(std::string_view text);

} // namespace corvinel

#endif
