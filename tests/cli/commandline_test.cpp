// SPDX-License-Identifier: GPL-3.0-or-later
// corvinel-cli's commands against the loopback service, on real files, run
// in this process as its main runs them (the terminal case as a process of
// its own). Each command line has its exit status, its two output streams
// and its effect on the files.
#include "cli/CliFixture.h"
#include "cli/ThrowawayUsers.h"

#include "core/TextEncoding.h"
#include "support/ScopedTimeZone.h"
#include "system/TextFile.h"

#include "corvinel-version.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace corvinel::test {
namespace {

enum class Effect { None, Unchanged, Absent, Renewed, Created };

struct Row {
    // "{dir}" stands for the test's folder, "{closed}" for a dead port, "{api}" for the API host's port
    std::vector<std::string> arguments;
    int status;
    std::string out; // exact, or the beginning when outPrefix
    std::string err; // exact
    Effect effect = Effect::None;
    std::string file = "{dir}/p.ovpn";
    bool outPrefix = false;
    // "gone-settings": the renewal address answers 404; "keyless-settings": with no private key;
    // "slow-settings": it trickles, and a request may take 1 second
    const char* settings = "settings";
};

class CommandLineTest : public CliFixture {};

TEST_F(CommandLineTest, CommandLinesGiveTheirStatusOutputAndFileEffect)
{
    const std::string p = "{dir}/p.ovpn";
    const std::string out = "{dir}/out.ovpn";
    const std::vector<Row> rows = {
        // The work fails: the message the window's prompt shows, one line; nothing changed.
        {{"show", "{dir}/missing.ovpn"},
         1,
         "",
         "corvinel-cli: Unable to open file \"{dir}/missing.ovpn\": No such file or directory.\n"},
        {{"renew", "{dir}/missing.ovpn"},
         1,
         "",
         "corvinel-cli: Unable to open file \"{dir}/missing.ovpn\": No such file or directory.\n",
         Effect::Absent,
         "{dir}/missing.ovpn"},
        {{"renew", "{dir}"}, 1, "", "corvinel-cli: Unable to open file \"{dir}\": Is a directory.\n"},
        // A daily renewal bound to fail is not scheduled: the scheduler is never asked.
        {{"schedule", "{dir}/missing.ovpn"},
         1,
         "",
         "corvinel-cli: Unable to open file \"{dir}/missing.ovpn\": No such file or directory.\n",
         Effect::Absent,
         "{dir}/missing.ovpn"},
        {{"schedule", "{dir}"}, 1, "", "corvinel-cli: Unable to open file \"{dir}\": Is a directory.\n"},
        {{"schedule", "{dir}/nocert.ovpn"},
         1,
         "",
         "corvinel-cli: The file \"{dir}/nocert.ovpn\" holds no <cert> block to renew.\n",
         Effect::Unchanged,
         "{dir}/nocert.ovpn"},
        {{"renew", "{dir}/nocert.ovpn"},
         1,
         "",
         "corvinel-cli: The file \"{dir}/nocert.ovpn\" holds no <cert> block to renew.\n",
         Effect::Unchanged,
         "{dir}/nocert.ovpn"},
        {{"renew", "{dir}/broken-utf16.ovpn"},
         1,
         "",
         "corvinel-cli: The file \"{dir}/broken-utf16.ovpn\" is not valid UTF-16 text.\n",
         Effect::Unchanged,
         "{dir}/broken-utf16.ovpn"},
        {{"renew", p},
         1,
         "",
         "corvinel-cli: Unexpected response status code: 404.\n",
         Effect::Unchanged,
         p,
         false,
         "gone-settings"},
        {{"renew", p},
         1,
         "",
         "corvinel-cli: The service's answer holds no private key.\n",
         Effect::Unchanged,
         p,
         false,
         "keyless-settings"},
        {{"renew", p},
         1,
         "",
         "corvinel-cli: The request to 127.0.0.1:{api} took longer than 1 second.\n",
         Effect::Unchanged,
         p,
         false,
         "slow-settings"},
        {{"generate", "--output", out, "--provider", "https://127.0.0.1:{closed}/provider.json"},
         1,
         "",
         "corvinel-cli: Connect to 127.0.0.1:{closed} failed.\n",
         Effect::Absent,
         out},
        // The API host's certificate comes from the service's own CA, which the provider step does not trust.
        {{"--verbose", "generate", "--output", out, "--provider", "https://127.0.0.1:{api}/provider.json"},
         1,
         "",
         "corvinel-cli: Connect to 127.0.0.1:{api} failed. "
         "(SSL certificate problem: unable to get local issuer certificate).\n",
         Effect::Absent,
         out},
        {{"gateways", "--provider", "ftp://127.0.0.1/provider.json"},
         1,
         "",
         "corvinel-cli: Invalid protocol : \"ftp\".\n"},
        // Which ports a gateway serves, the service says.
        {{"generate", "--output", out, "--port", "8080"},
         1,
         "",
         "corvinel-cli: The gateway \"vpn01-par.riseup.test\" does not offer OpenVPN on port 8080, only on ports "
         "53, 80, 1194.\n",
         Effect::Absent,
         out},
        {{"generate", "--output", out, "--gateway", "nowhere.test"},
         1,
         "",
         "corvinel-cli: The service lists no gateway \"nowhere.test\".\n",
         Effect::Absent,
         out},
        {{"generate", "--output", "{dir}/no-such-folder/out.ovpn"},
         1,
         "",
         "corvinel-cli: Unable to create file \"{dir}/no-such-folder/out.ovpn\": No such file or directory.\n",
         Effect::Absent,
         "{dir}/no-such-folder/out.ovpn"},

        // Done: results on stdout, nothing on stderr when stdout is no terminal.
        {{"gateways"},
         0,
         "vpn01-par.riseup.test\tParis\ttcp,udp\t53,80,1194\topenvpn\n"
         "vpn07-ams.riseup.test\tParis\ttcp,udp\t53,80,1194\topenvpn\n"
         "vpn02-sea.riseup.test\tParis\ttcp,udp\t53,80,1194\topenvpn\n",
         ""},
        {{"generate", "--output", out, "--gateway", "vpn07-ams.riseup.test", "--proto=udp", "--os", "LINUX"},
         0,
         "Saved the profile for vpn07-ams.riseup.test, port 1194, UDP, Linux to {dir}/out.ovpn\n",
         "",
         Effect::Created,
         out},
        {{"renew", "--", p},
         0,
         "Renewed the client certificate in {dir}/p.ovpn\nOld certificate: valid until ",
         "",
         Effect::Renewed,
         p,
         true},
        // The profile's certificate has 29 days left (30 days less the moments since it was made).
        {{"renew", p, "--if-expires-within", "28"},
         0,
         "The certificate in {dir}/p.ovpn is valid until ",
         "",
         Effect::Unchanged,
         p,
         true},
        {{"renew", p, "--if-expires-within=29"},
         0,
         "Renewed the client certificate in {dir}/p.ovpn\n",
         "",
         Effect::Renewed,
         p,
         true},
        {{"show", p},
         0,
         "Remote host:       vpn01-par.riseup.test\n"
         "Port:              1194\n"
         "Protocol:          TCP\n"
         "Subject:           CN=UNLIMITED\n",
         "",
         Effect::Unchanged,
         p,
         true},
    };

    for (const Row& row : rows) {
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(expand(argument));
        }
        const std::string label = "corvinel-cli " + [&] {
            std::string line;
            for (const std::string& argument : arguments) {
                line += "'" + argument + "' ";
            }
            return line;
        }();
        prepareFiles();
        const std::string file = expand(row.file);
        const bool existed = std::filesystem::exists(file);
        const std::string before = existed ? ReadBytes(file) : "";

        const ProcessResult result = runCli(arguments, row.settings);
        EXPECT_EQ(result.status, row.status) << label << "\n" << result.err;
        if (row.outPrefix) {
            EXPECT_TRUE(result.out.starts_with(expand(row.out))) << label << "\n" << result.out;
        } else {
            EXPECT_EQ(result.out, expand(row.out)) << label;
        }
        EXPECT_EQ(result.err, expand(row.err)) << label;

        switch (row.effect) {
        case Effect::None:
            break;
        case Effect::Unchanged:
            EXPECT_TRUE(existed) << label;
            EXPECT_EQ(ReadBytes(file), before) << label;
            break;
        case Effect::Absent:
            EXPECT_FALSE(std::filesystem::exists(file)) << label;
            break;
        case Effect::Renewed:
            EXPECT_EQ(ReadBytes(file), WithLineEnds(renewedProfile(), "\r\n")) << label;
            break;
        case Effect::Created:
            EXPECT_TRUE(ReadBytes(file).starts_with("# ====")) << label;
            break;
        }
        // A failed command leaves no temporary file behind either.
        EXPECT_EQ(FileNames(), expectedFileNames(row.status == 0 && row.effect == Effect::Created)) << label;
        std::filesystem::remove(expand(out));
    }
}

// The same profile in each encoding and with each kind of line end: the new
// blocks come in, everything else stays byte for byte, mode 0640 stays.
TEST_F(CommandLineTest, RenewKeepsEncodingLineEndsAndPermissions)
{
    using Kind = TextFileEncoding::Kind;
    struct Case {
        const char* name;
        TextFileEncoding encoding;
        std::string lineEnd;
    };
    const Case cases[] = {
        {"UTF-8", {Kind::Utf8, false}, "\r\n"},
        {"UTF-8 with mark, LF", {Kind::Utf8, true}, "\n"},
        {"UTF-16 LE", {Kind::Utf16LE, true}, "\r\n"},
        {"UTF-16 BE, LF", {Kind::Utf16BE, true}, "\n"},
    };
    const std::string file = path("renew-me.ovpn");
    for (const Case& c : cases) {
        // A non-ASCII comment shows the text really went through the encoding.
        const std::string text = WithLineEnds("# Grüße\n" + oldProfile(), c.lineEnd);
        WriteFile(file, EncodeTextFile(text, c.encoding));
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

        const ProcessResult result = runCli({"renew", file});
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.err;
        const std::string expected = WithLineEnds("# Grüße\n" + renewedProfile(), c.lineEnd);
        EXPECT_EQ(ReadBytes(file), EncodeTextFile(expected, c.encoding)) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
    }
}

// With a person watching (standard output a terminal) each step is named on
// standard error; the results stay on standard output.
TEST_F(CommandLineTest, StepsAreNamedOnlyWhenOutputGoesToATerminal)
{
    const ProcessResult result =
        RunProcess(CORVINEL_CLI_HOST, {"gateways"}, {"CORVINEL_TEST_SETTINGS=" + path("settings")}, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Getting provider data...\nGetting the CA certificate...\nGetting the VPN capabilities...\n");
    // A terminal writes each line end as CR LF.
    EXPECT_TRUE(result.out.starts_with("vpn01-par.riseup.test\tParis\ttcp,udp\t53,80,1194\topenvpn\r\n")) << result.out;
}

// Dates are local wall-clock times, here in UTC; days left count from now.
// Credentials the service never issues, or that would not last the day:
// generate writes nothing and renew leaves the profile as it was.
TEST_F(CommandLineTest, GenerateAndRenewRefuseSelfSignedAndShortLivedCertificates)
{
    // A provider of the same platform whose API answers with the credentials under test.
    std::string provider = service->providerBody;
    provider.replace(provider.find(service->apiUri()), service->apiUri().size(), service->apiUri() + "/bad");
    service->web.route("/bad/provider.json", Ok(provider));
    service->api.route("/bad/3/config/eip-service.json", Ok(service->serviceBody));
    Settings settings = service->settings();
    settings.renewalCertUrl = service->apiUri() + "/bad/3/cert";

    const KeyPair selfSigned =
        SelfSigned({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true, .ecKey = true});
    const KeyPair shortLived = ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                                      .notBeforeOffsetSeconds = -89L * 86400,
                                                                      .notAfterOffsetSeconds = 120,
                                                                      .serverAuth = false,
                                                                      .rsaPkcs1 = true,
                                                                      .ecKey = true});
    const std::pair<std::string, std::string> answers[] = {
        {selfSigned.privateKeyPem + selfSigned.certificatePem,
         "The client certificate in the service's answer is self-signed, not issued by the service."},
        {shortLived.privateKeyPem + shortLived.certificatePem,
         "The client certificate in the service's answer runs out within a day."},
    };
    const std::string out = path("out.ovpn");
    for (const auto& [answer, message] : answers) {
        SCOPED_TRACE(message);
        service->api.route("/bad/3/cert", Ok(answer, "text/plain"));
        prepareFiles();
        const std::string before = ReadBytes(path("p.ovpn"));
        const std::string badProvider = service->webBase() + "/bad/provider.json";
        ProcessResult result = RunCli({"generate", "--output", out, "--provider", badProvider}, settings);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "corvinel-cli: " + message + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        result = RunCli({"renew", path("p.ovpn")}, settings);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "corvinel-cli: " + message + "\n");
        EXPECT_EQ(ReadBytes(path("p.ovpn")), before);
    }
}

TEST_F(CommandLineTest, ShowAndRenewTellTheCertificatesDates)
{
    const auto issue = [](long long notBefore, long long notAfter) {
        return ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                      .serverAuth = false,
                                                      .rsaPkcs1 = true,
                                                      .notBeforeUnix = notBefore,
                                                      .notAfterUnix = notAfter});
    };
    const long long newYear2026 = 1767225600; // 2026-01-01 00:00:00 UTC
    const long long midJune2030 = 1907755200; // 2030-06-15 12:00:00 UTC
    const long long july2031 = 1940661015;    // 2031-07-01 08:30:15 UTC
    // Whole days, rounded down, from one instant to the other.
    const auto days = [](long long from, long long to) {
        return std::to_string(static_cast<long long>(std::floor(static_cast<double>(to - from) / 86400.0)));
    };
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const auto daysUntil = [&](long long unix) { return days(now(), unix); };
    const ScopedTimeZone utc("UTC0");
    const std::string file = path("dated.ovpn");

    WriteFile(file, profileWith(issue(newYear2026, midJune2030)));
    ProcessResult result = runCli({"show", file});
    EXPECT_EQ(result.out, "Remote host:       vpn01-par.riseup.test\n"
                          "Port:              1194\n"
                          "Protocol:          TCP\n"
                          "Subject:           CN=UNLIMITED\n"
                          "Not before:        2026-01-01 00:00:00\n"
                          "Not after:         2030-06-15 12:00:00\n"
                          "Days left:         " +
                              daysUntil(midJune2030) +
                              "\n"
                              "DNS hook lines:    no\n");
    result = runCli({"renew", file, "--if-expires-within", "10"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "The certificate in " + file + " is valid until 2030-06-15 12:00:00 (" +
                              daysUntil(midJune2030) + " days left); nothing to do.\n");

    const KeyPair fresh = issue(newYear2026, july2031);
    service->certBody = fresh.certificatePem + fresh.privateKeyPem;
    service->serve();
    WriteFile(file, profileWith(issue(newYear2026 - 86400, newYear2026 + 86400)));
    const std::string expiredAgo = "expired " + days(newYear2026 + 86400, now()) + " days ago";
    result = runCli({"show", file});
    EXPECT_NE(result.out.find("\nNot after:         2026-01-02 00:00:00\nDays left:         " + expiredAgo + "\n"),
              std::string::npos)
        << result.out;
    result = runCli({"renew", file, "--if-expires-within", "10"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Renewed the client certificate in " + file +
                              "\n"
                              "Old certificate: valid until 2026-01-02 00:00:00 (" +
                              expiredAgo +
                              ")\n"
                              "New certificate: valid until 2031-07-01 08:30:15 (" +
                              daysUntil(july2031) + " days left)\n");
    EXPECT_EQ(ReadBytes(file), profileWith(fresh)) << "LF kept, the new blocks included";

    // A comment naming the tag above the CA block opens no block: the dates
    // are the client certificate's, not the CA's, and an expired one is renewed.
    const std::string comment = "# put your <cert> here\n";
    WriteFile(file, comment + profileWith(issue(newYear2026 - 86400, newYear2026 + 86400)));
    result = runCli({"show", file});
    EXPECT_NE(result.out.find("\nNot after:         2026-01-02 00:00:00\n"), std::string::npos) << result.out;
    result = runCli({"renew", file, "--if-expires-within", "10"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Renewed the client certificate in ")) << result.out;
    EXPECT_EQ(ReadBytes(file), comment + profileWith(fresh));

    // Two <cert> blocks: which one to renew is anybody's guess; nothing changes.
    const std::string twice = profileWith(fresh) + "<cert>\n" + fresh.certificatePem + "</cert>\n";
    WriteFile(file, twice);
    result = runCli({"renew", file, "--if-expires-within", "10"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "corvinel-cli: The profile's <cert> block cannot be renewed: the profile holds more than "
                          "one.\n");
    EXPECT_EQ(ReadBytes(file), twice);
}

std::size_t CertRequests(const ServiceFixture& service)
{
    const std::vector<std::string> heads = service.api.requestHeads();
    return static_cast<std::size_t>(std::count_if(heads.begin(), heads.end(), [](const std::string& head) {
        return head.find(" /3/cert ") != std::string::npos;
    }));
}

// The service has rotated its CA: the API host's certificate and the new
// credentials come from a new CA, which the provider document vouches for.
// The renewal takes it as the first steps do and replaces the <ca> block with
// the other two, or changes nothing.
TEST_F(CommandLineTest, RenewTakesTheRotatedServiceCaFromTheProvider)
{
    static const TestCa newCa("Corvinel Test Service CA");
    static const KeyPair apiHost = newCa.issue({.commonName = "127.0.0.1", .ipAddresses = {"127.0.0.1"}});
    static const KeyPair fresh = newCa.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true});
    LoopbackServer rotatedApi(LoopbackServer::Tls{apiHost}, "127.0.0.1");
    rotatedApi.route("/3/cert", Ok(fresh.privateKeyPem + fresh.certificatePem, "text/plain"));
    Settings settings = service->settings();
    settings.renewalCertUrl = "https://127.0.0.1:" + std::to_string(rotatedApi.port()) + "/3/cert";
    writeSettings("rotated-settings", settings);
    const std::string oldFingerprint = CertificateSha256(service->caBody);
    const std::string newFingerprint = CertificateSha256(newCa.certificatePem());
    service->caBody = newCa.certificatePem();
    service->serve();
    const std::string file = path("rotated.ovpn");

    // The provider document still names the old CA's fingerprint.
    WriteFile(file, oldProfile());
    ProcessResult result = runCli({"renew", file}, "rotated-settings");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: The CA certificate's SHA-256 fingerprint is " + newFingerprint +
                              ", but the provider document gives " + oldFingerprint + ".\n");
    EXPECT_EQ(ReadBytes(file), oldProfile());
    EXPECT_TRUE(rotatedApi.requestHeads().empty());

    service->providerBody.replace(service->providerBody.find(oldFingerprint), oldFingerprint.size(), newFingerprint);
    service->serve();
    result = runCli({"renew", file}, "rotated-settings");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("\nThe service's CA certificate changed; the profile now holds the new one.\n"))
        << result.out;
    EXPECT_EQ(ReadBytes(file), "client\nremote vpn01-par.riseup.test 1194\nproto TCP\n<ca>\n" + newCa.certificatePem() +
                                   "</ca>\n<cert>\n" + fresh.certificatePem + "</cert>\n<key>\n" + fresh.privateKeyPem +
                                   "</key>\n");
    EXPECT_EQ(rotatedApi.requestHeads().size(), 1u);
}

// Tag lines as OpenVPN reads them: a comment after a closing tag still
// closes the block; a comment after an opening tag still opens one, here a
// second <cert> block, which renew refuses before asking the service.
TEST_F(CommandLineTest, TagLinesWithCommentsAreReadAsOpenVpnReadsThem)
{
    const std::string file = path("tags.ovpn");
    const auto withEnd = [](std::string profile) {
        return profile.replace(profile.find("</cert>\n"), 8, "</cert> # end\n");
    };
    WriteFile(file, withEnd(oldProfile()));
    ProcessResult result = runCli({"show", file});
    EXPECT_NE(result.out.find("\nSubject:           CN=UNLIMITED\n"), std::string::npos) << result.out;
    result = runCli({"renew", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(file), withEnd(renewedProfile()));

    const std::string spare =
        oldProfile() + "<cert> # spare copy\n" + ServiceFixture::pki().oldClient.certificatePem + "</cert>\n";
    WriteFile(file, spare);
    result = runCli({"show", file});
    EXPECT_NE(result.out.find("\nCertificate:       <cert> block cannot be read: the profile holds more than one\n"),
              std::string::npos)
        << result.out;
    const std::size_t requests = CertRequests(*service);
    result = runCli({"renew", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: The profile's <cert> block cannot be renewed: the profile holds more than "
                          "one.\n");
    EXPECT_EQ(ReadBytes(file), spare);
    EXPECT_EQ(CertRequests(*service), requests);
}

// What a path is: its type from lstat() and, for a regular file, its bytes.
std::string Kind(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return "absent";
    }
    if (S_ISLNK(st.st_mode)) {
        return "link to " + std::filesystem::read_symlink(path).string();
    }
    if (S_ISFIFO(st.st_mode)) {
        return "fifo";
    }
    if (S_ISCHR(st.st_mode)) {
        return "character device, mode " + std::to_string(st.st_mode & 07777);
    }
    return S_ISREG(st.st_mode) ? "file " + ReadBytes(path) : "other";
}

// Nothing but a regular file is read or replaced, and a file that could not
// be replaced is refused before the service is asked for a certificate: a
// doomed renewal or generate must not have a private key issued. A FIFO
// would hang a reader; a device node (as root) would become a regular file
// holding the key; a link another user planted in a shared sticky folder
// would make root overwrite whatever it points at.
TEST_F(CommandLineTest, WhatCannotBeReplacedIsRefusedBeforeACertificateIsIssued)
{
    const bool root = ::geteuid() == 0;
    prepareFiles();
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // A shared folder like /tmp (the test's folder belongs to the caller).
    const std::string shared = path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_symlink(path("p.ovpn"), shared + "/planted");
    std::filesystem::create_symlink(path("p.ovpn"), shared + "/own");
    struct Row {
        std::vector<std::string> arguments;
        std::string err;
        std::string file; // keeps what it is
        bool needsRoot = false;
    };
    std::vector<Row> rows = {
        {{"generate", "--output", "{dir}/fifo"},
         "Unable to create file \"{dir}/fifo\": Not a regular file",
         "{dir}/fifo"},
        {{"generate", "--output", "{dir}/null"},
         "Unable to create file \"{dir}/null\": Not a regular file",
         "{dir}/null",
         true},
        {{"generate", "--output", "{dir}/shared/planted"},
         "Unable to create file \"{dir}/shared/planted\": "
         "Not following a symbolic link that another user owns in a shared folder",
         "{dir}/p.ovpn",
         true},
        {{"renew", "{dir}/shared/planted"},
         "Unable to create file \"{dir}/shared/planted\": "
         "Not following a symbolic link that another user owns in a shared folder",
         "{dir}/p.ovpn",
         true},
        {{"show", "{dir}/fifo"}, "Unable to open file \"{dir}/fifo\": Not a regular file", "{dir}/fifo"},
        {{"renew", "{dir}/fifo"}, "Unable to open file \"{dir}/fifo\": Not a regular file", "{dir}/fifo"},
    };
    if (root) {
        // The node of /dev/null, made here: the real one must not be put at risk.
        ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(::chmod(path("null").c_str(), 0666), 0);
        ASSERT_EQ(::lchown((shared + "/planted").c_str(), 1234, 1234), 0);
    }
    // A folder on a read-only file system: root may write anywhere else.
    const std::string readOnly = path("read-only");
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0700), 0);
    struct Unmount {
        std::string path;
        bool mounted = false;
        ~Unmount()
        {
            if (mounted) {
                ::umount(path.c_str());
            }
        }
    } unmount{readOnly};
    if (::mount("tmpfs", readOnly.c_str(), "tmpfs", 0, "size=64k") == 0) {
        unmount.mounted = true;
        WriteFile(readOnly + "/p.ovpn", oldProfile());
        if (::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0) {
            rows.push_back({{"renew", "{dir}/read-only/p.ovpn"},
                            "Unable to create file \"{dir}/read-only/p.ovpn\": Read-only file system",
                            "{dir}/read-only/p.ovpn"});
        }
    }
    if (!unmount.mounted) {
        std::cout << "[ NOTE     ] no read-only tmpfs here (needs root or CAP_SYS_ADMIN): that row is left out\n";
    }

    for (const Row& row : rows) {
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments) {
            arguments.push_back(expand(argument));
        }
        const std::string label = arguments.front() + " " + arguments.back();
        if (row.needsRoot && !root) {
            std::cout << "[ NOTE     ] " << label << ": needs root (mknod, lchown), left out\n";
            continue;
        }
        const std::string file = expand(row.file);
        const std::string before = Kind(file);
        const std::size_t certs = CertRequests(*service);

        const ProcessResult result = runHost(arguments);
        EXPECT_EQ(result.status, 1) << label;
        EXPECT_EQ(result.out, "") << label;
        EXPECT_EQ(result.err, "corvinel-cli: " + expand(row.err) + ".\n") << label;
        EXPECT_EQ(Kind(file), before) << label;
        EXPECT_EQ(CertRequests(*service), certs) << label << ": a certificate was asked for";
    }
    EXPECT_EQ(Kind(shared + "/planted"), "link to " + path("p.ovpn"));

    // A link of the caller's own in the shared folder is followed; the link stays.
    const ProcessResult own = runHost({"generate", "--output", shared + "/own"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(Kind(shared + "/own"), "link to " + path("p.ovpn"));
    EXPECT_TRUE(ReadBytes(path("p.ovpn")).starts_with("# ====")) << "the link's target is the profile written";
}

// Two renewals of one file at a time, or an edit saved while a renewal waits
// for the service: the second renewal gives up after a few seconds, and the
// edit is never overwritten.
TEST_F(CommandLineTest, RenewalLosesNoEditAndRunsOnceAtATime)
{
    const std::string file = path("p.ovpn");
    const std::string edited = WithLineEnds(oldProfile() + "# an edit\n", "\r\n");
    // The service takes its time: long enough for the second renewal to give up.
    service->api.route("/3/cert", Reply{.raw = Ok(service->certBody, "text/plain").raw, .delayMs = 6000});
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::string firstOutcome; // "" when the first renewal succeeds
        std::string content;      // the file at the end
    };
    const auto secondRenewal = [&] {
        const ProcessResult second = runHost({"renew", file});
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.err,
                  "corvinel-cli: Another renewal of the file \"" + file + "\" is running; try again later.\n");
    };
    const Case cases[] = {
        {"second renewal", secondRenewal, "", WithLineEnds(renewedProfile(), "\r\n")},
        {"edit saved meanwhile",
         [&] { WriteFile(file + ".new", edited), std::filesystem::rename(file + ".new", file); },
         "corvinel-cli: The file \"" + file + "\" changed while it was being renewed; nothing was written.\n", edited},
        {"edit written in place", [&] { WriteFile(file, edited); },
         "corvinel-cli: The file \"" + file + "\" changed while it was being renewed; nothing was written.\n", edited},
    };
    for (const Case& c : cases) {
        prepareFiles();
        const std::size_t certs = CertRequests(*service);
        auto first = std::async(std::launch::async, [&] { return runHost({"renew", file}); });
        // The first renewal holds the file once it asks for the certificate.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (CertRequests(*service) == certs && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(CertRequests(*service), certs + 1) << c.name;
        c.meanwhile();
        const ProcessResult result = first.get();
        EXPECT_EQ(result.status, c.firstOutcome.empty() ? 0 : 1) << c.name << "\n" << result.err;
        EXPECT_EQ(result.err, c.firstOutcome) << c.name;
        EXPECT_TRUE(ReadBytes(file) == c.content) << c.name << ":\n" << ReadBytes(file);
        EXPECT_EQ(FileNames(), expectedFileNames(false)) << c.name << ": a temporary file was left";
    }
}

// An access list as system.posix_acl_access stores it: entries of (tag,
// permissions, id) after the version. Tags: 1 owner, 2 user, 4 owning group,
// 8 group, 0x10 mask, 0x20 other.
std::string AccessList(const std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>& entries)
{
    const std::uint32_t version = 2;
    std::string bytes(reinterpret_cast<const char*>(&version), 4);
    for (const auto& [tag, perm, id] : entries) {
        std::string entry(8, '\0');
        std::memcpy(entry.data(), &tag, 2);
        std::memcpy(entry.data() + 2, &perm, 2);
        std::memcpy(entry.data() + 4, &id, 4);
        bytes += entry;
    }
    return bytes;
}

// Inode flags (chattr) set for a test and cleared at its end, so that the
// test's folder can be removed.
struct InodeFlags {
    std::vector<std::string> paths;
    bool set(const std::string& path, const char* flags)
    {
        if (RunProcess("/usr/bin/chattr", {flags, path}).status != 0) {
            return false;
        }
        paths.push_back(path);
        return true;
    }
    ~InodeFlags()
    {
        for (const std::string& path : paths) {
            RunProcess("/usr/bin/chattr", {"-ai", path});
        }
    }
};

// Other users' files: a renewal that could not put its file in place, or
// whose file its owner could no longer read, is refused before the service
// is asked, whoever runs it. An append-only file or folder and another
// user's file in a sticky folder cannot be renamed over; a file of a user
// who is not in its group would become the renewer's, out of its owner's
// reach, and so would one whose access list denies its group what the mode
// bits say.
TEST_F(CommandLineTest, RenewalThatCouldNotBePutInPlaceAsksForNoCertificate)
{
    if (const std::string why = ThrowawayUsers::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ThrowawayUsers users;
    const ThrowawayUsers::User owner = users.add("owner", true);
    const ThrowawayUsers::User member = users.add("member", true);
    const ThrowawayUsers::User loner = users.add("loner", false);
    const ThrowawayUsers::User root{"root", 0, 0};
    const auto make = [&](const std::string& file, uid_t uid, gid_t gid, mode_t mode) {
        WriteFile(file, oldProfile());
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
    const auto folderOf = [](const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
        ASSERT_EQ(::chown(name.c_str(), uid, gid), 0);
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    };
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    // /tmp's kind of folder, and a folder of a group whose files get its group.
    folderOf(path("sticky"), 0, 0, 01777);
    make(path("sticky/p.ovpn"), owner.uid, owner.gid, 0666);
    folderOf(path("group"), 0, users.shared, 02770);
    make(path("group/loner.ovpn"), loner.uid, users.shared, 0660);
    make(path("group/denied.ovpn"), owner.uid, users.shared, 0660);
    const std::string acl =
        AccessList({{0x01, 6, ~0u}, {0x02, 6, member.uid}, {0x04, 0, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}});
    const bool withAcl =
        ::setxattr(path("group/denied.ovpn").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;

    struct Row {
        std::string file;
        const ThrowawayUsers::User& user;
        std::string reason;
    };
    const std::string notPermitted = "Operation not permitted";
    std::vector<Row> rows = {
        {"sticky/p.ovpn", member, notPermitted},
        {"group/loner.ovpn", member,
         "Not replacing a file of another user, who could then no longer read and write it"},
    };
    if (withAcl) {
        rows.push_back({"group/denied.ovpn", member,
                        "Not replacing a file of another user, who could then no longer read and write it"});
    } else {
        std::cout << "[ NOTE     ] no access lists on this file system: that row is left out\n";
    }
    InodeFlags flags;
    make(path("append-only.ovpn"), 0, 0, 0600);
    ASSERT_EQ(::mkdir(path("append-only").c_str(), 0700), 0);
    make(path("append-only/p.ovpn"), 0, 0, 0600);
    if (flags.set(path("append-only.ovpn"), "+a") && flags.set(path("append-only"), "+a")) {
        rows.push_back({"append-only.ovpn", root, notPermitted});
        rows.push_back({"append-only/p.ovpn", root, notPermitted});
    } else {
        std::cout << "[ NOTE     ] no append-only files on this file system: those rows are left out\n";
    }

    for (const Row& row : rows) {
        const std::string file = path(row.file);
        const std::string label = row.user.name + " renews " + row.file;
        const std::string before = ReadBytes(file);
        const auto entries = [&] {
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
                names.insert(entry.path().filename().string());
            }
            return names;
        };
        const std::set<std::string> beforeEntries = entries();
        const std::size_t certs = CertRequests(*service);

        const ProcessResult result = ThrowawayUsers::RunAs(row.user, CORVINEL_CLI_HOST, {"renew", file},
                                                           {"CORVINEL_TEST_SETTINGS=" + path("settings")});
        EXPECT_EQ(result.status, 1) << label;
        EXPECT_EQ(result.out, "") << label;
        EXPECT_EQ(result.err, "corvinel-cli: Unable to create file \"" + file + "\": " + row.reason + ".\n") << label;
        EXPECT_EQ(CertRequests(*service), certs) << label << ": a certificate was asked for";
        EXPECT_TRUE(ReadBytes(file) == before) << label;
        EXPECT_EQ(entries(), beforeEntries) << label;
    }
}

// In a folder a group shares (set-group-ID, as such folders are), a member
// renewing another member's profile cannot give the new file to its owner;
// it keeps the group and mode, so the owner reads it, and renews it, still.
TEST_F(CommandLineTest, RenewalInAGroupFolderLeavesTheOwnerItsProfile)
{
    if (const std::string why = ThrowawayUsers::Unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ThrowawayUsers users;
    const ThrowawayUsers::User owner = users.add("owner", true);
    const ThrowawayUsers::User member = users.add("member", true);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string group = path("group");
    ASSERT_EQ(::mkdir(group.c_str(), 0700), 0);
    ASSERT_EQ(::chown(group.c_str(), 0, users.shared), 0);
    ASSERT_EQ(::chmod(group.c_str(), 02770), 0);
    const std::string file = group + "/owner.ovpn";
    WriteFile(file, oldProfile());
    ASSERT_EQ(::chown(file.c_str(), owner.uid, users.shared), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    const auto renewAs = [&](const ThrowawayUsers::User& user) {
        return ThrowawayUsers::RunAs(user, CORVINEL_CLI_HOST, {"renew", file},
                                     {"CORVINEL_TEST_SETTINGS=" + path("settings")});
    };
    const auto owners = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        char text[64];
        std::snprintf(text, sizeof text, "%u:%u %04o", st.st_uid, st.st_gid, st.st_mode & 07777);
        return std::string(text);
    };
    const auto expected = [&](const ThrowawayUsers::User& user) {
        return std::to_string(user.uid) + ":" + std::to_string(users.shared) + " 0660";
    };

    ProcessResult result = renewAs(member);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(file), renewedProfile());
    EXPECT_EQ(owners(), expected(member));

    // The owner renews the member's renewal.
    result = renewAs(owner);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(owners(), expected(owner));
}

// Renewing as root a profile of a user's keeps it the user's: owner, group,
// mode and extended attributes, an access list among them.
TEST_F(CommandLineTest, RenewKeepsWhoMayReadTheProfile)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const std::string file = path("user.ovpn");
    WriteFile(file, oldProfile());
    ASSERT_EQ(::chown(file.c_str(), 1234, 1235), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    if (::setxattr(file.c_str(), "user.corvinel", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "this file system takes no user extended attributes: " << std::strerror(errno);
    }
    // user::rw- user:4321:r-- group::--- mask::r-- other::---: the group bits
    // of the mode (the mask) say r, yet the owning group may read nothing.
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &perm, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    const std::uint32_t version = 2;
    const std::uint32_t none = 0xFFFFFFFF;
    const std::string acl = std::string(reinterpret_cast<const char*>(&version), 4) + entry(0x01, 6, none) +
                            entry(0x02, 4, 4321) + entry(0x04, 0, none) + entry(0x10, 4, none) + entry(0x20, 0, none);
    const bool withAcl = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    if (!withAcl) {
        std::cout << "[ NOTE     ] no access lists on this file system: " << std::strerror(errno) << "\n";
    }
    const auto attribute = [&](const char* name) {
        std::string value(256, '\0');
        const ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
        return n < 0 ? std::string("none") : value.substr(0, static_cast<std::size_t>(n));
    };

    const ProcessResult result = runHost({"renew", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(file), renewedProfile());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1235u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(attribute("user.corvinel"), "kept");
    if (withAcl) {
        EXPECT_EQ(attribute("system.posix_acl_access"), acl);
    }
}

// Results that cannot be written are a failure, and so is a renewal whose
// file could become too large to be read again.
TEST_F(CommandLineTest, OutputThatCannotBeWrittenFails)
{
    prepareFiles();
    struct Case {
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {{"--help"}}, {{"--version"}}, {{"renew", "--help"}}, {{"show", path("p.ovpn")}}, {{"gateways"}}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"-c", "exec \"$0\" \"$@\" >/dev/full", CORVINEL_CLI_HOST};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = RunProcess("/bin/sh", arguments, {"CORVINEL_TEST_SETTINGS=" + path("settings")});
        EXPECT_EQ(result.status, 1) << c.arguments.front();
        EXPECT_EQ(result.err, "corvinel-cli: Unable to write to standard output: No space left on device.\n")
            << c.arguments.front();
    }

    // A profile that a renewal could take past the limit is refused before
    // a certificate is asked for; one just short of that is renewed.
    const std::string file = path("large.ovpn");
    const std::string head = "client\n<ca>\n" + ServiceFixture::pki().serviceCa.certificatePem() +
                             "</ca>\n<cert>\nx\n</cert>\n<key>\nx\n</key>\n#";
    const auto sized = [&](qint64 size) {
        return head + std::string(static_cast<std::size_t>(size) - head.size() - 1, 'x') + "\n";
    };
    const std::string large = sized(MaxTextFileBytes - MaxRenewalGrowthBytes + 1);
    WriteFile(file, large);
    const std::size_t certs = CertRequests(*service);
    ProcessResult result = runHost({"renew", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "corvinel-cli: The file \"" + file + "\" is too large to be renewed: it could grow past 16 MiB.\n");
    EXPECT_TRUE(ReadBytes(file) == large) << "the file was changed";
    EXPECT_EQ(CertRequests(*service), certs) << "a certificate was asked for";

    WriteFile(file, sized(MaxTextFileBytes - MaxRenewalGrowthBytes));
    result = runHost({"renew", file});
    EXPECT_EQ(result.status, 0) << result.err;
}

// A Linux file name is bytes, UTF-8 or not: each command finds the file and
// names it as it was given.
TEST_F(CommandLineTest, FileNamesNeedNotBeUtf8)
{
    const std::string folderName = path("Pr\xf6"
                                        "files"); // Latin-1, as an old system's name may be
    ASSERT_EQ(::mkdir(folderName.c_str(), 0700), 0);
    const std::string profile = folderName + "/riseup\xff.ovpn";
    const std::string nocert = folderName + "/nocert\xfe.ovpn";
    const std::string missing = folderName + "/missing\xff.ovpn";
    const std::string created = folderName + "/new\xff.ovpn";
    WriteFile(profile, oldProfile());
    WriteFile(nocert, "client\n");
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string out; // its beginning
        std::string err;
    };
    const Row rows[] = {
        {{"show", profile}, 0, "Remote host:       vpn01-par.riseup.test\n", ""},
        {{"renew", profile}, 0, "Renewed the client certificate in " + profile + "\n", ""},
        {{"generate", "--output", created},
         0,
         "Saved the profile for vpn01-par.riseup.test, port 1194, TCP, Windows to " + created + "\n",
         ""},
        {{"show", missing},
         1,
         "",
         "corvinel-cli: Unable to open file \"" + missing + "\": No such file or directory.\n"},
        {{"renew", nocert}, 1, "", "corvinel-cli: The file \"" + nocert + "\" holds no <cert> block to renew.\n"},
        {{"schedule", nocert}, 1, "", "corvinel-cli: The file \"" + nocert + "\" holds no <cert> block to renew.\n"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = runHost(row.arguments);
        const std::string label = row.arguments.front() + " " + row.arguments.back();
        EXPECT_EQ(result.status, row.status) << label << "\n" << result.err;
        EXPECT_TRUE(result.out.starts_with(row.out)) << label << "\n" << result.out;
        EXPECT_EQ(result.err, row.err) << label;
    }
    EXPECT_TRUE(ReadBytes(profile) == renewedProfile()) << "renew wrote elsewhere";
    EXPECT_TRUE(ReadBytes(created).starts_with("# ====")) << "generate wrote elsewhere";
}

} // namespace
} // namespace corvinel::test
