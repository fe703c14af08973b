// SPDX-License-Identifier: GPL-3.0-or-later
// generate and the window's Download, for the same service answers and the
// same choices, write the same bytes; only the two header dates may differ
// (the window's clock is pinned, the command line reads the real one).
#include "cli/CliFixture.h"
#include "support/WindowTestBase.h"
#include "ui/FileDialog.h"

#include <gtest/gtest.h>

#include <string>

namespace corvinel::test {
namespace {

// The file with the text of its "# Created:" and "# Expires:" lines left out.
std::string WithoutDates(const std::string& profile)
{
    std::string out;
    std::size_t start = 0;
    while (start < profile.size()) {
        std::size_t end = profile.find("\r\n", start);
        end = end == std::string::npos ? profile.size() : end + 2;
        const std::string line = profile.substr(start, end - start);
        out += line.starts_with("# Created: ")   ? "# Created: \r\n"
               : line.starts_with("# Expires: ") ? "# Expires: \r\n"
                                                 : line;
        start = end;
    }
    return out;
}

class GenerateTest : public WindowTestBase {};

TEST_F(GenerateTest, WritesTheBytesOfTheWindowsDownload)
{
    createWindowOnService();
    runSteps(5);
    struct Case {
        const char* gateway; // nullptr: the default
        const char* port;
        const char* proto;
        const char* os;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {}},
        {"vpn02-sea.riseup.test",
         "53",
         "UDP",
         "Linux",
         {"--gateway", "vpn02-sea.riseup.test", "--port", "53", "--proto", "udp", "--os", "linux"}},
        // The window keeps its earlier picks.
        {nullptr,
         "80",
         nullptr,
         "macOS",
         {"--port=80", "--os=macos", "--gateway", "vpn02-sea.riseup.test", "--proto", "UDP"}},
    };
    for (const Case& c : cases) {
        if (c.gateway) {
            pick("cmbGateway", QString::fromUtf8(c.gateway));
        }
        if (c.port) {
            pick("cmbPort", QString::fromUtf8(c.port));
        }
        if (c.proto) {
            pick("cmbProto", QString::fromUtf8(c.proto));
        }
        if (c.os) {
            pick("cmbOS", QString::fromUtf8(c.os));
        }
        const std::string windowFile = path("window.ovpn");
        FileDialog::setNextAnswer(QString::fromStdString(windowFile));
        click("btnDownload");
        const std::string windowBytes = readFile(windowFile);

        std::vector<std::string> arguments{"generate", "--output", path("cli.ovpn")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessResult result = RunCli(arguments, service->settings());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string cliBytes = readFile(path("cli.ovpn"));
        EXPECT_EQ(WithoutDates(cliBytes), WithoutDates(windowBytes)) << c.os;
        EXPECT_NE(windowBytes.find("\r\n# Created: "), std::string::npos);
        EXPECT_NE(cliBytes.find("\r\n# Expires: "), std::string::npos);
    }
    EXPECT_TRUE(failures.empty());
}

} // namespace
} // namespace corvinel::test
