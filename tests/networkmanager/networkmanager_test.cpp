// SPDX-License-Identifier: GPL-3.0-or-later
// corvinel-cli against the real NetworkManager daemon: a profile the command
// line generated, imported with the real nmcli and openvpn plugin, then
// renewed. The connection's copies of the certificate and key must follow.
#include "cli/CliFixture.h"
#include "cli/PrivateUserManager.h"
#include "networkmanager/NetworkManagerWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FileState {
    std::string bytes;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

FileState StateOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {ReadBytes(path), status.st_uid, status.st_gid, status.st_mode & 07777};
}

class NetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = NetworkManagerWorld::Unavailable()) {
            GTEST_SKIP() << *reason;
        }
        fs::create_directories(home());
        service = std::make_unique<ServiceFixture>(folder.path());
        service->serve();
        WriteSettingsFile(path("settings"), service->settings());
        // The profile names its gateway by host name.
        world = std::make_unique<NetworkManagerWorld>(folder.path() + "/nm", "127.0.0.1 localhost\n" + GatewayAddress +
                                                                                 " vpn01-par.riseup.test\n");
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    std::string home() const { return folder.path() + "/home"; }
    // Where the plugin's import puts the files of connection NAME.
    std::string certFile(const std::string& name, const std::string& what) const
    {
        return home() + "/.cert/nm-openvpn/" + name + "-" + what + ".pem";
    }
    std::string keyfile(const std::string& name) const
    {
        return world->connectionsFolder() + "/" + name + ".nmconnection";
    }

    ProcessResult cli(const std::vector<std::string>& arguments) const
    {
        return RunHost(arguments, path("settings"), {world->busVariable(), "HOME=" + home()});
    }
    ProcessResult nmcli(const std::vector<std::string>& arguments) const
    {
        return RunProcess("/usr/bin/nmcli", arguments, {world->busVariable(), "HOME=" + home()});
    }

    // A profile as a user gets it from corvinel-cli, imported into NetworkManager.
    void generateAndImport(const std::string& name)
    {
        const ProcessResult generated = cli({"generate", "--os", "linux", "--output", path(name + ".ovpn")});
        ASSERT_EQ(generated.status, 0) << generated.err;
        const ProcessResult imported = nmcli({"connection", "import", "type", "openvpn", "file", path(name + ".ovpn")});
        ASSERT_EQ(imported.status, 0) << imported.out << imported.err << world->log();
        ASSERT_TRUE(fs::exists(keyfile(name))) << imported.out;
        // The import copies the block with the profile's CR LF line ends.
        ASSERT_EQ(ReadBytes(certFile(name, "cert")), WithLineEnds(ServiceFixture::pki().client.certificatePem, "\r\n"))
            << ReadBytes(keyfile(name));
    }

    // From now on the service hands out a certificate made for this test.
    KeyPair serveNewCredentials() const
    {
        const KeyPair fresh = ServiceFixture::pki().serviceCa.issue(
            {.commonName = "UNLIMITED", .notAfterOffsetSeconds = 35L * 86400, .serverAuth = false, .rsaPkcs1 = true});
        service->api.route("/3/cert", Ok(fresh.privateKeyPem + fresh.certificatePem, "text/plain"));
        return fresh;
    }

    // From now on the service's CA is ca: the provider document names it, and
    // the API host's certificate and the new client certificates come from it.
    KeyPair rotateServiceCaTo(const TestCa& ca)
    {
        const std::string oldFingerprint = CertificateSha256(service->caBody);
        service->caBody = ca.certificatePem();
        service->providerBody.replace(service->providerBody.find(oldFingerprint), oldFingerprint.size(),
                                      CertificateSha256(ca.certificatePem()));
        service->serve();
        rotatedApi = std::make_unique<LoopbackServer>(
            LoopbackServer::Tls{ca.issue({.commonName = "127.0.0.1", .ipAddresses = {"127.0.0.1"}})}, "127.0.0.1");
        const KeyPair fresh = ca.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true});
        rotatedApi->route("/3/cert", Ok(fresh.privateKeyPem + fresh.certificatePem, "text/plain"));
        Settings settings = service->settings();
        settings.renewalCertUrl = "https://127.0.0.1:" + std::to_string(rotatedApi->port()) + "/3/cert";
        WriteSettingsFile(path("settings"), settings);
        return fresh;
    }

    // An OpenVPN server in gatewayNet at the address the profile names for
    // its first gateway; its log shows each certificate a client presents.
    std::unique_ptr<GroupProcess> startGateway(const NetworkNamespace& gatewayNet) const
    {
        const KeyPair gateway = ServiceFixture::pki().serviceCa.issue(
            {.commonName = "vpn01-par", .dnsNames = {"vpn01-par.riseup.test"}, .serverAuth = true});
        WriteFile(path("gateway.pem"), gateway.certificatePem);
        WriteFile(path("gateway.key"), gateway.privateKeyPem);
        WriteFile(path("service-ca.pem"), ServiceFixture::pki().serviceCa.certificatePem());
        // Called with the depth and subject of each certificate in the chain.
        WriteFile(path("presented.sh"), "[ \"$1\" = 0 ] || exit 0\n"
                                        "echo \"presented by the client: $2, serial $tls_serial_hex_0\"\n"
                                        "cat \"$peer_cert\"\n");
        fs::create_directories(path("presented"));
        WriteFile(path("gateway.conf"), GatewayConfig(folder.path(), GatewayAddress, "tcp-server", "1194") +
                                            "script-security 2\n"
                                            "tls-export-cert " +
                                            path("presented") +
                                            "\n"
                                            "tls-verify \"/bin/sh " +
                                            path("presented.sh") +
                                            "\"\n"
                                            "verb 3\n");
        return std::make_unique<GroupProcess>(gatewayNet.exec({"openvpn", "--config", path("gateway.conf")}),
                                              path("gateway.log"));
    }

    inline static const std::string GatewayAddress = "198.51.100.1";

    // Where a sandboxed unit sees it: its private /tmp would hide the daemon's bus.
    TempFolder folder{SandboxParent()};
    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<LoopbackServer> rotatedApi;
    std::unique_ptr<NetworkManagerWorld> world;
};

TEST_F(NetworkManagerTest, RenewingAProfileRenewsTheConnectionsImportedFromIt)
{
    generateAndImport("riseup");
    // A connection imported from another profile: not this renewal's business.
    WriteFile(path("other.ovpn"), "client\nremote vpn07-ams.riseup.test 1194\nproto tcp\ndev tun\n<ca>\n" +
                                      ServiceFixture::pki().serviceCa.certificatePem() + "</ca>\n<cert>\n" +
                                      ServiceFixture::pki().oldClient.certificatePem + "</cert>\n<key>\n" +
                                      ServiceFixture::pki().oldClient.privateKeyPem + "</key>\n");
    const ProcessResult other = nmcli({"connection", "import", "type", "openvpn", "file", path("other.ovpn")});
    ASSERT_EQ(other.status, 0) << other.err;

    // The files belong to the desktop user; the renewal runs as root.
    for (const char* what : {"cert", "key"}) {
        ASSERT_EQ(::chown(certFile("riseup", what).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(certFile("riseup", "cert").c_str(), 0640), 0);
    std::map<std::string, FileState> before;
    for (const std::string& file :
         {keyfile("riseup"), keyfile("other"), certFile("riseup", "ca"), certFile("riseup", "cert"),
          certFile("riseup", "key"), certFile("other", "cert"), certFile("other", "key")}) {
        before[file] = StateOf(file);
    }

    const KeyPair fresh = serveNewCredentials();
    const ProcessResult renewed = cli({"renew", path("riseup.ovpn")});
    ASSERT_EQ(renewed.status, 0) << renewed.out << renewed.err;
    EXPECT_NE(renewed.out.find("Renewed the NetworkManager connection \"riseup\" (" + certFile("riseup", "cert") +
                               ", " + certFile("riseup", "key") + ")\n"),
              std::string::npos)
        << renewed.out;
    EXPECT_EQ(renewed.out.find("\"other\""), std::string::npos) << renewed.out;
    EXPECT_EQ(renewed.err, "");

    const FileState cert = StateOf(certFile("riseup", "cert"));
    const FileState key = StateOf(certFile("riseup", "key"));
    EXPECT_EQ(cert.bytes, fresh.certificatePem);
    EXPECT_EQ(key.bytes, fresh.privateKeyPem);
    EXPECT_EQ(std::make_tuple(cert.owner, cert.group, cert.mode), std::make_tuple(65534u, 65534u, 0640u));
    EXPECT_EQ(std::make_tuple(key.owner, key.group, key.mode), std::make_tuple(65534u, 65534u, 0600u));
    for (const auto& [file, state] : before) {
        if (file != certFile("riseup", "cert") && file != certFile("riseup", "key")) {
            EXPECT_EQ(StateOf(file).bytes, state.bytes) << file;
        }
    }
    // No temporary file left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(home() + "/.cert/nm-openvpn"), fs::directory_iterator()), 6);
    // NetworkManager still names the same files.
    const ProcessResult shown = nmcli({"-g", "vpn.data", "connection", "show", "riseup"});
    EXPECT_NE(shown.out.find("cert = " + certFile("riseup", "cert")), std::string::npos) << shown.out;
}

// The service rotates its CA: its gateways are re-issued under the new one,
// so a connection still trusting the old one no longer connects. The new CA
// reaches the connection's ca file with the new credentials, whether the
// connection is renewed with its profile or alone; a ca file the user made
// (here a bundle) stays as it is, and the renewal says so.
TEST_F(NetworkManagerTest, ARotatedServiceCaReplacesTheCaFileTheImportMade)
{
    generateAndImport("riseup");
    fs::copy_file(path("riseup.ovpn"), path("bundled.ovpn"));
    ASSERT_EQ(nmcli({"connection", "import", "type", "openvpn", "file", path("bundled.ovpn")}).status, 0);
    static const TestCa other("Corvinel Test Other CA");
    const std::string bundle = path("bundle-ca.pem");
    WriteFile(bundle, ServiceFixture::pki().serviceCa.certificatePem() + other.certificatePem());
    ASSERT_EQ(nmcli({"connection", "modify", "bundled", "+vpn.data", "ca=" + bundle}).status, 0);
    const std::string ca = certFile("riseup", "ca");
    const mode_t caMode = StateOf(ca).mode;

    static const TestCa second("Corvinel Test Service CA 2");
    KeyPair fresh = rotateServiceCaTo(second);
    ProcessResult renewed = cli({"renew", path("riseup.ovpn")});
    ASSERT_EQ(renewed.status, 0) << renewed.out << renewed.err;
    EXPECT_NE(renewed.out.find("\nRenewed the NetworkManager connection \"riseup\" (" + certFile("riseup", "cert") +
                               ", " + certFile("riseup", "key") + ", " + ca + ")\n"),
              std::string::npos)
        << renewed.out;
    EXPECT_NE(renewed.out.find("\nThe service's CA certificate changed; the profile now holds the new one.\n"),
              std::string::npos)
        << renewed.out;
    EXPECT_EQ(renewed.err, "corvinel-cli: the NetworkManager connection \"bundled\" keeps its CA file \"" + bundle +
                               "\", which did not hold the service's former CA certificate alone\n");
    EXPECT_EQ(StateOf(ca).bytes, second.certificatePem());
    EXPECT_EQ(StateOf(ca).mode, caMode);
    EXPECT_EQ(ReadBytes(certFile("riseup", "cert")), fresh.certificatePem);
    EXPECT_EQ(ReadBytes(certFile("bundled", "cert")), fresh.certificatePem);
    EXPECT_EQ(ReadBytes(bundle), ServiceFixture::pki().serviceCa.certificatePem() + other.certificatePem());

    // The connection alone: its ca file is the CA the renewal trusts first.
    static const TestCa third("Corvinel Test Service CA 3");
    fresh = rotateServiceCaTo(third);
    renewed = cli({"renew", "--connection", "riseup"});
    ASSERT_EQ(renewed.status, 0) << renewed.out << renewed.err;
    EXPECT_TRUE(renewed.out.starts_with("Renewed the NetworkManager connection \"riseup\" (" +
                                        certFile("riseup", "cert") + ", " + certFile("riseup", "key") + ", " + ca +
                                        ")\nOld certificate: "))
        << renewed.out;
    EXPECT_TRUE(renewed.out.ends_with("\nThe service's CA certificate changed; the profile now holds the new one.\n"))
        << renewed.out;
    EXPECT_EQ(renewed.err, "");
    EXPECT_EQ(ReadBytes(ca), third.certificatePem());
    EXPECT_EQ(ReadBytes(certFile("riseup", "cert")), fresh.certificatePem);
    EXPECT_EQ(ReadBytes(certFile("riseup", "key")), fresh.privateKeyPem);
}

// A profile with fallback gateways, for Windows: the import keeps every
// remote, in order, and takes the line OpenVPN skips elsewhere in its stride.
TEST_F(NetworkManagerTest, TheImportOfAProfileWithFallbacksKeepsEveryRemote)
{
    // Addresses: the fallbacks are measured, and nothing but loopback may be asked.
    service->serviceBody = ServiceFixture::ServiceDocument({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    service->serve();
    const ProcessResult generated = cli({"generate", "--fallbacks", "2", "--output", path("fallbacks.ovpn")});
    ASSERT_EQ(generated.status, 0) << generated.err;
    ASSERT_NE(ReadBytes(path("fallbacks.ovpn")).find("\r\nsetenv opt block-outside-dns\r\n"), std::string::npos);
    const ProcessResult imported = nmcli({"connection", "import", "type", "openvpn", "file", path("fallbacks.ovpn")});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err << world->log();
    const std::string connection = ReadBytes(keyfile("fallbacks"));
    EXPECT_NE(connection.find("\nremote=127.0.0.2:1194, 127.0.0.3:1194, 127.0.0.4:1194\n"), std::string::npos)
        << connection;
    // The poll timeout, under the name NetworkManager gives it.
    EXPECT_NE(connection.find("\nconnect-timeout=10\n"), std::string::npos) << connection;
    EXPECT_NE(connection.find("\nremote-cert-tls=server\n"), std::string::npos) << connection;
}

TEST_F(NetworkManagerTest, AConnectionAloneIsRenewedByNameWhenItsCertificateIsDue)
{
    generateAndImport("riseup");
    fs::remove(path("riseup.ovpn"));
    const FileState before = StateOf(certFile("riseup", "cert"));
    const KeyPair fresh = serveNewCredentials();

    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string out; // the beginning
        std::string err;
        const KeyPair* holds; // what the cert file holds afterwards; nullptr: as imported
    };
    const std::string cert = certFile("riseup", "cert");
    const Row rows[] = {
        // The test PKI's client certificate has 30 days.
        {{"renew", "--connection", "riseup", "--if-expires-within", "10"},
         0,
         "The certificate of the NetworkManager connection \"riseup\" is valid until ",
         "",
         nullptr},
        {{"renew", "--connection", "nosuch"},
         1,
         "",
         "corvinel-cli: NetworkManager has no OpenVPN connection \"nosuch\".\n",
         nullptr},
        {{"renew", "--connection", "riseup", "--if-expires-within", "30"},
         0,
         "Renewed the NetworkManager connection \"riseup\" (" + cert + ", " + certFile("riseup", "key") +
             ")\nOld certificate: valid until ",
         "",
         &fresh},
    };
    for (const Row& row : rows) {
        const ProcessResult result = cli(row.arguments);
        EXPECT_EQ(result.status, row.status) << row.arguments.at(2) << result.err;
        EXPECT_TRUE(result.out.starts_with(row.out)) << result.out;
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(ReadBytes(cert), row.holds ? row.holds->certificatePem : before.bytes) << row.arguments.at(2);
    }
    EXPECT_EQ(ReadBytes(certFile("riseup", "key")), fresh.privateKeyPem);
    EXPECT_EQ(StateOf(cert).mode, before.mode);
}

// The plugin lets cert and key name one file; users merge them by hand.
// Both blocks stay in it, in the order the user had them.
TEST_F(NetworkManagerTest, ACertificateAndKeyInOneFileAreBothRenewedInIt)
{
    generateAndImport("riseup");
    const std::string merged = certFile("riseup", "cert");
    WriteFile(merged, ServiceFixture::pki().client.privateKeyPem + ServiceFixture::pki().client.certificatePem);
    ASSERT_EQ(nmcli({"connection", "modify", "riseup", "+vpn.data", "key=" + merged}).status, 0);
    const std::string keyBefore = ReadBytes(certFile("riseup", "key"));

    const KeyPair fresh = serveNewCredentials();
    const ProcessResult renewed = cli({"renew", path("riseup.ovpn")});
    ASSERT_EQ(renewed.status, 0) << renewed.out << renewed.err;
    EXPECT_NE(renewed.out.find("Renewed the NetworkManager connection \"riseup\" (" + merged + ")\n"),
              std::string::npos)
        << renewed.out;
    EXPECT_EQ(ReadBytes(merged), fresh.privateKeyPem + fresh.certificatePem);
    // The key file it no longer names is not its business.
    EXPECT_EQ(ReadBytes(certFile("riseup", "key")), keyBefore);
}

// Whatever keeps the connection's files from taking new credentials is
// found before the service is asked: nothing is issued, nothing written,
// neither the profile nor the connection's files.
TEST_F(NetworkManagerTest, AConnectionThatCannotTakeNewCredentialsIsRefusedBeforeAnyRequest)
{
    generateAndImport("riseup");
    const std::string cert = certFile("riseup", "cert");
    const std::string key = certFile("riseup", "key");
    const std::string profile = path("riseup.ovpn");
    ASSERT_EQ(nmcli({"connection", "add", "type", "ethernet", "con-name", "wired", "ifname", "eth9"}).status, 0);
    const auto openssl = [](const std::vector<std::string>& arguments) {
        const ProcessResult result = RunProcess("/usr/bin/openssl", arguments);
        ASSERT_EQ(result.status, 0) << result.err;
    };
    const std::string p12 = home() + "/.cert/nm-openvpn/riseup.p12";
    openssl({"pkcs12", "-export", "-in", cert, "-inkey", key, "-passout", "pass:secret", "-out", p12});
    const std::string encrypted = path("encrypted-key.pem");
    openssl({"rsa", "-in", key, "-aes256", "-traditional", "-passout", "pass:secret", "-out", encrypted});
    const std::string elsewhere = path("elsewhere-key.pem");
    WriteFile(elsewhere, ReadBytes(key));
    const std::string unchanged = ReadBytes(key);
    // The bind mount exists only in the namespace the command runs in.
    const std::vector<std::string> bindKey{"/usr/bin/unshare",
                                           "--mount",
                                           "--propagation",
                                           "private",
                                           "sh",
                                           "-c",
                                           "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                                           elsewhere,
                                           key};

    struct Row {
        std::string what;
        std::function<void()> before;
        std::vector<std::string> arguments;
        std::string err;
        std::vector<std::string> wrapper = {};
        std::function<void()> after = [] {};
    };
    const std::string refused = "corvinel-cli: The NetworkManager connection \"riseup\" cannot be renewed: ";
    const Row rows[] = {
        {"PKCS#12",
         [&] {
             ASSERT_EQ(nmcli({"connection", "modify", "riseup", "+vpn.data", "cert=" + p12 + ",key=" + p12}).status, 0);
         },
         {"renew", "--connection", "riseup"},
         refused + "its certificate and key are the PKCS#12 file \"" + p12 + "\"; only PEM files are renewed.\n",
         {},
         [&] {
             ASSERT_EQ(nmcli({"connection", "modify", "riseup", "+vpn.data", "cert=" + cert + ",key=" + key}).status,
                       0);
         }},
        {"passphrase",
         [&] {
             WriteFile(key, ReadBytes(encrypted));
             ASSERT_EQ(nmcli({"connection", "modify", "riseup", "+vpn.data", "cert-pass-flags=0", "vpn.secrets",
                              "cert-pass=secret"})
                           .status,
                       0);
         },
         {"renew", profile, "--connection", "riseup"},
         refused + "the key in \"" + key + "\" is protected by a passphrase, which the new key would not be.\n",
         {},
         [&] { WriteFile(key, unchanged); }},
        {"immutable key",
         [&] {
             ASSERT_EQ(RunToEnd({"chattr", "+i", key}), 0);
         },
         {"renew", profile, "--connection", "riseup"},
         refused + "\"" + key + "\": Operation not permitted.\n",
         {},
         [&] {
             ASSERT_EQ(RunToEnd({"chattr", "-i", key}), 0);
         }},
        {"bind-mounted key",
         [] {},
         {"renew", "--connection", "riseup"},
         refused + "\"" + key + "\": Device or resource busy.\n",
         bindKey},
        {"not OpenVPN",
         [] {},
         {"renew", profile, "--connection", "wired"},
         "corvinel-cli: NetworkManager has no OpenVPN connection \"wired\".\n"},
    };
    for (const Row& row : rows) {
        row.before();
        const std::string profileBefore = ReadBytes(profile);
        const std::string certBefore = ReadBytes(cert);
        const std::string keyBefore = ReadBytes(key);
        const std::string p12Before = ReadBytes(p12);
        const std::size_t requests = service->api.requestCount();
        std::vector<std::string> command = row.wrapper;
        command.push_back(CORVINEL_CLI_HOST);
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        const ProcessResult result =
            RunProcess(command.front(), {command.begin() + 1, command.end()},
                       {"CORVINEL_TEST_SETTINGS=" + path("settings"), world->busVariable(), "HOME=" + home()});
        EXPECT_EQ(result.status, 1) << row.what << "\n" << result.out;
        EXPECT_EQ(result.err, row.err) << row.what;
        EXPECT_EQ(service->api.requestCount(), requests) << row.what;
        EXPECT_EQ(ReadBytes(profile), profileBefore) << row.what;
        EXPECT_EQ(ReadBytes(cert), certBefore) << row.what;
        EXPECT_EQ(ReadBytes(key), keyBefore) << row.what;
        EXPECT_TRUE(ReadBytes(p12) == p12Before) << row.what; // bytes too many to print
        row.after();
    }
    // Nothing left beside them: ca, cert, key and the PKCS#12 file.
    EXPECT_EQ(std::distance(fs::directory_iterator(home() + "/.cert/nm-openvpn"), fs::directory_iterator()), 4);
}

// NetworkManager brings the connection up over a veth link against a real
// OpenVPN server: before the renewal the server is shown the certificate of
// the import, at the next connect after it the renewed one.
TEST_F(NetworkManagerTest, TheNextConnectAfterARenewalPresentsTheNewCertificate)
{
    if (const auto reason = NetworkNamespace::Unavailable()) {
        GTEST_SKIP() << *reason;
    }
    // Options the test server accepts, as the service document carries them.
    service->serviceBody = ServiceFixture::ServiceDocument(
        {"vpn01-par.riseup.test"},
        R"({"auth":"SHA512","cipher":"AES-256-GCM","dev":"tun","keepalive":"10 30","nobind":true,)"
        R"("tls-cipher":"TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384","tls-version-min":"1.2","verb":"3"})");
    service->serve();
    const NetworkNamespace gatewayNet("127.0.0.1 localhost\n");
    world->linkTo(gatewayNet, GatewayAddress + "/24");
    const auto server = startGateway(gatewayNet);
    ASSERT_TRUE(server->waitForLog("Initialization Sequence Completed", 15s)) << server->log();

    // The base connection the VPN goes over.
    world->upBaseConnection("198.51.100.2/24", GatewayAddress);
    generateAndImport("riseup");

    // What the server logged while the connection went up and down once.
    const auto connect = [&] {
        const std::size_t from = server->log().size();
        const ProcessResult up = nmcli({"--wait", "30", "connection", "up", "riseup"});
        EXPECT_EQ(up.status, 0) << up.out << up.err << server->log() << world->log();
        const ProcessResult down = nmcli({"connection", "down", "riseup"});
        EXPECT_EQ(down.status, 0) << down.err;
        return server->log().substr(from);
    };
    const std::string presented = "presented by the client: CN=UNLIMITED, serial ";
    const std::string imported = ServiceFixture::pki().client.certificatePem;
    const std::string before = connect();
    EXPECT_NE(before.find(presented), std::string::npos) << before;
    EXPECT_NE(before.find(imported), std::string::npos) << before;

    const KeyPair fresh = serveNewCredentials();
    const ProcessResult renewed = cli({"renew", path("riseup.ovpn")});
    ASSERT_EQ(renewed.status, 0) << renewed.out << renewed.err;
    const std::string after = connect();
    EXPECT_NE(after.find(presented), std::string::npos) << after;
    EXPECT_NE(after.find(fresh.certificatePem), std::string::npos) << after;
    EXPECT_EQ(after.find(imported), std::string::npos) << after;
}

// The connection's unit as shipped, started by a user manager for a user
// without privileges, renews that user's connection from inside its sandbox:
// the daemon answers it on the system bus from its user namespace. The
// program it runs is the test build pointed at the loopback service.
TEST_F(NetworkManagerTest, TheConnectionUnitRenewsFromInsideItsSandbox)
{
    if (const std::string why = PrivateUserManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << "no user manager can run here: " << why;
    }
    generateAndImport("riseup");
    // Eight days left: the timer's ten-day threshold renews it.
    const KeyPair old = ServiceFixture::pki().serviceCa.issue(
        {.commonName = "UNLIMITED", .notAfterOffsetSeconds = 8L * 86400, .serverAuth = false, .rsaPkcs1 = true});
    WriteFile(certFile("riseup", "cert"), old.certificatePem);
    WriteFile(certFile("riseup", "key"), old.privateKeyPem);
    const KeyPair fresh = serveNewCredentials();

    const std::string runtime = path("run");
    fs::create_directory(runtime);
    const std::string units = home() + "/.config/systemd/user";
    fs::create_directories(units + "/corvinel-renew-connection@.service.d");
    std::string unit =
        ReadBytes(std::string(CORVINEL_SOURCE_DIR) + "/cli/systemd/corvinel-renew-connection@.service.in");
    const std::size_t program = unit.find("@BINDIR@/corvinel-cli ");
    ASSERT_NE(program, std::string::npos) << unit;
    unit.replace(program, std::string("@BINDIR@/corvinel-cli").size(), CopyCliHost(folder.path()));
    WriteFile(units + "/corvinel-renew-connection@.service", unit);
    // The sanitizers' run time sets a core size limit, which the unit's
    // system call filter refuses, and checks for leaks through ptrace.
    WriteFile(units + "/corvinel-renew-connection@.service.d/test.conf",
              "[Service]\nEnvironment=CORVINEL_TEST_SETTINGS=" + path("settings") + " " + world->busVariable() +
                  " \"ASAN_OPTIONS=disable_coredump=0:detect_leaks=0\"\n"
                  "StandardOutput=file:" +
                  home() + "/renew.log\nStandardError=inherit\n");
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), PrivateUserManager::Nobody, PrivateUserManager::Nobody), 0);
    }
    for (const std::string& own : {home(), runtime}) {
        ASSERT_EQ(::chown(own.c_str(), PrivateUserManager::Nobody, PrivateUserManager::Nobody), 0);
    }
    ::chmod(runtime.c_str(), 0700);

    const PrivateUserManager manager(home(), runtime);
    ASSERT_TRUE(manager.running());
    // A oneshot service: start returns once the renewal has ended.
    const std::string service = "corvinel-renew-connection@riseup.service";
    const ProcessResult start = manager.systemctl({"start", service});
    const ProcessResult shown = manager.systemctl({"show", "--property=ExecMainStatus,Result", service});
    EXPECT_EQ(start.status, 0) << start.err << shown.out << ReadBytes(home() + "/renew.log");
    EXPECT_EQ(shown.out, "Result=success\nExecMainStatus=0\n");
    EXPECT_TRUE(ReadBytes(home() + "/renew.log").starts_with("Renewed the NetworkManager connection \"riseup\""))
        << ReadBytes(home() + "/renew.log");
    const FileState cert = StateOf(certFile("riseup", "cert"));
    EXPECT_EQ(cert.bytes, fresh.certificatePem);
    EXPECT_EQ(StateOf(certFile("riseup", "key")).bytes, fresh.privateKeyPem);
    EXPECT_EQ(std::make_tuple(cert.owner, cert.mode), std::make_tuple(PrivateUserManager::Nobody, 0600u));
}

} // namespace
} // namespace corvinel::test
