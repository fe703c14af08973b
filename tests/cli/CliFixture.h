// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_CLI_CLIFIXTURE_H
#define CORVINEL_TESTS_CLI_CLIFIXTURE_H

// The loopback service, a folder of profiles and the command line pointed at
// both: run in this process (RunCli), or as a program of its own
// (corvinel_cli_host: corvinel-cli with the service's addresses, see
// cli_host.cpp) where the real streams matter.

#include "cli/CliProcess.h"
#include "cli/CommandLine.h"
#include "config/BuildSettings.h"
#include "core/TextEncoding.h"
#include "net/NetServices.h"
#include "support/FileBytes.h"
#include "support/LinkedNet.h"
#include "support/Ports.h"
#include "support/ServiceFixture.h"
#include "support/TempFolder.h"
#include "system/LocalClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvinel::test {

// The settings corvinel_cli_host reads instead of those it was built with.
inline void WriteSettingsFile(const std::string& path, const Settings& s)
{
    std::string lines;
    for (const auto& [name, value] : SettingsByName(s)) {
        lines += name + "=" + value + "\n";
    }
    WriteFile(path, lines);
}

// The command line run in this process, as corvinel-cli's main runs it,
// over the network functions linked into the test and the real clock;
// standard output is not a terminal.
inline ProcessResult RunCli(const std::vector<std::string>& arguments, const Settings& settings)
{
    std::ostringstream out;
    std::ostringstream err;
    CommandLineContext context{settings, NetServices(LinkedNet(), settings, &LocalNow, &LocalWallClock), out, err,
                               false};
    const int status = RunCommandLine(arguments, context);
    return {status, out.str(), err.str()};
}

inline ProcessResult RunHost(const std::vector<std::string>& arguments, const std::string& settingsFile,
                             std::vector<std::string> environment = {})
{
    environment.push_back("CORVINEL_TEST_SETTINGS=" + settingsFile);
    return RunProcess(CORVINEL_CLI_HOST, arguments, environment);
}

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_unique<ServiceFixture>(folder.path());
        service->serve();
        writeSettings("settings", service->settings());
        Settings gone = service->settings();
        gone.renewalCertUrl = service->apiUri() + "/3/gone";
        writeSettings("gone-settings", gone);
        // An answer without a private key, as a maintenance page would be.
        service->api.route("/3/keyless", Ok(ServiceFixture::pki().client.certificatePem, "text/plain"));
        Settings keyless = service->settings();
        keyless.renewalCertUrl = service->apiUri() + "/3/keyless";
        writeSettings("keyless-settings", keyless);
        // An answer that trickles in, a byte every 50 ms, and never ends.
        Reply slow{"HTTP/1.1 200 OK\r\nX-Slow: "};
        slow.endless = "x";
        slow.trickleMs = 50;
        service->api.route("/3/slow", slow);
        Settings impatient = service->settings();
        impatient.renewalCertUrl = service->apiUri() + "/3/slow";
        impatient.requestTimeoutSeconds = 1;
        writeSettings("slow-settings", impatient);
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    // {dir}: the folder; {closed}: a loopback port nobody listens on; {api}:
    // the port of the service's API host.
    std::string expand(std::string text) const
    {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", folder.path()},
                                         {"{closed}", std::to_string(closed.port)},
                                         {"{api}", std::to_string(service->api.port())}}) {
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
                text.replace(at, key.size(), value);
            }
        }
        return text;
    }

    // A profile as the service's answers make it, LF line ends: with the
    // credentials it was made with, and with those renewal brings.
    static std::string profileWith(const KeyPair& client)
    {
        return "client\nremote vpn01-par.riseup.test 1194\nproto TCP\n<ca>\n" +
               ServiceFixture::pki().serviceCa.certificatePem() + "</ca>\n<cert>\n" + client.certificatePem +
               "</cert>\n<key>\n" + client.privateKeyPem + "</key>\n";
    }
    static std::string oldProfile() { return profileWith(ServiceFixture::pki().oldClient); }
    static std::string renewedProfile() { return profileWith(ServiceFixture::pki().client); }

    // The profiles the command lines work on, written anew for each.
    void prepareFiles() const
    {
        WriteFile(path("p.ovpn"), WithLineEnds(oldProfile(), "\r\n"));
        WriteFile(path("nocert.ovpn"), "client\r\nremote vpn01-par.riseup.test 1194\r\n");
        WriteFile(path("broken-utf16.ovpn"), std::string("\xFF\xFE"
                                                         "c\0l\0\x00\xD8i\0",
                                                         10));
    }

    std::set<std::string> FileNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::set<std::string> expectedFileNames(bool withOutput) const
    {
        std::set<std::string> names{"settings",      "gone-settings", "keyless-settings", "slow-settings",
                                    "public-ca.pem", "p.ovpn",        "nocert.ovpn",      "broken-utf16.ovpn"};
        if (withOutput) {
            names.insert("out.ovpn");
        }
        return names;
    }

    ProcessResult runCli(const std::vector<std::string>& arguments, const std::string& settings = "settings") const
    {
        return RunCli(arguments, m_settings.at(settings));
    }

    // A process of its own, where a test needs one: the time zone, locks
    // between two runs, real streams.
    ProcessResult runHost(const std::vector<std::string>& arguments, const std::string& settings = "settings",
                          const std::vector<std::string>& environment = {}) const
    {
        return RunHost(arguments, path(settings), environment);
    }

    // Kept for RunCli by name, and written where corvinel_cli_host reads them.
    void writeSettings(const std::string& name, const Settings& settings)
    {
        m_settings[name] = settings;
        WriteSettingsFile(path(name), settings);
    }

    TempFolder folder;
    ClosedPort closed;
    std::unique_ptr<ServiceFixture> service;

private:
    std::map<std::string, Settings> m_settings;
};

} // namespace corvinel::test

#endif
