// SPDX-License-Identifier: GPL-3.0-or-later
// A year of the service as one user meets it, a day at a time: a profile made
// on the first day and imported into NetworkManager, renewed every day by the
// timer's command line, and brought up at each month's end, as the file and
// as the connection, against real OpenVPN gateways. Meanwhile the service
// does what the real one does: client certificates of 28 days from a CA it
// does not publish, an outage of its API for a few days, a new CA (new
// fingerprint, API host and gateways re-issued), a gateway gone dark.
//
// Every program but this test runs under libfaketime, which reads the day
// from one file: corvinel-cli, NetworkManager and OpenVPN (which checks the
// dates of certificates itself) live on the same day. The loopback HTTPS
// servers here run at the real time; they only present certificates made for
// the faked days.

#include "acceptance/OpenVpnWorld.h"
#include "cli/CliFixture.h"
#include "networkmanager/NetworkManagerWorld.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvinel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long long Day = 86400;
const std::string InitDone = "Initialization Sequence Completed";

// What happens in the year, by day (the profile is made on day 0).
constexpr int OutageFirstDay = 38; // the API answers 503 for five days,
constexpr int OutageLastDay = 42;  // when a renewal is due (every 10 days)
constexpr int RotationDay = 130;   // in the fifth month
constexpr int DarkDay = 200;       // in the seventh month: the profile's
                                   // gateway's server stops, its host refuses

// The last day of month 1 to 12.
constexpr int MonthEnd(int month)
{
    return (365 * month + 6) / 12;
}

// The gateways that run OpenVPN servers here: the profile's own first, then
// the two others offering its protocol and port (TCP, 1194: corvinel-cli's
// default).
struct Gateway {
    std::string host;
    std::string name; // the first label: the certificate's common name
    std::string address;
    std::string subnet;
};
const std::vector<Gateway> Gateways{
    {"vpn01-par.riseup.test", "vpn01-par", "198.51.100.1", "10.8.0.0"},
    {"vpn07-ams.riseup.test", "vpn07-ams", "198.51.100.3", "10.9.0.0"},
    {"vpn04-mia.riseup.test", "vpn04-mia", "198.51.100.4", "10.10.0.0"},
};
const std::string NetworkManagerAddress = "198.51.100.2";

// The service's gateways: besides those above, one with UDP alone and one
// with obfs4 alone, which offer no TCP on port 1194.
std::string GatewayDocument()
{
    return ServiceFixture::OffersDocument(ServiceFixture::GatewayOffers());
}

std::string HostsText()
{
    std::string text = "127.0.0.1 localhost\n";
    for (const Gateway& gateway : Gateways) {
        text += gateway.address + " " + gateway.host + "\n";
    }
    return text;
}

std::optional<std::string> FakeTimeLibrary()
{
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
          "/usr/lib/faketime/libfaketime.so.1"}) {
        if (::access(path, R_OK) == 0) {
            return path;
        }
    }
    return std::nullopt;
}

// The service on loopback with a life of its own: web host and API host as
// in ServiceFixture, its CAs valid through the year, the day's client
// certificate at the certificate address.
class YearService {
public:
    explicit YearService(const std::string& folder)
        : m_folder(folder), m_start(std::time(nullptr)),
          m_publicCa("Corvinel Test Public CA", m_start - Day, m_start + 800 * Day),
          m_clientCa(ClientCaName, m_start - 365 * Day, m_start + 800 * Day)
    {
        m_serviceCa = std::make_unique<TestCa>("Corvinel Test Root CA", m_start - 365 * Day, m_start + 800 * Day);
        m_web = std::make_unique<LoopbackServer>(
            LoopbackServer::Tls{m_publicCa.issue({.commonName = "localhost",
                                                  .dnsNames = {"localhost"},
                                                  .notBeforeUnix = m_start - Day,
                                                  .notAfterUnix = m_start + 800 * Day})},
            "127.0.0.1");
        m_api = std::make_unique<LoopbackServer>(LoopbackServer::Tls{apiHostCertificate(0)}, "127.0.0.1");
        WriteFile(publicCaFile(), m_publicCa.certificatePem());
        // Each day's certificate certifies one of a few keys, in turn: a key
        // left behind with the next certificate does not go unnoticed.
        for (int i = 0; i < 3; ++i) {
            m_keys.push_back(ServiceFixture::IssueClientCertificate(m_clientCa, m_start).privateKeyPem);
        }
        m_document = GatewayDocument();
    }

    Settings settings() const
    {
        Settings s;
        s.providerDocumentUrl = webBase() + "/provider.json";
        s.renewalCertUrl = apiUri() + "/3/cert";
        s.extraCaFile = publicCaFile();
        s.readTimeoutSeconds = 10;
        return s;
    }

    const TestCa& serviceCa() const { return *m_serviceCa; }
    const TestCa& clientCa() const { return m_clientCa; }
    long long now(int day) const { return std::time(nullptr) + day * Day; }

    // The service as it is on this day.
    void setDay(int day)
    {
        if (day == RotationDay) {
            // A new CA: published with its fingerprint; the API host and the
            // gateways get certificates from it. The old one stays valid.
            m_serviceCa = std::make_unique<TestCa>("Corvinel Test Root CA 2", now(day) - Day, now(day) + 3650 * Day);
            const std::uint16_t port = m_api->port();
            m_api.reset();
            m_api = std::make_unique<LoopbackServer>(LoopbackServer::Tls{apiHostCertificate(day)}, "127.0.0.1", port);
        }
        const std::string caPem = m_serviceCa->certificatePem();
        m_web->route("/provider.json",
                     Ok(R"({"api_uri":")" + apiUri() + R"(","api_version":"3","ca_cert_fingerprint":"SHA256: )" +
                        CertificateSha256(caPem) + R"(","ca_cert_uri":")" + webBase() +
                        R"(/ca.crt","default_language":"en","domain":"riseup.net","name":{"en":"Riseup Networks"},)"
                        R"("services":["openvpn"]})"));
        m_web->route("/ca.crt", Ok(caPem, "application/x-x509-ca-cert"));
        if (day >= OutageFirstDay && day <= OutageLastDay) {
            Reply unavailable;
            unavailable.raw = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            m_api->route("/3/config/eip-service.json", unavailable);
            m_api->route("/3/cert", unavailable);
            return;
        }
        m_api->route("/3/config/eip-service.json", Ok(m_document));
        const KeyPair client =
            ServiceFixture::IssueClientCertificate(m_clientCa, now(day), m_keys[day % m_keys.size()]);
        m_api->route("/3/cert", Ok(client.privateKeyPem + client.certificatePem, "text/plain"));
    }

private:
    KeyPair apiHostCertificate(int day) const
    {
        return m_serviceCa->issue({.commonName = "127.0.0.1",
                                   .ipAddresses = {"127.0.0.1"},
                                   .notBeforeUnix = now(day) - Day,
                                   .notAfterUnix = now(day) + 400 * Day});
    }
    std::string publicCaFile() const { return m_folder + "/public-ca.pem"; }
    std::string webBase() const { return "https://localhost:" + std::to_string(m_web->port()); }
    std::string apiUri() const { return "https://127.0.0.1:" + std::to_string(m_api->port()); }

    std::string m_folder;
    long long m_start;
    TestCa m_publicCa;
    TestCa m_clientCa;
    std::unique_ptr<TestCa> m_serviceCa;
    std::unique_ptr<LoopbackServer> m_web;
    std::unique_ptr<LoopbackServer> m_api;
    std::vector<std::string> m_keys;
    std::string m_document;
};

struct MonthResult {
    int month = 0;
    int day = 0;
    int renewed = 0;    // runs that put a new certificate in place
    int failedRuns = 0; // runs that ended with status 1
    bool fileUp = false;
    bool connectionUp = false;
    std::string fileGateway{};
    std::string notes{}; // why a run or a tunnel failed, first seen
};

class YearInTheLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto reason = NetworkNamespace::Unavailable()) {
            GTEST_SKIP() << *reason;
        }
        if (const auto reason = NetworkManagerWorld::Unavailable()) {
            GTEST_SKIP() << *reason;
        }
        m_fakeTime = FakeTimeLibrary();
        ASSERT_TRUE(m_fakeTime) << "libfaketime is missing: run scripts/install-deps.sh";
        fs::create_directories(home());
        setClock(0);
        service = std::make_unique<YearService>(folder.path());
        service->setDay(0);
        WriteSettingsFile(path("settings"), service->settings());

        gatewayNet = std::make_unique<NetworkNamespace>(HostsText());
        // Not the daemon itself: its timers go wrong under libfaketime.
        world = std::make_unique<NetworkManagerWorld>(folder.path() + "/nm", HostsText(), fakeTimeVariables());
        world->linkTo(*gatewayNet, Gateways.front().address + "/24");
        for (std::size_t i = 1; i < Gateways.size(); ++i) {
            ASSERT_EQ(RunToEnd(gatewayNet->exec({"ip", "address", "add", Gateways[i].address + "/24", "dev", "veth1"})),
                      0);
        }
        // The link the VPN goes over.
        world->upBaseConnection(NetworkManagerAddress + "/24", Gateways.front().address);
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    std::string home() const { return folder.path() + "/home"; }

    // Every program of the year reads the day from this file.
    void setClock(int day) const { WriteFile(path("faketime"), "+" + std::to_string(day) + "d\n"); }
    std::vector<std::string> fakeTimeVariables() const
    {
        return {"LD_PRELOAD=" + *m_fakeTime, "FAKETIME_TIMESTAMP_FILE=" + path("faketime"), "FAKETIME_CACHE_DURATION=1",
                "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    }
    std::vector<std::string> fakedEnvironment() const
    {
        std::vector<std::string> variables = fakeTimeVariables();
        // The sanitizers' run time would rather be loaded first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        variables.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
        return variables;
    }

    ProcessResult cli(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> environment = fakedEnvironment();
        environment.push_back(world->busVariable());
        environment.push_back("HOME=" + home());
        return RunHost(arguments, path("settings"), environment);
    }
    ProcessResult nmcli(const std::vector<std::string>& arguments) const
    {
        return RunProcess("/usr/bin/nmcli", arguments, {world->busVariable(), "HOME=" + home()});
    }

    // The profile as a user makes it on the first day, extra gateways
    // included where the command line offers them.
    void generateAndImport()
    {
        std::vector<std::string> arguments{
            "generate", "--gateway", Gateways.front().host, "--proto", "tcp", "--port", "1194", "--os", "linux",
            "--output", profile()};
        if (RunHost({"generate", "--help"}, path("settings")).out.find("--fallbacks") != std::string::npos) {
            arguments.insert(arguments.end(), {"--fallbacks", "2"});
        }
        const ProcessResult generated = cli(arguments);
        ASSERT_EQ(generated.status, 0) << generated.err;
        const ProcessResult imported = nmcli({"connection", "import", "type", "openvpn", "file", profile()});
        ASSERT_EQ(imported.status, 0) << imported.out << imported.err << world->log();
        // A month that fails takes this long, not the default minute.
        ASSERT_EQ(nmcli({"connection", "modify", "riseup", "vpn.timeout", "20"}).status, 0);
    }
    std::string profile() const { return path("riseup.ovpn"); }

    // The gateways that have not gone dark, each with a certificate from
    // the CA the service has on this day; they accept client certificates
    // from the client CA.
    std::vector<std::unique_ptr<GroupProcess>> startGateways(int day) const
    {
        std::vector<std::unique_ptr<GroupProcess>> servers;
        for (const Gateway& gateway : Gateways) {
            if (day >= DarkDay && &gateway == &Gateways.front()) {
                continue;
            }
            const std::string dir = path("gateway-" + gateway.name);
            fs::create_directories(dir);
            const KeyPair certificate = service->serviceCa().issue({.commonName = gateway.name,
                                                                    .dnsNames = {gateway.host},
                                                                    .serverAuth = true,
                                                                    .notBeforeUnix = service->now(day) - Day,
                                                                    .notAfterUnix = service->now(day) + 400 * Day});
            WriteFile(dir + "/service-ca.pem", service->clientCa().certificatePem());
            WriteFile(dir + "/gateway.pem", certificate.certificatePem);
            WriteFile(dir + "/gateway.key", certificate.privateKeyPem);
            fs::permissions(dir + "/gateway.key", fs::perms::owner_read | fs::perms::owner_write);
            WriteFile(dir + "/gateway.conf", GatewayConfig(dir, gateway.address, "tcp-server", "1194", gateway.subnet) +
                                                 "keepalive 10 30\nverb 3\n");
            std::vector<std::string> command{"env"};
            for (const std::string& entry : fakedEnvironment()) {
                command.push_back(entry);
            }
            command.insert(command.end(), {"openvpn", "--config", dir + "/gateway.conf"});
            servers.push_back(std::make_unique<GroupProcess>(gatewayNet->exec(command), dir + "/gateway.log"));
        }
        for (const auto& server : servers) {
            EXPECT_TRUE(server->waitForLog(InitDone, 15s)) << server->log();
        }
        return servers;
    }

    // The file given to openvpn, as a user starts it.
    void connectFile(MonthResult& result) const
    {
        std::vector<std::string> command{"env"};
        for (const std::string& entry : fakedEnvironment()) {
            command.push_back(entry);
        }
        command.insert(command.end(), {"openvpn", "--config", profile()});
        const std::string log = path("client-" + std::to_string(result.month) + ".log");
        GroupProcess client(gatewayNet->exec(command), log);
        // Up, or turned away by every gateway the file names once.
        const std::string profileText = ReadBytes(profile());
        std::size_t remotes = 0;
        for (std::size_t at = profileText.find("\nremote "); at != std::string::npos;
             at = profileText.find("\nremote ", at + 1)) {
            ++remotes;
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string text = client.log();
        while (text.find(InitDone) == std::string::npos && Count(text, "SIGUSR1[") < remotes && client.running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            text = client.log();
        }
        result.fileUp = text.find(InitDone) != std::string::npos;
        for (const Gateway& gateway : Gateways) {
            if (text.find("Peer Connection Initiated with [AF_INET]" + gateway.address) != std::string::npos) {
                result.fileGateway = gateway.name;
            }
        }
        if (!result.fileUp) {
            note(result, "file: " + Reason(text));
        }
    }

    void connectConnection(MonthResult& result) const
    {
        const ProcessResult up = nmcli({"--wait", "30", "connection", "up", "riseup"});
        result.connectionUp = up.status == 0;
        nmcli({"connection", "down", "riseup"});
        if (!result.connectionUp) {
            note(result, "NetworkManager: " + FirstLine(up.err));
        }
    }

    // What the client's log says went wrong, in a few words.
    static std::string Reason(const std::string& log)
    {
        for (const char* sign : {"VERIFY ERROR", "certificate verify failed", "TLS key negotiation failed",
                                 "Options error", "Cannot load", "SIGUSR1"}) {
            if (const std::size_t at = log.find(sign); at != std::string::npos) {
                const std::size_t begin = log.rfind('\n', at) + 1;
                return log.substr(begin, log.find('\n', at) - begin);
            }
        }
        return "no connection";
    }
    static std::size_t Count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }
    static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
    static void note(MonthResult& result, const std::string& text)
    {
        if (result.notes.find(text) == std::string::npos) {
            result.notes += (result.notes.empty() ? "" : "; ") + text;
        }
    }

    static void PrintTable(const std::vector<MonthResult>& months)
    {
        std::ostringstream table;
        table << "month  day  renewed  failed runs  file tunnel      NM tunnel  notes\n";
        for (const MonthResult& m : months) {
            char row[96];
            std::snprintf(row, sizeof row, "%5d  %3d  %7d  %11d  %-15s  %-9s  ", m.month, m.day, m.renewed,
                          m.failedRuns, (m.fileUp ? "ok " + m.fileGateway : std::string("FAILED")).c_str(),
                          m.connectionUp ? "ok" : "FAILED");
            table << row << m.notes << "\n";
        }
        std::cout << table.str() << std::flush;
    }

    TempFolder folder;
    std::unique_ptr<YearService> service;
    std::unique_ptr<NetworkNamespace> gatewayNet;
    std::unique_ptr<NetworkManagerWorld> world;

private:
    std::optional<std::string> m_fakeTime;
};

TEST_F(YearInTheLife, EveryMonthEndConnectsWithTheDailyRenewal)
{
    generateAndImport();
    std::vector<MonthResult> months;
    MonthResult month{.month = 1, .day = MonthEnd(1)};
    for (int day = 1; day <= MonthEnd(12); ++day) {
        setClock(day);
        service->setDay(day);
        // As the timer runs it, daily.
        const ProcessResult run = cli({"renew", profile(), "--if-expires-within", "10"});
        // A file renewed with a connection that could not be is still renewed.
        if (run.out.find("Renewed the client certificate") != std::string::npos) {
            ++month.renewed;
        }
        if (run.status != 0) {
            ++month.failedRuns;
            note(month, "renew: " + FirstLine(run.err));
        }
        if (day == month.day) {
            const auto servers = startGateways(day);
            connectFile(month);
            connectConnection(month);
            months.push_back(month);
            month = MonthResult{.month = month.month + 1, .day = MonthEnd(month.month + 1)};
        }
    }
    PrintTable(months);
    for (const MonthResult& m : months) {
        EXPECT_TRUE(m.fileUp && m.connectionUp) << "month " << m.month << ": " << m.notes;
    }
}

} // namespace
} // namespace corvinel::test
