// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProfileSummary.h"

#include "core/Profile.h"
#include "core/ProfileBlock.h"

namespace corvinel {

ProfileSummary SummarizeProfile(std::string_view text)
{
    ProfileSummary summary;
    const ProfileBlockSearch certificate = FindProfileBlock(text, "cert");
    summary.hasCertificateBlock = certificate.opened;
    summary.certificateProblem = certificate.problem;
    if (certificate.block) {
        summary.certificateBlock =
            text.substr(certificate.block->innerBegin, certificate.block->innerEnd - certificate.block->innerBegin);
    }
    summary.hasKeyBlock = FindProfileBlock(text, "key").opened;

    bool remoteSeen = false;
    std::string remotePort, remoteProto, portLine, protoLine;
    bool hookUp = false, hookDown = false;
    for (const ProfileDirective& directive : ReadProfile(text).directives) {
        const std::vector<std::string>& words = directive.words;
        const std::string& first = words.front();
        if (first == "remote" && !remoteSeen && words.size() > 1) {
            remoteSeen = true;
            summary.remoteHost = words[1];
            remotePort = words.size() > 2 ? words[2] : "";
            remoteProto = words.size() > 3 ? words[3] : "";
        } else if (first == "port" && words.size() > 1) {
            portLine = words[1];
        } else if (first == "proto" && words.size() > 1) {
            protoLine = words[1];
        }
        hookUp = hookUp || directive.line == ResolvConfHookLines[0];
        hookDown = hookDown || directive.line == ResolvConfHookLines[1];
    }
    summary.remotePort = remotePort.empty() ? portLine : remotePort;
    summary.protocol = remoteProto.empty() ? protoLine : remoteProto;
    summary.resolvConfHooks = hookUp && hookDown;
    return summary;
}

} // namespace corvinel
