// SPDX-License-Identifier: GPL-3.0-or-later
// Gateways by connect time: real listeners on loopback that answer at once,
// after about a second, or never.
#include "cli/CliFixture.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace corvinel::test {
namespace {

using namespace std::chrono_literals;

// A gateway as API version 3 lists it: OpenVPN on `port` and 443 (so `port`
// is what a profile takes), and obfs4 on a port of its own that nothing here
// measures.
std::string Gateway(const std::string& host, std::uint16_t port)
{
    return R"({"capabilities":{"transport":[{"ports":[")" + std::to_string(port) +
           R"(","443"],"protocols":["tcp"],"type":"openvpn"},{"options":{"iatMode":"0"},"ports":["23042"],)"
           R"("protocols":["tcp"],"type":"obfs4"}]},"host":")" +
           host + R"(","location":"paris"})";
}

// OpenVPN on the ports and protocols given, as API version 3 lists them.
std::string OpenVpnGateway(const std::string& host, const std::string& ports, const std::string& protocols)
{
    return R"({"capabilities":{"transport":[{"ports":[)" + ports + R"(],"protocols":[)" + protocols +
           R"(],"type":"openvpn"}]},"host":")" + host + R"(","location":"paris"})";
}

// A gateway that offers obfs4 alone, on `port`.
std::string Obfs4Gateway(const std::string& host, std::uint16_t port)
{
    return R"({"capabilities":{"transport":[{"ports":[")" + std::to_string(port) +
           R"("],"protocols":["tcp"],"type":"obfs4"}]},"host":")" + host + R"(","location":"paris"})";
}

// The same in API version 1's form, where the transports were names and the
// protocols and ports stood beside them.
std::string Version1Gateway(const std::string& host, std::uint16_t port)
{
    return R"({"capabilities":{"ports":[")" + std::to_string(port) +
           R"("],"protocols":["udp"],"transport":["openvpn"]},"host":")" + host + R"(","location":"paris"})";
}

std::string ServiceDocumentWith(const std::vector<std::string>& gateways)
{
    std::string list;
    for (const std::string& gateway : gateways) {
        list += (list.empty() ? "" : ",") + gateway;
    }
    return R"({"gateways":[)" + list + R"(],"locations":{"paris":{"name":"Paris"}},"openvpn_configuration":)" +
           ServiceFixture::ServiceOpenVpnConfiguration + "}";
}

// Accepts whatever waits in a full port's queue, starting `after` the
// measuring has begun (once `begun` says so), so the client's retried SYN
// gets in: it connects after about a second.
class LateAccepter {
public:
    LateAccepter(int listener, std::function<bool()> begun, std::chrono::milliseconds after)
        : m_thread([this, listener, begun, after] {
              while (!m_stop && !begun()) {
                  std::this_thread::sleep_for(5ms);
              }
              std::this_thread::sleep_for(after);
              ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
              while (!m_stop) {
                  const int fd = ::accept(listener, nullptr, nullptr);
                  if (fd >= 0) {
                      m_accepted.push_back(fd);
                  }
                  std::this_thread::sleep_for(20ms);
              }
          })
    {}
    ~LateAccepter()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_accepted) {
            ::close(fd);
        }
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<int> m_accepted;
    std::thread m_thread;
};

class GatewaysTest : public CliFixture {};

TEST_F(GatewaysTest, LatencySortsFastestFirstAndMarksTheUnreachableLast)
{
    LoopbackServer fast(std::nullopt, "127.0.0.2");
    FullPort slow;
    FullPort silent;
    ClosedPort dead;
    service->serviceBody =
        ServiceDocumentWith({Gateway("127.0.0.1", silent.bound.port), Gateway("127.0.0.1", dead.port),
                             Gateway("127.0.0.1", slow.bound.port), Gateway("127.0.0.2", fast.port())});
    service->serve();
    // The gateways are measured right after the service document is served.
    LateAccepter accepter(
        slow.bound.fd, [this] { return service->api.requestCount() > 0; }, 300ms);

    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = runCli({"gateways", "--latency"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // host, location, protocols, ports, transports, connect time
    std::istringstream lines(result.out);
    std::vector<std::vector<std::string>> fields;
    for (std::string line; std::getline(lines, line);) {
        fields.emplace_back();
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.back().push_back(field);
        }
        ASSERT_EQ(fields.back().size(), 6u) << line;
    }
    ASSERT_EQ(fields.size(), 4u) << result.out;
    const auto ports = [](std::uint16_t port) { return std::to_string(port) + ",443"; };
    std::vector<std::string> order;
    for (const auto& line : fields) {
        order.push_back(line[3]);
    }
    // Fastest first; the two that never connected last, in the service's order.
    EXPECT_EQ(order, (std::vector<std::string>{ports(fast.port()), ports(slow.bound.port), ports(silent.bound.port),
                                               ports(dead.port)}))
        << result.out;
    EXPECT_EQ(fields[0][0] + "|" + fields[0][1] + "|" + fields[0][2] + "|" + fields[0][4],
              "127.0.0.2|Paris|tcp|openvpn,obfs4");
    EXPECT_EQ(fields[2][5], "unreachable");
    EXPECT_EQ(fields[3][5], "unreachable");
    // The slow one came in on the retried SYN, about a second in.
    ASSERT_TRUE(fields[1][5].ends_with(" ms")) << result.out;
    const double slowMs = std::stod(fields[1][5]);
    EXPECT_GT(slowMs, 500.0) << result.out;
    EXPECT_LT(slowMs, 2000.0) << result.out;
    EXPECT_LT(std::stod(fields[0][5]), slowMs) << result.out;
    // All at once: one after the other would take 2 s + 1 s + 2 s at least.
    EXPECT_LT(took, 4500ms);
}

// Each gateway is measured on the port its profile would take: 127.0.0.3
// answers on the port it lists first, but a profile for it takes 1194,
// where nothing answers.
TEST_F(GatewaysTest, GenerateTakesTheFastestAndFailsWhenNoneAnswers)
{
    LoopbackServer fast(std::nullopt, "127.0.0.2");
    LoopbackServer otherPort(std::nullopt, "127.0.0.3");
    ClosedPort dead;
    const std::string fastPort = std::to_string(fast.port());
    service->serviceBody = ServiceDocumentWith(
        {OpenVpnGateway("127.0.0.3", "\"" + std::to_string(otherPort.port()) + "\",\"1194\"", "\"tcp\""),
         Gateway("127.0.0.1", dead.port), Gateway("127.0.0.2", fast.port())});
    service->serve();
    const std::string file = path("fastest.ovpn");
    ProcessResult result = runCli({"generate", "--gateway", "fastest", "--output", file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Saved the profile for 127.0.0.2, port " + fastPort + ", TCP, Windows to " + file + "\n");
    EXPECT_NE(ReadBytes(file).find("\r\nremote 127.0.0.2 " + fastPort + "\r\n"), std::string::npos);
    // Asked for a port, only the gateways that offer it take part.
    result = runCli({"generate", "--gateway", "fastest", "--port", "1194", "--output", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: No gateway answered within 2 seconds.\n");
    result = runCli({"generate", "--gateway", "fastest", "--port", "80", "--output", file});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: The service lists no gateway that offers OpenVPN on port 80.\n");

    service->serviceBody = ServiceDocumentWith({Gateway("127.0.0.1", dead.port)});
    service->serve();
    result = runCli({"generate", "--gateway", "fastest", "--output", path("none.ovpn")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: No gateway answered within 2 seconds.\n");
    EXPECT_FALSE(std::filesystem::exists(path("none.ovpn")));
}

// Gateways without OpenVPN are listed as such, never measured and never
// made a profile for, however well their own port answers.
TEST_F(GatewaysTest, GatewaysWithoutOpenVpnAreMarkedAndNotChosen)
{
    LoopbackServer openVpn(std::nullopt, "127.0.0.2");
    LoopbackServer obfs4(std::nullopt, "127.0.0.3");
    ClosedPort dead;
    const std::string withOpenVpn = Gateway("127.0.0.2", openVpn.port());
    const std::string withoutOpenVpn = Obfs4Gateway("127.0.0.3", obfs4.port());
    const std::string version1 = Version1Gateway("127.0.0.1", dead.port);
    const auto serve = [this](const std::vector<std::string>& gateways) {
        service->serviceBody = ServiceDocumentWith(gateways);
        service->serve();
    };
    const std::string p2 = std::to_string(openVpn.port());

    serve({withoutOpenVpn, withOpenVpn, version1});
    ProcessResult result = runHost({"gateways"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "127.0.0.3\tParis\t\t\tobfs4\n"
                          "127.0.0.2\tParis\ttcp\t" +
                              p2 +
                              ",443\topenvpn,obfs4\n"
                              "127.0.0.1\tParis\tudp\t" +
                              std::to_string(dead.port) + "\topenvpn\n");
    result = runHost({"gateways", "--latency"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t timeEnd = result.out.find(" ms\n");
    ASSERT_NE(timeEnd, std::string::npos) << result.out;
    EXPECT_TRUE(result.out.starts_with("127.0.0.2\tParis\ttcp\t" + p2 + ",443\topenvpn,obfs4\t")) << result.out;
    EXPECT_EQ(result.out.substr(timeEnd), " ms\n"
                                          "127.0.0.3\tParis\t\t\tobfs4\tnot measured\n"
                                          "127.0.0.1\tParis\tudp\t" +
                                              std::to_string(dead.port) + "\topenvpn\tunreachable\n");

    // Named, or first in the list: refused or passed over.
    result = runHost({"generate", "--gateway", "127.0.0.3", "--output", path("obfs4.ovpn")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: The gateway \"127.0.0.3\" offers no OpenVPN transport.\n");
    EXPECT_FALSE(std::filesystem::exists(path("obfs4.ovpn")));
    result = runHost({"generate", "--output", path("first.ovpn")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Saved the profile for 127.0.0.2, port " + p2 + ", TCP, Windows to " + path("first.ovpn") + "\n");

    // Fastest among those that offer OpenVPN only.
    serve({withoutOpenVpn, version1});
    result = runHost({"generate", "--gateway", "fastest", "--output", path("fastest.ovpn")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "corvinel-cli: No gateway answered within 2 seconds.\n");
    serve({withoutOpenVpn});
    for (const std::vector<std::string>& choice : {std::vector<std::string>{"--gateway", "fastest"}, {}}) {
        std::vector<std::string> arguments{"generate", "--output", path("none.ovpn")};
        arguments.insert(arguments.end(), choice.begin(), choice.end());
        result = runHost(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "corvinel-cli: The service lists no gateway that offers OpenVPN.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(path("fastest.ovpn")));
    EXPECT_FALSE(std::filesystem::exists(path("none.ovpn")));
}

// The service's gateways offer OpenVPN on their own ports: a profile takes
// the gateway's, and one the gateway does not offer is refused.
TEST_F(GatewaysTest, GenerateTakesThePortAndProtocolTheGatewayOffers)
{
    const std::string obfs4 = R"({"type":"obfs4","protocols":["tcp"],"ports":["23042"],)"
                              R"("options":{"cert":"Y2VydA","iatMode":"0"}})";
    service->serviceBody = ServiceDocumentWith(
        {R"({"capabilities":{"transport":[{"type":"openvpn","protocols":["tcp","udp"],"ports":["443"]},)" + obfs4 +
             R"(]},"host":"vpn01-par.riseup.test","location":"paris"})",
         R"({"capabilities":{"ports":["53","1194"],"protocols":["udp"],"transport":["openvpn"]},)"
         R"("host":"vpn07-ams.riseup.test","location":"paris"})"});
    service->serve();
    const std::string file = path("port.ovpn");
    struct Row {
        std::vector<std::string> options;
        std::string said;  // the line on standard output, or on standard error after "corvinel-cli: "
        std::string lines; // the proto and remote lines, when saved
    };
    const std::string refusal = "The gateway \"vpn07-ams.riseup.test\" does not offer OpenVPN ";
    const Row rows[] = {
        {{}, "vpn01-par.riseup.test, port 443, TCP", "proto tcp\r\nremote vpn01-par.riseup.test 443"},
        {{"--port", "443", "--proto", "udp"},
         "vpn01-par.riseup.test, port 443, UDP",
         "proto udp\r\nremote vpn01-par.riseup.test 443"},
        {{"--port", "1194"},
         "The gateway \"vpn01-par.riseup.test\" does not offer OpenVPN on port 1194, only on port 443.",
         ""},
        // API version 1's form.
        {{"--gateway", "vpn07-ams.riseup.test"},
         "vpn07-ams.riseup.test, port 1194, UDP",
         "proto udp\r\nremote vpn07-ams.riseup.test 1194"},
        {{"--gateway", "vpn07-ams.riseup.test", "--port", "53"},
         "vpn07-ams.riseup.test, port 53, UDP",
         "proto udp\r\nremote vpn07-ams.riseup.test 53"},
        {{"--gateway", "vpn07-ams.riseup.test", "--proto", "tcp"}, refusal + "over TCP, only over UDP.", ""},
        {{"--gateway", "vpn07-ams.riseup.test", "--port", "443"}, refusal + "on port 443, only on ports 53, 1194.", ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments{"generate", "--output", file};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProcessResult result = runCli(arguments);
        if (row.lines.empty()) {
            EXPECT_EQ(result.status, 1) << row.said;
            EXPECT_EQ(result.err, "corvinel-cli: " + row.said + "\n");
            EXPECT_FALSE(std::filesystem::exists(file)) << row.said;
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "Saved the profile for " + row.said + ", Windows to " + file + "\n");
        EXPECT_NE(ReadBytes(file).find("\r\n" + row.lines + "\r\n"), std::string::npos) << row.said;
        std::filesystem::remove(file);
    }
}

// Fallbacks: the other gateways on the profile's port and protocol, nearest
// first, those that did not answer after them in the service's order.
TEST_F(GatewaysTest, FallbacksAreTheNearestOtherGatewaysOnTheSamePort)
{
    LoopbackServer fast(std::nullopt, "127.0.0.3");
    const std::uint16_t port = fast.port();
    FullPort slow(port); // on 127.0.0.1
    LoopbackServer otherProtocol(std::nullopt, "127.0.0.6", port);
    const std::string p = "\"" + std::to_string(port) + "\"";
    service->serviceBody = ServiceDocumentWith({
        OpenVpnGateway("127.0.0.5", p, R"("tcp")"),
        OpenVpnGateway("127.0.0.4", p, R"("tcp")"), // nothing listens
        OpenVpnGateway("127.0.0.1", p, R"("tcp")"),
        OpenVpnGateway("127.0.0.6", p, R"("udp")"),
        OpenVpnGateway("127.0.0.3", p, R"("tcp","udp")"),
        OpenVpnGateway("127.0.0.7", R"("443")", R"("tcp")"),
        OpenVpnGateway("127.0.0.5", p, R"("tcp")"),
    });
    service->serve();
    LateAccepter accepter(
        slow.bound.fd, [this] { return service->api.requestCount() > 0; }, 300ms);
    const std::string file = path("fallbacks.ovpn");
    ProcessResult result = runCli({"generate", "--gateway", "127.0.0.5", "--fallbacks", "2", "--output", file});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string portText = std::to_string(port);
    EXPECT_EQ(result.out, "Saved the profile for 127.0.0.5 (then 127.0.0.3, 127.0.0.1), port " + portText +
                              ", TCP, Windows to " + file + "\n");
    const std::string profile = ReadBytes(file);
    EXPECT_NE(profile.find("\r\nremote 127.0.0.5 " + portText + "\r\nremote 127.0.0.3 " + portText +
                           "\r\nremote 127.0.0.1 " + portText + "\r\nserver-poll-timeout 10\r\n"),
              std::string::npos)
        << profile;
    EXPECT_EQ(profile.find("verify-x509-name"), std::string::npos) << profile;
    EXPECT_NE(profile.find("\r\nremote-cert-tls server\r\n"), std::string::npos) << profile;

    // None answers: the service's order. The fastest with fallbacks: those
    // measured already are not measured again.
    service->serviceBody =
        ServiceDocumentWith({OpenVpnGateway("127.0.0.5", p, R"("tcp")"), OpenVpnGateway("127.0.0.8", p, R"("tcp")"),
                             OpenVpnGateway("127.0.0.4", p, R"("tcp")")});
    service->serve();
    result = runCli({"generate", "--fallbacks=2", "--output", file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Saved the profile for 127.0.0.5 (then 127.0.0.8, 127.0.0.4), port " + portText +
                              ", TCP, Windows to " + file + "\n");
    service->serviceBody =
        ServiceDocumentWith({OpenVpnGateway("127.0.0.4", p, R"("tcp")"), OpenVpnGateway("127.0.0.3", p, R"("tcp")")});
    service->serve();
    result = runCli({"generate", "--gateway", "fastest", "--fallbacks", "2", "--output", file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Saved the profile for 127.0.0.3 (then 127.0.0.4), port " + portText + ", TCP, Windows to " +
                              file + "\n");
    // 0, the default: the window's profile.
    result = runCli({"generate", "--gateway", "127.0.0.4", "--fallbacks", "0", "--output", file});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(ReadBytes(file).find("\r\nremote 127.0.0.4 " + portText + "\r\nauth "), std::string::npos);
    EXPECT_NE(ReadBytes(file).find("\r\nverify-x509-name 127 name\r\n"), std::string::npos);
}

} // namespace
} // namespace corvinel::test
