// SPDX-License-Identifier: GPL-3.0-or-later
// What "show" reads from a profile: the first remote, its port and protocol
// or the directives that stand in, the blocks, the resolver hook lines.
#include "core/ProfileSummary.h"

#include <gtest/gtest.h>

namespace corvinel {
namespace {

TEST(ProfileSummary, ReadsDirectivesOutsideBlocksAndTheBlocksAsRenewalFindsThem)
{
    struct Case {
        const char* name;
        std::string text;
        std::string host, port, protocol;
        bool certificate, key, hooks;
    };
    const Case cases[] = {
        {"generated for Linux",
         "client\r\nproto UDP\r\nremote a.test 53\r\n<cert>\r\nC\r\n</cert>\r\n<key>\r\nK\r\n"
         "</key>\r\nup /etc/openvpn/update-resolv-conf\r\ndown /etc/openvpn/update-resolv-conf\r\n",
         "a.test", "53", "UDP", true, true, true},
        {"remote line names port and protocol; only the first remote counts",
         "proto udp\nport 443\n  remote b.test 1194 tcp-client\nremote c.test 80\n", "b.test", "1194", "tcp-client",
         false, false, false},
        {"port and proto lines stand in", "remote d.test\nport 443\nproto tcp\n", "d.test", "443", "tcp", false, false,
         false},
        // A key block opened and never closed still counts: renewing it then
        // says what is wrong with it.
        {"directives inside blocks are not read; one hook line is not enough",
         "<ca>\nremote e.test 1\n</ca>\nup /etc/openvpn/update-resolv-conf\n<key>\n", "", "", "", false, true, false},
        {"tags in comments open no block", "# <cert> and <key> go below\n", "", "", "", false, false, false},
        // Read as OpenVPN reads a line: comments, quotes, a leading "--".
        {"comments, quotes and dashes", "remote f.test 443 # Paris\nproto udp ; or tcp\n--remote \"g.test\" 80 tcp\n",
         "f.test", "443", "udp", false, false, false},
        {"tag lines with comments", "<cert> # mine\nremote x.test\n</cert># end\nremote h.test\n<key>\n</key>\n",
         "h.test", "", "", true, true, false},
        {"empty", "", "", "", "", false, false, false},
    };
    for (const Case& c : cases) {
        const ProfileSummary summary = SummarizeProfile(c.text);
        EXPECT_EQ(summary.remoteHost, c.host) << c.name;
        EXPECT_EQ(summary.remotePort, c.port) << c.name;
        EXPECT_EQ(summary.protocol, c.protocol) << c.name;
        EXPECT_EQ(summary.hasCertificateBlock, c.certificate) << c.name;
        EXPECT_EQ(summary.hasKeyBlock, c.key) << c.name;
        EXPECT_EQ(summary.resolvConfHooks, c.hooks) << c.name;
    }
    EXPECT_EQ(SummarizeProfile("<cert>\nA\n</cert>\n<cert>B</cert>").certificateBlock, "\nA\n");
    EXPECT_EQ(SummarizeProfile("<cert>\nA\n</cert>\n<cert>\nB\n</cert>").certificateBlock, "");
    EXPECT_EQ(SummarizeProfile("<cert>\nA\n</cert>\n<cert> # spare\nB\n</cert>").certificateProblem,
              "the profile holds more than one");
    EXPECT_EQ(SummarizeProfile("<cert> # mine\nA\n </cert> # end").certificateBlock, "\nA\n ");
}

} // namespace
} // namespace corvinel
