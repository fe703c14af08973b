// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_TESTS_SUPPORT_SERVICEFIXTURE_H
#define CORVINEL_TESTS_SUPPORT_SERVICEFIXTURE_H

// The service as the window meets it, on loopback: a web host ("localhost",
// certificate from a stand-in for the system's CAs) serving the provider
// document and the service CA, and an API host (127.0.0.1, certificate from
// the service CA) serving the service document and client credentials.

#include "core/Fetch.h"
#include "core/Settings.h"
#include "net/ServiceFetch.h"
#include "support/LinkedNet.h"
#include "support/LoopbackServer.h"
#include "support/TestPki.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace corvinel::test {

// The real service's client certificates come from a CA of their own, which
// the provider document does not publish, and so named.
inline constexpr const char* ClientCaName = "Corvinel Test Client CA (client certificates only!)";

struct ServicePki {
    TestCa publicCa{"Corvinel Test Public CA"};
    TestCa serviceCa{"Corvinel Test Service CA"};
    TestCa clientCa{ClientCaName};
    KeyPair webHost;
    KeyPair apiHost;
    KeyPair client;    // what /3/cert hands out
    KeyPair oldClient; // what a profile to renew holds

    ServicePki()
    {
        webHost = publicCa.issue({.commonName = "localhost", .dnsNames = {"localhost"}});
        apiHost = serviceCa.issue({.commonName = "127.0.0.1", .ipAddresses = {"127.0.0.1"}});
        // Valid from before the window tests' pinned clock (2026-03-05) on.
        const long long since = std::min<long long>(1767225600, std::time(nullptr) - 3600); // 2026-01-01
        client =
            serviceCa.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true, .notBeforeUnix = since});
        oldClient =
            serviceCa.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true, .notBeforeUnix = since});
    }

    // Made once: RSA keys are slow under the sanitizers.
    static const ServicePki& get()
    {
        static const ServicePki pki;
        return pki;
    }
};

// Simple: one CA for the API host and the client certificates, which are
// valid from 2026-01-01 (before the window tests' pinned clock) for 30 days
// past the real time; a document whose gateways all offer the same. Real: as
// the real service has them: client certificates of 28 days from 7 days
// back, issued by the client CA; gateways that offer transports of their
// own (GatewayOffers()).
enum class ServiceShapes { Simple, Real };

class ServiceFixture {
public:
    explicit ServiceFixture(const std::string& folder, ServiceShapes shapes = ServiceShapes::Simple)
        : web(LoopbackServer::Tls{pki().webHost}, "127.0.0.1"), api(LoopbackServer::Tls{pki().apiHost}, "127.0.0.1")
    {
        publicCaFile = folder + "/public-ca.pem";
        WriteFile(publicCaFile, pki().publicCa.certificatePem());
        providerBody = R"({"api_uri":")" + apiUri() +
                       R"(","api_version":"3","ca_cert_fingerprint":)"
                       R"("SHA256: )" +
                       CertificateSha256(caBody) + R"(","ca_cert_uri":")" + caCertUri() +
                       R"(","default_language":"en",)"
                       R"("domain":"riseup.net","name":{"en":"Riseup Networks"},"services":["openvpn"]})";
        serviceBody = ServiceDocument({"vpn01-par.riseup.test", "vpn07-ams.riseup.test", "vpn02-sea.riseup.test"});
        certBody = pki().client.privateKeyPem + pki().client.certificatePem;
        if (shapes == ServiceShapes::Real) {
            serviceBody = OffersDocument(GatewayOffers());
            const KeyPair client = IssueClientCertificate(pki().clientCa, std::time(nullptr));
            certBody = client.privateKeyPem + client.certificatePem;
        }
    }

    static const ServicePki& pki() { return ServicePki::get(); }

    // The service's own OpenVPN options, as its document carries them.
    static constexpr const char* ServiceOpenVpnConfiguration =
        R"({"auth":"SHA1","cipher":"AES-256-CBC","dev":"tun","float":true,"keepalive":"10 30","nobind":true,)"
        R"("tls-cipher":"DHE-RSA-AES128-SHA","tls-version-min":"1.0","tun-ipv6":true,"verb":"3"})";

    static std::string ServiceDocument(const std::vector<std::string>& hosts,
                                       const std::string& openvpnConfiguration = ServiceOpenVpnConfiguration)
    {
        std::string gateways;
        int n = 1;
        for (const std::string& host : hosts) {
            // As API version 3 has it: protocols and ports per transport.
            gateways += std::string(gateways.empty() ? "" : ",") +
                        R"({"capabilities":{"adblock":false,)"
                        R"("filter_dns":false,"limited":false,"transport":[{"ports":["53","80","1194"],)"
                        R"("protocols":["tcp","udp"],"type":"openvpn"}],"user_ips":false},"host":")" +
                        host + R"(","ip_address":"198.51.100.)" + std::to_string(n++) + R"(","location":"paris"})";
        }
        return R"({"gateways":[)" + gateways +
               R"(],"locations":{"paris":{"country_code":"FR",)"
               R"("hemisphere":"N","name":"Paris","timezone":"+1"}},"openvpn_configuration":)" +
               openvpnConfiguration + R"(,"serial":3,"version":3})";
    }

    // Options the test gateways (real OpenVPN servers) accept, as the
    // service's current document carries them.
    static constexpr const char* CurrentOpenVpnConfiguration =
        R"({"auth":"SHA512","cipher":"AES-256-GCM","dev":"tun","float":true,"keepalive":"10 30","nobind":true,)"
        R"("tls-cipher":"TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384","tls-version-min":"1.2","tun-ipv6":true,"verb":"3"})";

    // A gateway as the real service's version-3 document lists it: each
    // with transports of its own, openvpn (protocols and ports; none when
    // protocols is empty) and obfs4 (its bridge's cert and iatMode options).
    struct GatewayOffer {
        std::string host;
        std::string ipAddress;
        std::string location = "paris"; // paris, amsterdam, seattle or miami
        std::vector<std::string> protocols{"tcp", "udp"};
        std::vector<std::string> ports{"53", "80", "1194"};
        bool obfs4 = true;
    };

    // The real service's gateways as of late 2026, in its order.
    static std::vector<GatewayOffer> GatewayOffers()
    {
        return {
            {.host = "vpn01-par.riseup.test", .ipAddress = "198.51.100.1", .location = "paris"},
            {.host = "vpn02-sea.riseup.test",
             .ipAddress = "198.51.100.5",
             .location = "seattle",
             .protocols = {"udp"},
             .ports = {"53", "1194"}},
            {.host = "vpn07-ams.riseup.test",
             .ipAddress = "198.51.100.3",
             .location = "amsterdam",
             .ports = {"80", "1194"}},
            {.host = "vpn09-ams.riseup.test",
             .ipAddress = "198.51.100.6",
             .location = "amsterdam",
             .protocols = {},
             .ports = {}},
            {.host = "vpn04-mia.riseup.test",
             .ipAddress = "198.51.100.4",
             .location = "miami",
             .protocols = {"tcp"},
             .ports = {"1194"},
             .obfs4 = false},
        };
    }

    static std::string OffersDocument(const std::vector<GatewayOffer>& offers,
                                      const std::string& openvpnConfiguration = CurrentOpenVpnConfiguration)
    {
        const auto list = [](const std::vector<std::string>& words) {
            std::string text;
            for (const std::string& word : words) {
                text += (text.empty() ? "\"" : ",\"") + word + "\"";
            }
            return "[" + text + "]";
        };
        std::string gateways;
        for (const GatewayOffer& offer : offers) {
            std::string transports;
            if (!offer.protocols.empty()) {
                transports += R"({"type":"openvpn","protocols":)" + list(offer.protocols) + R"(,"ports":)" +
                              list(offer.ports) + "}";
            }
            if (offer.obfs4) {
                // A bridge cert is 70 base64 characters; this one is made up.
                std::string cert = "o" + offer.host;
                cert.resize(70, 'A');
                for (char& c : cert) {
                    c = (c == '.' || c == '-') ? 'Q' : c;
                }
                transports += std::string(transports.empty() ? "" : ",") +
                              R"({"type":"obfs4","protocols":["tcp"],"ports":["23042"],"options":{"cert":")" + cert +
                              R"(","iatMode":"0"}})";
            }
            gateways += std::string(gateways.empty() ? "" : ",") +
                        R"({"capabilities":{"adblock":false,"filter_dns":false,"limited":false,"transport":[)" +
                        transports + R"(],"user_ips":false},"host":")" + offer.host + R"(","ip_address":")" +
                        offer.ipAddress + R"(","location":")" + offer.location + R"("})";
        }
        return R"({"gateways":[)" + gateways +
               R"(],"locations":{)"
               R"("amsterdam":{"country_code":"NL","hemisphere":"N","name":"Amsterdam","timezone":"+1"},)"
               R"("miami":{"country_code":"US","hemisphere":"N","name":"Miami","timezone":"-5"},)"
               R"("paris":{"country_code":"FR","hemisphere":"N","name":"Paris","timezone":"+1"},)"
               R"("seattle":{"country_code":"US","hemisphere":"N","name":"Seattle","timezone":"-8"}},)"
               R"("openvpn_configuration":)" +
               openvpnConfiguration + R"(,"serial":3,"version":3})";
    }

    // A client certificate as the real service hands one out at instant now
    // (seconds since 1970): 28 days long, dated 7 days back. keyPem: the key
    // to certify; empty makes a new one.
    static KeyPair IssueClientCertificate(const TestCa& clientCa, long long now, const std::string& keyPem = {})
    {
        return clientCa.issue({.commonName = "UNLIMITED",
                               .serverAuth = false,
                               .rsaPkcs1 = true,
                               .notBeforeUnix = now - 7LL * 86400,
                               .notAfterUnix = now + 21LL * 86400,
                               .keyPem = keyPem});
    }

    std::string webBase() const { return "https://localhost:" + std::to_string(web.port()); }
    std::string apiUri() const { return "https://127.0.0.1:" + std::to_string(api.port()); }
    std::string caCertUri() const { return webBase() + "/ca.crt"; }

    Settings settings() const
    {
        Settings s;
        s.providerDocumentUrl = webBase() + "/provider.json";
        s.renewalCertUrl = apiUri() + "/3/cert";
        s.generatorAuthor = "Test Author";
        s.projectPageUrl = "https://project.test/";
        s.serviceVpnPageUrl = "https://service.test/vpn";
        s.openVpnDownloadsUrl = "https://downloads.test/";
        s.tunnelblickUrl = "https://tunnelblick.test/";
        s.extraCaFile = publicCaFile;
        s.readTimeoutSeconds = 10;
        return s;
    }

    // What the window fetches with under settings().
    FetchFunction fetch() const
    {
        const Settings s = settings();
        return ServiceFetch(LinkedNet(), s.extraCaFile, s.readTimeoutSeconds, s.requestTimeoutSeconds);
    }

    // A provider document that names no CA fingerprint, for a service that
    // serves some other CA body.
    void dropCaFingerprint()
    {
        const std::size_t at = providerBody.find(R"("ca_cert_fingerprint":)");
        providerBody.erase(at, providerBody.find(',', at) + 1 - at);
    }

    // Routes every document as currently set.
    void serve()
    {
        web.route("/provider.json", Ok(providerBody));
        web.route("/ca.crt", Ok(caBody, "application/x-x509-ca-cert"));
        api.route("/3/config/eip-service.json", Ok(serviceBody));
        api.route("/3/cert", Ok(certBody, "text/plain"));
    }

    LoopbackServer web;
    LoopbackServer api;
    std::string publicCaFile;
    std::string providerBody;
    std::string caBody = pki().serviceCa.certificatePem();
    std::string serviceBody;
    std::string certBody;
};

// LF, lone CR and CR LF all as CR LF: how a text area gives back a text.
inline std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace corvinel::test

#endif
