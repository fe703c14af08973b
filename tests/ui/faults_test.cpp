// SPDX-License-Identifier: GPL-3.0-or-later
// Network and TLS faults met by the window's steps: the message reaches the
// prompt, nothing in the window changes, and the step runs again once the
// host behaves.

#include "support/Ports.h"
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include <QApplication>

#include <chrono>
#include <optional>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;

// The address a row's step fetches from, taken over by a host of the test's own.
enum class Host {
    Provider, // the provider document (settings): "localhost", public CA
    CaCert,   // the document's "ca_cert_uri": "localhost", public CA
    Api,      // the document's "api_uri": 127.0.0.1, service CA
};

// The first three faults are met in the TLS handshake, through a certificate swapped in by
// breakHost(). ConnectTimeOut strikes before any handshake, and the last three come in the reply
// of a host whose certificate is good.
enum class Fault { UntrustedCa, WrongHostName, Expired, ConnectTimeOut, StallAfterHead, CloseMidBody, Trickle };

struct NetworkFault {
    const char* name;
    // Steps that must succeed before the host breaks, so it has to fit the button: 0 for
    // btnGetProviderData, 1 for btnGetCACertData, 2 for btnGetCapData, 3 for btnGetCertData.
    int stepsBefore;
    const char* button;
    Host host;
    Fault fault;
    const char* message; // "%HOSTPORT" stands for the host's name, ":" and port
    const char* cause;   // what the cause beside the message says, in part
    // Bounds for the whole click. A lower bound above 0 proves that the step waited for its time
    // limit instead of failing at once for another reason.
    long minMs;
    long maxMs;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its reports
// instead of the struct's raw bytes.
void PrintTo(const NetworkFault& fault, std::ostream* out)
{
    *out << fault.name;
}

// Same order as the bodies in routeHealthy(), which pairs the two by index.
const char* const Paths[] = {"/provider.json", "/ca.crt", "/3/config/eip-service.json", "/3/cert"};

class NetworkFaultTest : public WindowTestBase, public ::testing::WithParamInterface<NetworkFault> {
protected:
    // The order matters: the spare host must be listening before its port is known, the port goes
    // into the settings or the provider document, and the document must be final before it is
    // served and copied into the routes.
    void SetUp() override
    {
        WindowTestBase::SetUp();
        service = std::make_unique<ServiceFixture>(tempDir.path().toStdString());
        const Host host = GetParam().host;
        hostName = host == Host::Api ? "127.0.0.1" : "localhost";
        spare = std::make_unique<LoopbackServer>(LoopbackServer::Tls{healthyCertificate()}, "127.0.0.1");
        port = spare->port();
        const std::string base = "https://" + hostName + ":" + std::to_string(port);

        Settings settings = service->settings();
        settings.readTimeoutSeconds = 1; // a stalled host is given up quickly
        if (GetParam().fault == Fault::Trickle) {
            settings.requestTimeoutSeconds = 2; // and a trickling one soon after
        }
        // A reference, so the edits below land in service->providerBody itself, which
        // routeHealthy() reads afterwards.
        std::string& document = service->providerBody;
        if (host == Host::Provider) {
            settings.providerDocumentUrl = base + "/provider.json";
        } else if (host == Host::CaCert) {
            // The address must occur in the document: find() would otherwise give npos, and
            // replace() would throw std::out_of_range.
            document.replace(document.find(service->caCertUri()), service->caCertUri().size(), base + "/ca.crt");
        } else {
            document.replace(document.find(service->apiUri()), service->apiUri().size(), base);
        }
        service->serve();
        routeHealthy();
        createWindow(settings);
    }

    const KeyPair& healthyCertificate() const
    {
        return GetParam().host == Host::Api ? ServiceFixture::pki().apiHost : ServiceFixture::pki().webHost;
    }

    // The CA the program trusts for the host at the step that meets the fault.
    const TestCa& trustedCa() const
    {
        return GetParam().host == Host::Api ? ServiceFixture::pki().serviceCa : ServiceFixture::pki().publicCa;
    }

    IssueOptions rightName() const
    {
        return GetParam().host == Host::Api ? IssueOptions{.commonName = hostName, .ipAddresses = {hostName}}
                                            : IssueOptions{.commonName = hostName, .dnsNames = {hostName}};
    }

    void routeHealthy()
    {
        // Copies taken at the time of the call. The spare host answers all four paths whichever
        // host it plays, so steps before the fault can use it too: with ConnectTimeOut on
        // Host::Api, the capabilities step has already fetched from it.
        const std::string bodies[] = {service->providerBody, service->caBody, service->serviceBody, service->certBody};
        for (std::size_t i = 0; i < std::size(Paths); ++i) {
            spare->route(Paths[i], Ok(bodies[i]));
        }
    }

    void restartSpare(const KeyPair& certificate)
    {
        // The old server has to give up the port first; assigning directly would build the new one
        // while the old still listens. The new server starts without routes, which the handshake
        // faults never get to need.
        spare.reset();
        spare = std::make_unique<LoopbackServer>(LoopbackServer::Tls{certificate}, "127.0.0.1", port);
    }

    void breakHost()
    {
        switch (GetParam().fault) {
        case Fault::UntrustedCa: {
            const TestCa unknown("Corvinel Test Unknown CA");
            restartSpare(unknown.issue(rightName()));
            break;
        }
        case Fault::WrongHostName:
            restartSpare(trustedCa().issue({.commonName = "elsewhere.test", .dnsNames = {"elsewhere.test"}}));
            break;
        case Fault::Expired: {
            IssueOptions expired = rightName();
            // Valid from 30 days ago until one day ago, so only the end date is wrong.
            expired.notBeforeOffsetSeconds = -30L * 86400;
            expired.notAfterOffsetSeconds = -86400;
            restartSpare(trustedCa().issue(expired));
            break;
        }
        case Fault::ConnectTimeOut:
            // The port must be free before FullPort can take it.
            spare.reset();
            full.emplace(port);
            break;
        case Fault::StallAfterHead:
        case Fault::CloseMidBody: {
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
            // Ten of the 100 promised bytes, hence the "90 bytes short" in the CloseMidBody row.
            // For the stall, the limit set below stops the reply right after the blank line,
            // before the first body byte.
            Reply reply{head + "only ten b"};
            if (GetParam().fault == Fault::StallAfterHead) {
                reply.stallAfterBytes = static_cast<int>(head.size());
            }
            for (const char* path : Paths) {
                spare->route(path, reply);
            }
            break;
        }
        case Fault::Trickle: {
            // A byte every 50 ms: never silent for the read limit, never done.
            Reply reply{"HTTP/1.1 200 OK\r\nX-Slow: "};
            // The x's prolong a header line that never ends, so the body never starts. At 50 ms
            // each, about 40 bytes pass before the 2-second request limit ends it.
            reply.endless = "x";
            reply.trickleMs = 50;
            for (const char* path : Paths) {
                spare->route(path, reply);
            }
            break;
        }
        }
    }

    void heal()
    {
        // Frees the port for the server started next; does nothing if no FullPort was made. The
        // routes went with the old server and are set again last.
        full.reset();
        restartSpare(healthyCertificate());
        routeHealthy();
    }

    std::string expectedMessage() const
    {
        // A message without the marker, as in the CloseMidBody row, is returned unchanged.
        std::string message = GetParam().message;
        const std::string marker = "%HOSTPORT";
        const std::size_t at = message.find(marker);
        if (at != std::string::npos) {
            message.replace(at, marker.size(), hostName + ":" + std::to_string(port));
        }
        return message;
    }

    std::unique_ptr<LoopbackServer> spare;
    std::optional<FullPort> full;
    std::string hostName;
    // Fixed for the whole test, since the window already holds addresses with this port; each
    // replacement host must listen on it.
    std::uint16_t port = 0;
};

TEST_P(NetworkFaultTest, ReachesThePromptChangesNothingAndTheStepRunsAgain)
{
    const NetworkFault& fault = GetParam();
    // Runs while the host is still healthy, because earlier steps may fetch from the same host.
    runSteps(fault.stepsBefore);
    breakHost();
    const WindowSnapshot before = snapshot();

    const auto start = std::chrono::steady_clock::now();
    click(fault.button);
    const long elapsedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // Exactly one message, and fatal if not, since causes[0] and failures[0] are read below.
    ASSERT_EQ(failures, Names{expectedMessage()});
    // The one message stands for many faults; the cause tells them apart.
    EXPECT_NE(causes[0].find(fault.cause), std::string::npos) << causes[0];
    EXPECT_GE(elapsedMs, fault.minMs);
    EXPECT_LE(elapsedMs, fault.maxMs);
    EXPECT_FALSE(busyAtPrompt) << "the prompt came up under the busy cursor";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(snapshot() == before) << "the window changed after: " << failures[0];
    EXPECT_TRUE(button(fault.button)->isEnabled());
    EXPECT_TRUE(window().isEnabled());

    heal();
    failures.clear();
    step(fault.button);
    EXPECT_FALSE(button(fault.button)->isEnabled());
    // A step that succeeds brings its own page to the front, so the page seen before the fault
    // must be gone.
    EXPECT_NE(currentPage(), before.page);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NetworkFaultTest,
    ::testing::Values(NetworkFault{"UntrustedCertificate", 0, "btnGetProviderData", Host::Provider, Fault::UntrustedCa,
                                   "Connect to %HOSTPORT failed.",
                                   "SSL certificate problem: unable to get local issuer certificate", 0, 2500},
                      NetworkFault{"ExpiredCertificate", 1, "btnGetCACertData", Host::CaCert, Fault::Expired,
                                   "Connect to %HOSTPORT failed.", "SSL certificate problem: certificate has expired",
                                   0, 2500},
                      NetworkFault{"WrongHostName", 2, "btnGetCapData", Host::Api, Fault::WrongHostName,
                                   "Connect to %HOSTPORT failed.",
                                   "no alternative certificate subject name matches target host name '127.0.0.1'", 0,
                                   2500},
                      NetworkFault{"ConnectTimeOut", 3, "btnGetCertData", Host::Api, Fault::ConnectTimeOut,
                                   "Connection to %HOSTPORT timed out.", "Timeout was reached", 2900, 6000},
                      NetworkFault{"StallAfterHeaders", 2, "btnGetCapData", Host::Api, Fault::StallAfterHead,
                                   "Timed out reading from %HOSTPORT.", "no data moved for 1000 ms", 900, 4000},
                      NetworkFault{"CloseMidBody", 0, "btnGetProviderData", Host::Provider, Fault::CloseMidBody,
                                   "Error reading data from socket",
                                   "the connection ended 90 bytes short of the Content-Length", 0, 2500},
                      NetworkFault{"TrickleBeyondRequestLimit", 1, "btnGetCACertData", Host::CaCert, Fault::Trickle,
                                   "The request to %HOSTPORT took longer than 2 seconds.",
                                   "the request may take 2000 ms in all", 1900, 5000}),
    [](const ::testing::TestParamInfo<NetworkFault>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvinel::test
