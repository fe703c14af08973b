// SPDX-License-Identifier: GPL-3.0-or-later
// The network module as the programs load it: libcurl and OpenSSL come with
// the first use, and a module that cannot be loaded fails every request and
// every certificate read with the TLS library's message.
#include "net/NetServices.h"

#include "core/Failure.h"
#include "support/FailureOf.h"
#include "support/Ports.h"
#include "support/ServiceFixture.h"
#include "support/TempFolder.h"
#include "support/UtcCertificateChecks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace corvinel::test {
namespace {

// Looks for the text in the list of files mapped into this process, so "/libcurl.so" also matches
// a name with a version behind it. Where the list cannot be opened, no line is read and the answer
// is false.
bool Mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(library) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Read before main, so before any test of this process has used the module.
const bool libcurlAtStart = Mapped("/libcurl.so");

// Builds the services over the given module with a clock fixed at noon on 9 December 2025 and UTC
// wall time, so the results do not hang on the day or time zone of the run.
Services ServicesOver(std::shared_ptr<const NetModule> module, const Settings& settings)
{
    return NetServices(
        std::move(module), settings,
        [] {
            return ToLocalDateTime({2025, 12, 9, 12, 0, 0});
        },
        &UtcWallClock);
}

TEST(NetModule, LoadsOnFirstUseAndServesRequestsAndCertificates)
{
    // Fails if the test program itself pulls in libcurl at start, which would make the later
    // checks on loading meaningless.
    EXPECT_FALSE(libcurlAtStart);
    TempFolder folder;
    ServiceFixture service(folder.path());
    service.serve();
    const Services services = ServicesOver(NetModule::FromFile(CORVINEL_NET_MODULE_FILE), service.settings());
    // Naming the module file and building the services must load nothing yet. This holds only
    // while nothing earlier in the process has mapped libcurl, so other uses of the module must
    // not come before it.
    EXPECT_FALSE(Mapped("/libcurl.so"));

    EXPECT_EQ(services.fetch(service.settings().providerDocumentUrl, ""), service.providerBody);
    // The fetch above was the first use, so the library must be there now.
    EXPECT_TRUE(Mapped("/libcurl.so"));

    const std::optional<CertificateFacts> facts =
        services.checks.certificate(ServiceFixture::pki().client.certificatePem);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->subject, "UNLIMITED");
    EXPECT_TRUE(services.checks.privateKey(ServiceFixture::pki().client.privateKeyPem));
    // A certificate in place of a key is answered with false and not with a failure, unlike a
    // module that cannot be loaded.
    EXPECT_FALSE(services.checks.privateKey(ServiceFixture::pki().client.certificatePem));

    const auto times = services.connectTimes({{"127.0.0.1", service.web.port()}}, std::chrono::milliseconds(2000));
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(times.front().has_value());

    // A failure thrown inside the module arrives as the program's own.
    const ClosedPort closed;
    const std::string url = "https://127.0.0.1:" + std::to_string(closed.port) + "/";
    EXPECT_EQ(FailureOf([&] { services.fetch(url, ""); }),
              "Connect to 127.0.0.1:" + std::to_string(closed.port) + " failed.");
}

// Each case breaks loading at a different step: no file, a file that is no library, and a real
// library that lacks the expected function.
TEST(NetModule, ModuleThatCannotBeLoadedFailsEveryUse)
{
    TempFolder folder;
    WriteFile(folder.path() + "/text.so", "not a library\n");
    const ServiceFixture service(folder.path());
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"missing", folder.path() + "/lib/corvinel/libcorvinel-net.so"},
        {"not a library", folder.path() + "/text.so"},
        {"a library without the entry point", "libm.so.6"},
    };
    const std::string message = "Could not initialize OpenSSL library";
    for (const Case& c : cases) {
        // This stands outside FailureOf, so it must not throw even for a missing file. The failure
        // belongs to the uses below.
        const Services services = ServicesOver(NetModule::FromFile(c.file), service.settings());
        const KeyPair& client = ServiceFixture::pki().client;
        // Twice: the first failure is not forgotten.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(FailureOf([&] { services.fetch(service.settings().providerDocumentUrl, ""); }), message)
                << c.name;
            EXPECT_EQ(FailureOf([&] { services.checks.certificate(client.certificatePem); }), message) << c.name;
            EXPECT_EQ(FailureOf([&] { services.checks.privateKey(client.privateKeyPem); }), message) << c.name;
            // An endpoint that cannot be reached merely yields no time, so the failure expected
            // here can come only from loading the module.
            EXPECT_EQ(FailureOf([&] {
                          services.connectTimes({{"127.0.0.1", 9}}, std::chrono::milliseconds(100));
                      }),
                      message)
                << c.name;
        }
    }
}

} // namespace
} // namespace corvinel::test
