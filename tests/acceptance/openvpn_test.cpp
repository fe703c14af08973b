// SPDX-License-Identifier: GPL-3.0-or-later
// Profiles made by the four steps and the rendering, saved as the window
// saves them, given to the real openvpn client; the gateway is a real
// OpenVPN server with a certificate from the service CA. Both run in a
// network namespace made here, whose hosts file points the gateway's name at
// a loopback address.

#include "acceptance/OpenVpnWorld.h"
#include "certificate/SystemCertificateChecks.h"
#include "cli/CliFixture.h"
#include "core/Credentials.h"
#include "core/Pem.h"
#include "core/Profile.h"
#include "core/Provider.h"
#include "core/Renewal.h"
#include "core/ServiceDocument.h"
#include "system/LocalClock.h"
#include "system/SystemRegionalSettings.h"
#include "ui/TextArea.h"
#include "support/ServiceFixture.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace corvinel::test {
namespace {

using namespace std::chrono_literals;

const std::string Gateway = "vpn01-par.riseup.test";
const std::string GatewayAddress = "127.0.0.2";
const std::string DarkGateway = "vpn07-ams.riseup.test";
const std::string DarkAddress = "127.0.0.3";
const std::string InitDone = "Initialization Sequence Completed";
const std::string HookRun = "/etc/openvpn/update-resolv-conf tun";
const auto Limit = 15s;

// Options the test gateway accepts, as the service document carries them.
const std::string GatewayOptions =
    R"({"auth":"SHA512","cipher":"AES-256-GCM","dev":"tun","float":true,"keepalive":"10 30","nobind":true,)"
    R"("tls-cipher":"TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384","tls-version-min":"1.2","tun-ipv6":true,"verb":"3"})";

// The gateway's certificate: from the service CA, for server use, named by
// the first label of its host name as the profile's verify-x509-name expects.
const KeyPair& GatewayCertificate()
{
    static const KeyPair pair =
        ServiceFixture::pki().serviceCa.issue({.commonName = "vpn01-par", .dnsNames = {Gateway}, .serverAuth = true});
    return pair;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class OpenVpnAcceptance : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = NetworkNamespace::Unavailable()) {
            GTEST_SKIP() << *reason;
        }
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<ServiceFixture>(path(""));
        service->serviceBody = ServiceFixture::ServiceDocument({Gateway, "vpn07-ams.riseup.test"}, GatewayOptions);
        service->serve();
        hostResolvConf = ReadWholeFile("/etc/resolv.conf");
        // The second gateway's address has nothing behind it: a gateway that is down.
        world = std::make_unique<NetworkNamespace>("127.0.0.1 localhost\n::1 localhost\n" + GatewayAddress + " " +
                                                   Gateway + "\n" + DarkAddress + " " + DarkGateway + "\n");
        WriteFile(path("service-ca.pem"), ServiceFixture::pki().serviceCa.certificatePem());
        WriteFile(path("gateway.pem"), GatewayCertificate().certificatePem);
        WriteFile(path("gateway.key"), GatewayCertificate().privateKeyPem);
        std::filesystem::permissions(path("gateway.key"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    void TearDown() override
    {
        if (world) {
            EXPECT_EQ(ReadWholeFile("/etc/resolv.conf"), hostResolvConf) << "the host's resolver settings changed";
        }
    }

    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Credentials that ran out yesterday, as a profile made three days ago holds them.
    static KeyPair ExpiredCredentials()
    {
        return ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                      .notBeforeOffsetSeconds = -3 * 86400,
                                                      .notAfterOffsetSeconds = -86400,
                                                      .serverAuth = false,
                                                      .rsaPkcs1 = true});
    }

    // The four steps through core, as the window runs them at the clock's time.
    ConversionState retrieve(const LocalClock& clock = &LocalNow) const
    {
        ConversionState state;
        const FetchFunction fetch = service->fetch();
        FetchProviderDocument(state, service->settings(), fetch);
        FetchCaCertificate(state, fetch, SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock));
        EXPECT_EQ(FetchServiceDocument(state, fetch).gateways.front(), Gateway);
        FetchClientCredentials(state, fetch, clock,
                               SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock));
        return state;
    }

    // Rendered and saved through a text area, as Generate and Download do.
    std::string saveProfile(const ConversionState& state, const std::string& fileName,
                            const std::vector<std::string>& fallbacks = {}) const
    {
        const std::optional<std::string> profile =
            RenderProfile(state, service->settings(), SystemRegionalSettings(), fallbacks);
        if (!profile) {
            throw std::runtime_error("nothing rendered");
        }
        QPlainTextEdit area;
        SetAreaText(area, *profile);
        SaveLinesToFile(area, QString::fromStdString(path(fileName)));
        return path(fileName);
    }

    // What the renewal page does with a saved profile.
    void renewProfile(const std::string& profilePath) const
    {
        QPlainTextEdit area;
        LoadLinesFromFile(area, QString::fromStdString(profilePath));
        SetAreaText(area, RenewProfile(service->settings(), AreaText(area), service->fetch(),
                                       SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock), &LocalNow)
                              .text);
        SaveLinesToFile(area, QString::fromStdString(profilePath));
    }

    std::unique_ptr<GroupProcess> startGateway(const std::string& proto, const std::string& port) const
    {
        const std::string config = path("gateway-" + proto + "-" + port + ".conf");
        const std::string protoLine = proto == "TCP" ? "tcp-server" : "udp";
        WriteFile(config, GatewayConfig(dir.path().toStdString(), GatewayAddress, protoLine, port) +
                              "keepalive 10 30\n"
                              "push \"dhcp-option DNS 10.8.0.1\"\n"
                              "verb 3\n");
        return std::make_unique<GroupProcess>(world->exec({"openvpn", "--config", config}),
                                              config.substr(0, config.size() - 5) + ".log");
    }

    std::unique_ptr<GroupProcess> startClient(const std::string& profilePath, const std::string& logName) const
    {
        return std::make_unique<GroupProcess>(world->exec({"openvpn", "--config", profilePath}), path(logName));
    }

    static std::string Logs(const GroupProcess& client, const GroupProcess& server)
    {
        return "--- client log ---\n" + client.log() + "--- gateway log ---\n" + server.log();
    }

    QTemporaryDir dir;
    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<NetworkNamespace> world;
    std::string hostResolvConf;
};

TEST_F(OpenVpnAcceptance, SavedProfilesConnectOverUdpAndTcpForEverySystem)
{
    ConversionState state = retrieve();
    struct Case {
        const char* proto;
        const char* port;
        const char* os;
    };
    const Case cases[] = {
        {"UDP", "1194", "Windows"}, {"TCP", "80", "Linux"}, {"UDP", "53", "Linux"}, {"TCP", "1194", "macOS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proto) + " " + c.port + " " + c.os);
        state.selProto = c.proto;
        state.selPort = c.port;
        state.selOS = c.os;
        const std::string profile = saveProfile(state, std::string(c.os) + "-" + c.proto + ".ovpn");
        const auto server = startGateway(c.proto, c.port);
        ASSERT_TRUE(server->waitForLog(InitDone, Limit)) << server->log();
        const auto client = startClient(profile, std::string(c.os) + "-" + c.proto + ".log");
        ASSERT_TRUE(client->waitForLog(InitDone, Limit)) << Logs(*client, *server);
        ASSERT_TRUE(client->waitForLog("Data Channel: cipher 'AES-256-GCM'", Limit)) << Logs(*client, *server);
        EXPECT_EQ(client->stop(), 0) << client->log();

        const std::string log = client->log();
        // The Windows profile's DNS line is skipped here, with a word in the log.
        const bool onWindows = std::string(c.os) == "Windows";
        EXPECT_EQ(Contains(ReadWholeFile(profile), "\r\nsetenv opt block-outside-dns\r\n"), onWindows);
        const std::size_t skipped = log.find("Unrecognized option or missing or extra parameter(s) in " + profile);
        EXPECT_EQ(skipped != std::string::npos && log.find(": block-outside-dns (", skipped) != std::string::npos,
                  onWindows)
            << log;
        // The profile's own checks of the gateway ran and passed.
        EXPECT_TRUE(Contains(log, "VERIFY EKU OK")) << log;
        EXPECT_TRUE(Contains(log, "VERIFY X509NAME OK: CN=vpn01-par")) << log;
        EXPECT_TRUE(Contains(server->log(), "[UNLIMITED] Peer Connection Initiated")) << server->log();

        // The resolver hook: run on the way up and on the way down, allowed by
        // the profile's script-security, and its failing to find resolvconf
        // here must not cost the connection.
        const bool onLinux = std::string(c.os) == "Linux";
        ASSERT_EQ(Count(log, HookRun), onLinux ? 2u : 0u) << log;
        EXPECT_FALSE(Contains(log, "External program may not be called")) << log;
        EXPECT_FALSE(Contains(log, "Failed running command")) << log;
        if (onLinux) {
            EXPECT_LT(log.find(HookRun), log.find(InitDone)) << log;
            EXPECT_GT(log.rfind(HookRun), log.find("Closing TUN/TAP interface")) << log;
        }
    }
}

TEST_F(OpenVpnAcceptance, KeysInPkcs8AndEcFormsConnectAsServed)
{
    const auto& ca = ServiceFixture::pki().serviceCa;
    struct Case {
        const char* name;
        KeyPair client;
        const char* begin;
    };
    const Case cases[] = {
        {"PKCS#8 RSA", ca.issue({.commonName = "UNLIMITED", .serverAuth = false}), "-----BEGIN PRIVATE KEY-----"},
        {"EC", ca.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true, .ecKey = true}),
         "-----BEGIN EC PRIVATE KEY-----"},
    };
    const auto server = startGateway("UDP", "1194");
    ASSERT_TRUE(server->waitForLog(InitDone, Limit)) << server->log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->certBody = c.client.certificatePem + c.client.privateKeyPem;
        service->serve();
        ConversionState state = retrieve();
        state.selProto = "UDP";
        const std::string profile = saveProfile(state, std::string(c.name) + ".ovpn");
        // The key block holds the key as the service served it.
        EXPECT_TRUE(Contains(ReadWholeFile(profile), "<key>\r\n" + std::string(c.begin) + "\r\n")) << profile;
        const auto client = startClient(profile, std::string(c.name) + ".log");
        ASSERT_TRUE(client->waitForLog(InitDone, Limit)) << Logs(*client, *server);
        EXPECT_EQ(client->stop(), 0) << client->log();
    }
}

TEST_F(OpenVpnAcceptance, ExpiredCredentialsAreRefusedUntilTheProfileIsRenewed)
{
    // Made two and a half days ago, when the credentials had a day and a half left.
    const KeyPair expired = ExpiredCredentials();
    service->certBody = expired.privateKeyPem + expired.certificatePem;
    service->serve();
    // The default choices: TCP, port 1194, Windows.
    const std::string profile =
        saveProfile(retrieve([] { return LocalNow() - std::chrono::hours(60); }), Gateway + ".ovpn");
    const auto server = startGateway("TCP", "1194");
    ASSERT_TRUE(server->waitForLog(InitDone, Limit)) << server->log();
    {
        const auto client = startClient(profile, "expired.log");
        EXPECT_TRUE(server->waitForLog("VERIFY ERROR: depth=0, error=certificate has expired", Limit))
            << Logs(*client, *server);
        // The client warns, is turned away and starts over, never connected.
        EXPECT_TRUE(Contains(client->log(), "WARNING: Your certificate has expired!")) << client->log();
        EXPECT_TRUE(client->waitForLog("SIGUSR1[soft,", Limit)) << Logs(*client, *server);
        EXPECT_FALSE(Contains(client->log(), InitDone)) << client->log();
    }

    // The renewal hands out a PKCS#8 key this time.
    const KeyPair fresh = ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED", .serverAuth = false});
    service->api.route("/3/cert", Ok(fresh.privateKeyPem + fresh.certificatePem, "text/plain"));
    renewProfile(profile);
    EXPECT_TRUE(Contains(ReadWholeFile(profile), "<key>\r\n-----BEGIN PRIVATE KEY-----\r\n"));
    const auto client = startClient(profile, "renewed.log");
    ASSERT_TRUE(client->waitForLog(InitDone, Limit)) << Logs(*client, *server);
    EXPECT_TRUE(Contains(server->log(), "VERIFY OK: depth=0, CN=UNLIMITED")) << server->log();
}

// The command line alone: generate a profile whose credentials have run
// out, see it refused, renew it with the timer's command line, connect.
TEST_F(OpenVpnAcceptance, AProfileRenewedByTheCommandLineConnects)
{
    const std::string settings = path("cli-settings");
    WriteSettingsFile(settings, service->settings());
    const std::string profile = path("cli.ovpn");
    ProcessResult result = RunHost({"generate", "--output", profile, "--proto", "udp", "--os", "linux"}, settings);
    ASSERT_EQ(result.status, 0) << result.err;
    // Time passes: the credentials in it run out (the command line refuses
    // to write expired ones in the first place).
    const KeyPair expired = ExpiredCredentials();
    WriteFile(profile, RenewProfileText(ReadWholeFile(profile), ExtractPemBody(expired.certificatePem, "CERTIFICATE"),
                                        ExtractPemBody(expired.privateKeyPem, "RSA PRIVATE KEY"), "RSA PRIVATE KEY"));

    const auto server = startGateway("UDP", "1194");
    ASSERT_TRUE(server->waitForLog(InitDone, Limit)) << server->log();
    {
        const auto client = startClient(profile, "cli-expired.log");
        EXPECT_TRUE(server->waitForLog("VERIFY ERROR: depth=0, error=certificate has expired", Limit))
            << Logs(*client, *server);
    }

    service->api.route(
        "/3/cert",
        Ok(ServiceFixture::pki().client.privateKeyPem + ServiceFixture::pki().client.certificatePem, "text/plain"));
    result = RunHost({"renew", profile, "--if-expires-within", "10"}, settings);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto client = startClient(profile, "cli-renewed.log");
    ASSERT_TRUE(client->waitForLog(InitDone, Limit)) << Logs(*client, *server);
    EXPECT_EQ(Count(client->log(), HookRun), 1u) << client->log();
    EXPECT_TRUE(Contains(server->log(), "VERIFY OK: depth=0, CN=UNLIMITED")) << server->log();
}

// A profile with a fallback gateway: the first gateway does not answer, so
// OpenVPN gives up on it after the profile's poll timeout and connects
// through the second, whose certificate the service CA vouches for.
TEST_F(OpenVpnAcceptance, AProfileWithAFallbackConnectsThroughItWhenTheFirstGatewayIsDown)
{
    ConversionState state = retrieve();
    state.selGateway = DarkGateway;
    state.selProto = "UDP";
    const std::string profile = saveProfile(state, "fallback.ovpn", {Gateway});
    const auto server = startGateway("UDP", "1194");
    ASSERT_TRUE(server->waitForLog(InitDone, Limit)) << server->log();
    const auto client = startClient(profile, "fallback.log");
    ASSERT_TRUE(client->waitForLog(InitDone, 2 * Limit)) << Logs(*client, *server);
    EXPECT_EQ(client->stop(), 0) << client->log();
    const std::string log = client->log();
    EXPECT_LT(log.find("UDPv4 link remote: [AF_INET]" + DarkAddress + ":1194"), log.find("Server poll timeout")) << log;
    EXPECT_LT(log.find("Server poll timeout"), log.find("UDPv4 link remote: [AF_INET]" + GatewayAddress + ":1194"))
        << log;
    EXPECT_TRUE(Contains(log, "VERIFY EKU OK")) << log;
    EXPECT_FALSE(Contains(log, "VERIFY X509NAME")) << log;
    EXPECT_TRUE(Contains(server->log(), "[UNLIMITED] Peer Connection Initiated")) << server->log();
}

} // namespace
} // namespace corvinel::test
