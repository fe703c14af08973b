// SPDX-License-Identifier: GPL-3.0-or-later
// The copies of a profile's credentials that NetworkManager connections keep:
// which connections a renewal picks, what it writes into their files, and
// what it refuses. The connection list is given as NetworkManager would
// answer (tests/networkmanager runs the real daemon); the files are real.
#include "certificate/SystemCertificateChecks.h"
#include "cli/CliFixture.h"
#include "cli/ConnectionRenewal.h"
#include "core/Failure.h"
#include "core/TextEncoding.h"
#include "support/FileBytes.h"
#include "system/LocalClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;

std::string FailureText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

class ConnectionRenewalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const KeyPair& fresh = ServiceFixture::pki().client;
        credentials = ReadClientCredentials(fresh.privateKeyPem + fresh.certificatePem,
                                            SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock));
    }

    // A connection as the plugin's import leaves it: three files named after it.
    VpnConnectionFiles imported(const std::string& name, const std::string& certificate) const
    {
        VpnConnectionFiles connection{name, name + "-uuid", path(name + "-ca.pem"), path(name + "-cert.pem"),
                                      path(name + "-key.pem")};
        WriteFile(connection.caPath, ServiceFixture::pki().serviceCa.certificatePem());
        WriteFile(connection.certPath, certificate);
        WriteFile(connection.keyPath, "old key of " + name + "\n");
        return connection;
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    int renew(const NetworkManagerConnections& listed, const std::optional<std::string>& name = {},
              bool verbose = false, const std::optional<std::string>& newServiceCa = {})
    {
        out.str("");
        err.str("");
        const ConnectionRenewalContext context{[&] { return listed; },
                                               SystemCertificateChecks(LinkedCertificateFunctions, &LocalWallClock),
                                               out,
                                               err,
                                               verbose,
                                               [](const CertificateFacts&) { return std::string("valid"); }};
        const RenewalSubject profile{ServiceFixture::pki().serviceCa.certificatePem(),
                                     ServiceFixture::pki().oldClient.certificatePem};
        ImportedConnections imported(context, profile, name);
        return imported.renew(credentials, newServiceCa);
    }

    TempFolder folder;
    ClientCredentials credentials;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ConnectionRenewalTest, RenewsTheConnectionsHoldingTheOldCertificateAndNamesEachFailure)
{
    const std::string oldCertificate = ServiceFixture::pki().oldClient.certificatePem;
    const VpnConnectionFiles crlf = imported("crlf", WithLineEnds(oldCertificate, "\r\n"));
    const VpnConnectionFiles other = imported("other", ServiceFixture::pki().apiHost.certificatePem);
    const VpnConnectionFiles stuck = imported("stuck", oldCertificate);
    fs::remove(stuck.keyPath);
    fs::create_directory(stuck.keyPath);
    VpnConnectionFiles gone = imported("gone", oldCertificate);
    gone.certPath = path("elsewhere/gone-cert.pem");
    const VpnConnectionFiles keyless{"keyless", "keyless-uuid", crlf.caPath, imported("k", oldCertificate).certPath,
                                     ""};
    // A key under a passphrase stays as it is: the new one would have none.
    const VpnConnectionFiles locked = imported("locked", oldCertificate);
    const std::string lockedKey =
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIFHDBOBgkqhkiG9w0BBQ0wQTApBgkqhkiG9w0BBQwwHAQI\n"
        "-----END ENCRYPTED PRIVATE KEY-----\n";
    WriteFile(locked.keyPath, lockedKey);

    EXPECT_EQ(renew({"", {crlf, other, stuck, gone, keyless, locked}}), 3);
    EXPECT_EQ(out.str(),
              "Renewed the NetworkManager connection \"crlf\" (" + crlf.certPath + ", " + crlf.keyPath + ")\n");
    EXPECT_EQ(err.str(), "corvinel-cli: could not renew the NetworkManager connection \"stuck\": \"" + stuck.keyPath +
                             "\": Is a directory\n"
                             "corvinel-cli: could not renew the NetworkManager connection \"keyless\": it names no "
                             "key file\n"
                             "corvinel-cli: could not renew the NetworkManager connection \"locked\": the key in \"" +
                             locked.keyPath + "\" is protected by a passphrase, which the new key would not be\n");
    EXPECT_EQ(ReadBytes(locked.keyPath), lockedKey);
    EXPECT_EQ(ReadBytes(locked.certPath), oldCertificate);
    EXPECT_EQ(ReadBytes(crlf.certPath), ServiceFixture::pki().client.certificatePem);
    EXPECT_EQ(ReadBytes(crlf.keyPath), ServiceFixture::pki().client.privateKeyPem);
    EXPECT_EQ(ReadBytes(other.keyPath), "old key of other\n");
    EXPECT_EQ(ReadBytes(stuck.certPath), oldCertificate);

    // Named, a connection is renewed whatever its certificate.
    EXPECT_EQ(renew({"", {other}}, "other-uuid"), 0);
    EXPECT_EQ(ReadBytes(other.certPath), ServiceFixture::pki().client.certificatePem);
    EXPECT_EQ(FailureText([&] {
                  renew({"", {other, other}}, "other");
              }),
              "NetworkManager has 2 OpenVPN connections named \"other\"; name one by its UUID");
    // Named, one that cannot be renewed fails before anything is written.
    EXPECT_EQ(FailureText([&] {
                  renew({"", {locked}}, "locked");
              }),
              "The NetworkManager connection \"locked\" cannot be renewed: the key in \"" + locked.keyPath +
                  "\" is protected by a passphrase, which the new key would not be");
}

// The service's new CA goes only into ca files that held the profile's CA
// alone, as the import wrote them; any other is the user's own choice. A
// renewal without a new CA writes no ca file.
TEST_F(ConnectionRenewalTest, ANewServiceCaReplacesOnlyTheCaFilesHoldingTheOldOneAlone)
{
    static const TestCa newCa("Corvinel Test Service CA 2");
    const std::string oldCa = ServiceFixture::pki().serviceCa.certificatePem();
    const std::string oldCertificate = ServiceFixture::pki().oldClient.certificatePem;
    struct Case {
        std::string name;
        std::string ca; // what its ca file holds
        bool replaced;
        bool said; // on err, as left with another CA
    };
    const Case cases[] = {
        // The import copies the block with CR LF and adds a line break.
        {"imported", WithLineEnds(oldCa, "\r\n") + "\n", true, false},
        {"bundle", oldCa + newCa.certificatePem(), false, true},
        {"other", ServiceFixture::pki().publicCa.certificatePem(), false, true},
        {"commented", "# the service's CA\n" + oldCa, false, true},
        {"updated", newCa.certificatePem(), false, false},
    };
    std::vector<VpnConnectionFiles> connections;
    for (const Case& c : cases) {
        connections.push_back(imported(c.name, oldCertificate));
        WriteFile(connections.back().caPath, c.ca);
    }
    const std::size_t files = EntriesIn(folder.path());

    EXPECT_EQ(renew({"", connections}), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ReadBytes(connections[i].caPath), cases[i].ca) << cases[i].name;
        EXPECT_NE(out.str().find("\"" + cases[i].name + "\" (" + connections[i].certPath + ", " +
                                 connections[i].keyPath + ")\n"),
                  std::string::npos)
            << out.str();
        WriteFile(connections[i].certPath, oldCertificate);
    }
    // Nothing left of the replacements not made.
    EXPECT_EQ(EntriesIn(folder.path()), files);

    EXPECT_EQ(renew({"", connections}, std::nullopt, false, newCa.certificatePem()), 0) << err.str();
    std::string said;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ReadBytes(connections[i].caPath), c.replaced ? newCa.certificatePem() : c.ca) << c.name;
        EXPECT_NE(out.str().find("\"" + c.name + "\" (" + connections[i].certPath + ", " + connections[i].keyPath +
                                 (c.replaced ? ", " + connections[i].caPath : "") + ")\n"),
                  std::string::npos)
            << out.str();
        if (c.said) {
            said += "corvinel-cli: the NetworkManager connection \"" + c.name + "\" keeps its CA file \"" +
                    connections[i].caPath + "\", which did not hold the service's former CA certificate alone\n";
        }
    }
    EXPECT_EQ(err.str(), said);
}

TEST_F(ConnectionRenewalTest, WithoutNetworkManagerNothingHappensAndOnlyVerboseSaysSo)
{
    const NetworkManagerConnections none{"no system bus", {}};
    EXPECT_EQ(renew(none), 0);
    EXPECT_EQ(out.str() + err.str(), "");
    EXPECT_EQ(renew(none, std::nullopt, true), 0);
    EXPECT_EQ(err.str(), "corvinel-cli: no NetworkManager connections looked at: no system bus\n");
    EXPECT_EQ(FailureText([&] { renew(none, "riseup"); }),
              "NetworkManager cannot be asked for the connection \"riseup\"");

    // The real program on a bus address where nothing listens renews the profile as before.
    TempFolder files;
    ServiceFixture service(files.path());
    service.serve();
    WriteSettingsFile(files.path() + "/settings", service.settings());
    const std::string profile = files.path() + "/p.ovpn";
    WriteFile(profile, "client\nremote vpn01-par.riseup.test 1194\n<ca>\n" +
                           ServiceFixture::pki().serviceCa.certificatePem() + "</ca>\n<cert>\n" +
                           ServiceFixture::pki().oldClient.certificatePem + "</cert>\n<key>\n" +
                           ServiceFixture::pki().oldClient.privateKeyPem + "</key>\n");
    const std::string noBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + files.path() + "/no-bus";
    const ProcessResult quiet = RunHost({"renew", profile}, files.path() + "/settings", {noBus});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const ProcessResult verbose = RunHost({"renew", profile, "--verbose"}, files.path() + "/settings", {noBus});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_TRUE(verbose.err.starts_with("corvinel-cli: no NetworkManager connections looked at: no system bus"))
        << verbose.err;
}

TEST(ConnectionRenewalUnits, InstalledTimerAndServiceTakeAConnectionName)
{
    TempFolder folder;
    const std::string prefix = folder.path() + "/usr";
    const ProcessResult install = RunProcess(CORVINEL_CMAKE, {"--install", CORVINEL_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string units = prefix + "/lib/systemd/user/";
    const std::string service = ReadBytes(units + "corvinel-renew-connection@.service");
    EXPECT_NE(
        service.find("\nExecStart=" + prefix + "/bin/corvinel-cli renew --connection %I --if-expires-within 10\n"),
        std::string::npos)
        << service;
    // The instance is the connection's name as systemd-escape writes it.
    const std::string instance = "Riseup\\x20VPN";
    for (const std::string& unit :
         {"corvinel-renew-connection@" + instance + ".timer", "corvinel-renew-connection@" + instance + ".service"}) {
        const ProcessResult verify = RunProcess(CORVINEL_SYSTEMD_ANALYZE, {"verify", "--man=no", units + unit});
        EXPECT_EQ(verify.status, 0) << unit << "\n" << verify.out << verify.err;
        EXPECT_EQ(verify.err, "") << unit;
    }

    // Sandboxed like the profile's renewal: below 5 is "OK" or better.
    const std::string unit = "corvinel-renew-connection@" + instance + ".service";
    const ProcessResult security =
        RunProcess(CORVINEL_SYSTEMD_ANALYZE, {"security", "--offline=true", "--user", units + unit},
                   {"XDG_RUNTIME_DIR=" + folder.path()});
    const std::string overall = "Overall exposure level for " + unit + ": ";
    const std::size_t at = security.out.find(overall);
    ASSERT_NE(at, std::string::npos) << security.out << security.err;
    EXPECT_LT(std::stod(security.out.substr(at + overall.size())), 5.0) << security.out;
}

} // namespace
} // namespace corvinel::test
