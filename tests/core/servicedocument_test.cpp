// SPDX-License-Identifier: GPL-3.0-or-later
// The service document step on fetched bodies: what each failure leaves stored,
// the gateway hosts as they are read, the default choices, the four steps
// through to a rendered profile, and each gateway's transports.
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Gateways.h"
#include "core/Profile.h"
#include "core/Provider.h"
#include "core/ServiceDocument.h"
#include "support/FailureOf.h"
#include "support/TestPki.h"
#include "support/UtcCertificateChecks.h"
#include "Fetched.h"
#include "TextLines.h"

#include <gtest/gtest.h>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;

// The seven option fields in the order they are read, with the member each
// comes from and the value the test document gives it.
struct OptionField {
    // The JSON member name inside "openvpn_configuration"; failure messages quote it, and
    // OptionsObject matches on it to change or drop one member.
    const char* member;
    // A pointer to member, so one loop can set up and check the same field in whichever
    // ConversionState a test uses.
    std::string ConversionState::*field;
    const char* value;
};
// The order is part of the test: ExpectLeftAfterFailure takes the first optionsStored entries as
// stored and the rest as untouched. With "cipher" missing, only "dev" has been stored, so the
// count is 1. Sorting or inserting entries without adjusting the counts in the failure rows breaks
// those tests.
const OptionField Options[] = {
    {"dev", &ConversionState::optDev, "tun"},
    {"cipher", &ConversionState::optCipher, "AES-256-GCM"},
    {"tls-cipher", &ConversionState::optTlsCipher, "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256"},
    {"tls-version-min", &ConversionState::optTlsVersionMin, "1.2"},
    {"auth", &ConversionState::optAuth, "SHA512"},
    {"keepalive", &ConversionState::optKeepAlive, "10 30"},
    {"verb", &ConversionState::optVerb, "3"},
};
// What the step picks itself instead of reading as an option. These are checked as a group,
// because a failed run must leave all four as they were.
std::string ConversionState::*const Choices[] = {&ConversionState::selGateway, &ConversionState::selPort,
                                                 &ConversionState::selProto, &ConversionState::selOS};

// "openvpn_configuration" with the test values; `name` gets `json` instead,
// or is left out when `json` is null.
std::string OptionsObject(const std::string& name = "", const char* json = nullptr)
{
    // Builds the members without the braces, which are added at the end, so that an empty string
    // means that no member has been written yet.
    std::string out;
    for (const OptionField& o : Options) {
        std::string value = std::string("\"") + o.value + "\"";
        // The default empty name matches no member, which gives the complete object.
        if (o.member == name) {
            if (json == nullptr) {
                continue;
            }
            // Put in unquoted, so a caller can pass any JSON: null, [10,30], {} or a bare 3. A
            // replacement that is to be a string must bring its own quotes.
            value = json;
        }
        // The comma depends on what has been written, not on the loop position, so leaving out the
        // first member, "dev", would still give valid JSON.
        out += std::string(out.empty() ? "" : ",") + "\"" + o.member + "\":" + value;
    }
    return "{" + out + "}";
}

// Joins the two parts as raw JSON without checking them, which lets the failure rows pass an array
// where an object belongs and the other way round.
std::string Document(const std::string& options, const std::string& gateways)
{
    return R"({"openvpn_configuration":)" + options + R"(,"gateways":)" + gateways + "}";
}

const std::string TwoGateways = R"([{"host":"a.test"},{"host":"b.test"}])";

// Gives each test a state that already holds an earlier run's results, and a listener that writes
// both of its callbacks into one list, so their order can be compared as well as their content.
class ServiceDocumentTest : public ::testing::Test {
protected:
    // Runs before each test as usual, and the table tests also call it themselves before every
    // row. Everything a row can change must therefore be reset here, or one row's leftovers would
    // decide the next row's result.
    void SetUp() override
    {
        heard.clear();
        // What an earlier, failed run of the step left, so that what a
        // failure overwrites shows.
        state.serviceDoc = ReadJsonDocument(R"({"earlier":true})");
        // Kept only to compare addresses. The state owns the document, so this pointer dangles
        // once a run has replaced it and must not be dereferenced after that.
        earlierDoc = state.serviceDoc.get();
        for (const OptionField& o : Options) {
            // "old" is none of the values in Options, so a field that was written can be told from
            // one that was left alone.
            state.*o.field = "old";
        }
        for (auto field : Choices) {
            state.*field = "old";
        }
        // The parentheses keep this marker apart from host names. Since it goes into the same
        // list, a host reported before the gateways were announced would show as a wrong order.
        listener.gatewaysFound = [this] { heard.push_back("(found)"); };
        listener.gatewayRead = [this](const std::string& host) { heard.push_back(host); };
    }

    ConversionState state;
    const JsonDocument* earlierDoc = nullptr;
    GatewayListener listener;
    Names heard;
};

// Stands in for the CA text that an earlier step stores. The test below checks that it reaches the
// request unchanged.
const std::string ServiceCa = "-----BEGIN CERTIFICATE-----\nU0VSVklDRQ==\n-----END CERTIFICATE-----\n";
// Must agree with apiUri and apiVersion as SetUp stores them: the address, then "/3", then the
// fixed path. The port in it shows that the address is used whole.
const std::string ServiceDocumentUrl = "https://api.test:4430/3/config/eip-service.json";

// The same, with the step fetching the document.
class ServiceDocumentStepTest : public ServiceDocumentTest {
protected:
    void SetUp() override
    {
        // The base part has to run too, since it fills in the old values and connects the
        // listener; this override only adds what the fetch needs.
        ServiceDocumentTest::SetUp();
        state.caCertText = ServiceCa;
        state.apiUri = "https://api.test:4430";
        state.apiVersion = "3";
    }

    Fetched service;
};

// One failing input and the state it must leave. The two stored members describe how far the run
// got: first the document is replaced, then the options are written one by one, then the gateways
// are read.
struct FailureRow {
    const char* name;
    // In the step test an empty body means that no answer is registered at all; in the read test
    // it is passed on as an empty document.
    std::string body;
    std::string message;
    bool documentStored;
    // A count from the start of Options, not a set: 4 means "dev", "cipher", "tls-cipher" and
    // "tls-version-min" hold new values and the other three are still "old".
    std::size_t optionsStored;
    Names heard; // what the listener was told before the failure
};

// Checks what a failed run left; the choices are only ever stored after the
// whole document has been read.
void ExpectLeftAfterFailure(const ConversionState& state, const JsonDocument* earlierDoc, const FailureRow& row)
{
    // A failed ASSERT only leaves this helper, not the calling test, so the caller's remaining
    // checks still run.
    ASSERT_TRUE(state.serviceDoc);
    EXPECT_EQ(state.serviceDoc.get() != earlierDoc, row.documentStored);
    for (std::size_t i = 0; i < std::size(Options); ++i) {
        // Checks both sides of the boundary: options before the failing one must have been
        // written, and the failing one and those after it must not.
        EXPECT_EQ(state.*Options[i].field, i < row.optionsStored ? Options[i].value : "old") << Options[i].member;
    }
    for (auto field : Choices) {
        EXPECT_EQ(state.*field, "old");
    }
}

TEST_F(ServiceDocumentTest, FailingReadLeavesWhatWasStoredBeforeIt)
{
    const Names none;
    // The rows follow the order of reading, so the expected progress grows down the table. The
    // malformed body has 12 characters, hence the error at position 13. Text that does not parse,
    // or is not an object, leaves the earlier document in place; from the missing configuration
    // on, the new one is stored. An empty gateway list fails before the listener hears anything,
    // while a bad entry fails only after the hosts before it were reported.
    const FailureRow rows[] = {
        {"malformed", R"({"gateways":)", "Error at line 1, Pos 13: Unexpected EOF encountered.", false, 0, none},
        {"name twice", R"({"a":1,"a":2})", "Duplicate object member: \"a\"", false, 0, none},
        {"no value", "", "No JSON value found", false, 0, none},
        {"top level array", "[1]", "JSON document is not an object", false, 0, none},
        {"no configuration", R"({"gateways":[]})", "Unknown object member: \"openvpn_configuration\"", true, 0, none},
        {"configuration array", Document("[]", TwoGateways), "Invalid type cast", true, 0, none},
        {"cipher missing", Document(OptionsObject("cipher"), TwoGateways), "Unknown object member: \"cipher\"", true, 1,
         none},
        {"auth null", Document(OptionsObject("auth", "null"), TwoGateways), "Cannot convert data from Null value", true,
         4, none},
        {"keepalive array", Document(OptionsObject("keepalive", "[10,30]"), TwoGateways),
         "Cannot convert data from array value", true, 5, none},
        {"verb object", Document(OptionsObject("verb", "{}"), TwoGateways), "Cannot convert data from object value",
         true, 6, none},
        {"gateways missing", R"({"openvpn_configuration":)" + OptionsObject() + "}",
         "Unknown object member: \"gateways\"", true, 7, none},
        {"gateways object", Document(OptionsObject(), R"({"host":"a.test"})"), "Invalid type cast", true, 7, none},
        {"gateways empty", Document(OptionsObject(), "[]"), "The service document lists no gateways.", true, 7, none},
        {"third gateway a number",
         Document(OptionsObject(), R"([{"host":"a.test"},{"host":"b.test"},42])"),
         "Invalid type cast",
         true,
         7,
         {"(found)", "a.test", "b.test"}},
        {"second gateway without host",
         Document(OptionsObject(), R"([{"host":"a.test"},{"ip":"x"}])"),
         "Unknown object member: \"host\"",
         true,
         7,
         {"(found)", "a.test"}},
        {"first host null",
         Document(OptionsObject(), R"([{"host":null}])"),
         "Cannot convert data from Null value",
         true,
         7,
         {"(found)"}},
        // A line break would let the document add directives to the profile.
        {"cipher with a line break", Document(OptionsObject("cipher", R"("AES-256-GCM\nup /bin/sh")"), TwoGateways),
         "The value of \"cipher\" spans more than one line", true, 1, none},
        {"verb with a carriage return", Document(OptionsObject("verb", R"("3\rx")"), TwoGateways),
         "The value of \"verb\" spans more than one line", true, 6, none},
        {"second host with a line break",
         Document(OptionsObject(), R"([{"host":"a.test"},{"host":"b\nup x"}])"),
         "The value of \"host\" spans more than one line",
         true,
         7,
         {"(found)", "a.test"}},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Called by hand because the framework calls it once per test, not once per row.
        SetUp();
        EXPECT_EQ(FailureOf([&] { ReadServiceDocument(row.body, state, listener); }, "(read)"), row.message);
        // This and the next check belong together: the state shows what was kept, the listener's
        // list shows how many hosts were announced before the failure.
        ExpectLeftAfterFailure(state, earlierDoc, row);
        EXPECT_EQ(heard, row.heard);
    }
}

TEST_F(ServiceDocumentStepTest, FailingStepKeepsTheChoices)
{
    // One failure before any document exists and one in the middle of the options. The first
    // leaves the earlier document, the second replaces it and stores the six options before
    // "verb".
    const FailureRow rows[] = {
        {"fetch fails", "", "Unexpected response status code: 404", false, 0, {}},
        {"verb missing", Document(OptionsObject("verb"), TwoGateways), "Unknown object member: \"verb\"", true, 6, {}},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // Drops the answer and the recorded requests of the previous row; otherwise a row that
        // expects a 404 could get an earlier row's document.
        service = {};
        // An address without a registered answer is what produces the 404 that the first row
        // expects.
        if (!row.body.empty()) {
            service.answer(ServiceDocumentUrl, row.body);
        }
        EXPECT_EQ(FailureOf([&] { FetchServiceDocument(state, service.function(), listener); }, "(fetched)"),
                  row.message);
        ExpectLeftAfterFailure(state, earlierDoc, row);
    }
}

TEST_F(ServiceDocumentStepTest, ReadsOptionsAndHostsAndStoresTheDefaults)
{
    // Hosts as listed, twice if listed twice; further members and a top-level
    // "dev" are not read; numbers come as their text forms.
    const std::string body =
        R"({"dev":"top","gateways":[{"host":"c.test","ip_address":"198.51.100.3"},{"host":"a.test"},)"
        R"({"location":"x","host":"c.test"}],"openvpn_configuration":)" +
        OptionsObject("verb", "3") + "}";
    // The find below includes the quotes, so exactly the five characters "1.2" in quotes are
    // replaced by the bare number 1.5. That turns a string option into a fractional number, while
    // "verb" becomes the whole number 3.
    std::string withReal = body;
    withReal.replace(withReal.find(R"("1.2")"), 5, "1.5");
    service.answer(ServiceDocumentUrl, withReal);

    const ServiceDocumentView view = FetchServiceDocument(state, service.function(), listener);

    // The API host's certificate comes from the service CA fetched before.
    EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{ServiceDocumentUrl, ServiceCa}}));
    // "c.test" stands first and last, so this would fail if the hosts were sorted or duplicates
    // were dropped.
    const Names hosts{"c.test", "a.test", "c.test"};
    EXPECT_EQ(view.gateways, hosts);
    EXPECT_EQ(heard, (Names{"(found)", "c.test", "a.test", "c.test"}));
    for (const OptionField& o : Options) {
        // The fractional number comes out in exponent form with 16 decimals, whereas the whole
        // number 3 stays "3", the same text the quoted value would give. "dev" must be "tun" and
        // not the top-level "top".
        const std::string expected =
            o.field == &ConversionState::optTlsVersionMin ? "1.5000000000000000E+000" : o.value;
        EXPECT_EQ(state.*o.field, expected) << o.member;
    }
    // The default gateway is the first one listed, not the first by name, which would be "a.test".
    EXPECT_EQ(state.selGateway, "c.test");
    EXPECT_EQ(state.selPort, "1194");
    EXPECT_EQ(state.selProto, "TCP");
    EXPECT_EQ(state.selOS, "Windows");
    // Shows that the step replaced the earlier document.
    ASSERT_NE(state.serviceDoc.get(), earlierDoc);
    // The expected text is made from a separate parse of the same body, so it covers the members
    // that the step does not read, such as "location".
    EXPECT_EQ(view.displayText, DocumentDisplayText(*ReadJsonDocument(withReal)));
}

TEST(ServiceDocument, ManyGatewaysKeepTheirArrayOrder)
{
    std::string gateways;
    Names expected;
    // Counts down so that the array order differs from both numeric and text order; a container
    // that sorts its entries would be noticed.
    for (int i = 299; i >= 0; --i) {
        expected.push_back("vpn" + std::to_string(i) + ".test");
        // The first entry opens the array and later ones add a comma; the closing bracket follows
        // where the document is put together.
        gateways += std::string(gateways.empty() ? "[" : ",") + R"({"host":")" + expected.back() + "\"}";
    }
    ConversionState state;
    // Called without a listener, which is optional.
    EXPECT_EQ(ReadServiceDocument(Document(OptionsObject(), gateways + "]"), state), expected);
}

// Protocols and ports are those of the gateway's OpenVPN transport, in API
// version 3's form or version 1's.
TEST(ServiceDocument, GatewayDetailsComeFromTheOpenVpnTransport)
{
    // Its port 23042 must never turn up in an expected list, because it belongs to another
    // transport.
    const std::string obfs4 = R"({"type":"obfs4","protocols":["tcp"],"ports":["23042"],"options":{"iatMode":"0"}})";
    const std::string openVpn = R"({"type":"openvpn","protocols":["tcp","udp"],"ports":["53","80","1194"]})";
    struct Row {
        const char* name;
        // The raw JSON value of "capabilities", so a row can also make it null.
        std::string capabilities;
        Names transports;
        // Not the same as "openvpn" being among the transports: a gateway that names no transports
        // still counts as offering it, whereas an empty transport array does not.
        bool offersOpenVpn;
        Names protocols;
        Names ports;
    };
    // Lists inside the OpenVPN transport win over those beside "transport", which fill in only
    // where it has none. Without an OpenVPN transport both results stay empty, even if the outer
    // lists have entries. In the last row the number 7 is named by its text, null and the entry
    // whose type is an array are skipped, and the plain "openvpn" counts.
    const Row rows[] = {
        {"version 3",
         R"({"adblock":false,"transport":[)" + openVpn + "," + obfs4 + "]}",
         {"openvpn", "obfs4"},
         true,
         {"tcp", "udp"},
         {"53", "80", "1194"}},
        {"version 3, OpenVPN listed second",
         R"({"transport":[)" + obfs4 +
             R"(,{"type":"openvpn","protocols":["udp"],)"
             R"("ports":["1194"]}]})",
         {"obfs4", "openvpn"},
         true,
         {"udp"},
         {"1194"}},
        {"version 3 without OpenVPN", R"({"transport":[)" + obfs4 + "]}", {"obfs4"}, false, {}, {}},
        {"no transports at all", R"({"transport":[]})", {}, false, {}, {}},
        // Version 1: the protocols and ports beside the transports' names.
        {"version 1",
         R"({"ports":["443"],"protocols":["udp"],"transport":["openvpn"]})",
         {"openvpn"},
         true,
         {"udp"},
         {"443"}},
        {"version 1 without OpenVPN",
         R"({"ports":["443"],"protocols":["udp"],"transport":["obfs4"]})",
         {"obfs4"},
         false,
         {},
         {}},
        {"both forms: the transport's win",
         R"({"ports":["443"],"protocols":["udp"],"transport":[)" + openVpn + "]}",
         {"openvpn"},
         true,
         {"tcp", "udp"},
         {"53", "80", "1194"}},
        {"OpenVPN transport without lists",
         R"({"ports":["443"],"protocols":["udp"],"transport":[{"type":"openvpn"}]})",
         {"openvpn"},
         true,
         {"udp"},
         {"443"}},
        {"no transport named", R"({"ports":["443"],"protocols":["udp"]})", {}, true, {"udp"}, {"443"}},
        {"no capabilities", "null", {}, true, {}, {}},
        {"transports of other kinds",
         R"({"transport":[7,null,{"type":["openvpn"]},"openvpn"]})",
         {"7", "openvpn"},
         true,
         {},
         {}},
    };
    for (const Row& row : rows) {
        const std::unique_ptr<JsonDocument> document =
            ReadJsonDocument(R"({"gateways":[{"capabilities":)" + row.capabilities +
                             R"(,"host":"vpn.test","location":"paris"}],"locations":{"paris":{"name":"Paris"}}})");
        const std::vector<GatewayDetails> details = ReadGatewayDetails(*document);
        // Must stop the test, as the lines below index the first element.
        ASSERT_EQ(details.size(), 1u) << row.name;
        EXPECT_EQ(details[0].host, "vpn.test") << row.name;
        // The gateway only holds the key "paris"; the expected name is looked up in the document's
        // "locations".
        EXPECT_EQ(details[0].location, "Paris") << row.name;
        EXPECT_EQ(details[0].transports, row.transports) << row.name;
        EXPECT_EQ(details[0].offersOpenVpn, row.offersOpenVpn) << row.name;
        EXPECT_EQ(details[0].protocols, row.protocols) << row.name;
        EXPECT_EQ(details[0].ports, row.ports) << row.name;
    }
}

// A profile's port and protocol are the gateway's own: the window's default
// where the gateway offers it, else the gateway's first, and a wanted one
// only where the gateway offers it. Entries that would not fit a remote or
// proto line are no offer.
TEST(ServiceDocument, PortAndProtocolComeFromWhatTheGatewayOffers)
{
    struct Row {
        const char* name;
        Names ports;
        Names protocols;
        // Empty when nothing particular is wanted, which leaves the choice to the defaults.
        std::optional<std::string> port;
        std::optional<std::string> protocol;
        std::string chosen; // "port/protocol", or the failure's message
    };
    const std::string refusal = "The gateway \"vpn.test\" does not offer OpenVPN ";
    // With 53, 443 and 80 offered, 80 wins; with 8443 and 443 the gateway's first does, as neither
    // is a default. Only empty lists fall back to the window's own: a list whose entries are all
    // unusable is a failure. Usable ports are plain digits from 1 to 65535, so "0", "65536", "+80"
    // and "443 " drop out. Protocols match in any case and come back in capitals, "Udp" as "UDP".
    const Row rows[] = {
        {"443 only, as the service has it", {"443"}, {"tcp", "udp"}, {}, {}, "443/TCP"},
        {"the window's default first", {"53", "443", "1194", "80"}, {"udp", "tcp"}, {}, {}, "1194/TCP"},
        {"then 80 before 53", {"53", "443", "80"}, {"udp"}, {}, {}, "80/UDP"},
        {"else the first listed", {"8443", "443"}, {"UDP"}, {}, {}, "8443/UDP"},
        {"nothing listed: the window's lists", {}, {}, {}, {}, "1194/TCP"},
        {"wanted and offered", {"443", "1194"}, {"tcp", "udp"}, "443", "UDP", "443/UDP"},
        {"a port not offered", {"443"}, {"tcp", "udp"}, "1194", {}, refusal + "on port 1194, only on port 443"},
        {"ports not offered", {"443", "8443"}, {"tcp"}, "80", {}, refusal + "on port 80, only on ports 443, 8443"},
        {"a protocol not offered", {"443"}, {"tcp"}, {}, "UDP", refusal + "over UDP, only over TCP"},
        {"no port a profile can use",
         {"1194\nup /tmp/x", "0", "65536", "+80", "443 "},
         {"tcp"},
         {},
         {},
         "The gateway \"vpn.test\" lists no OpenVPN port that a profile can use"},
        {"lines that are no port left out",
         {"1194\nup /tmp/x", "65535"},
         {"kcp", "tcp\nup /tmp/x", "Udp"},
         {},
         {},
         "65535/UDP"},
        {"no protocol a profile can use",
         {"443"},
         {"kcp"},
         {},
         {},
         "The gateway \"vpn.test\" lists no OpenVPN protocol that a profile can use"},
    };
    for (const Row& row : rows) {
        GatewayDetails gateway;
        gateway.host = "vpn.test";
        gateway.ports = row.ports;
        gateway.protocols = row.protocols;
        PortAndProtocol choice;
        // The choice is assigned only if the call returns, so an empty failure text is what tells
        // that it may be read.
        const std::string failure = FailureOf([&] { choice = ChoosePortAndProtocol(gateway, row.port, row.protocol); });
        EXPECT_EQ(failure.empty() ? choice.port + "/" + choice.protocol : failure, row.chosen) << row.name;
        // The yes-or-no question must agree with the choice in every row, or a gateway could be
        // presented as usable and then refused.
        EXPECT_EQ(OffersOpenVpnOn(gateway, row.port, row.protocol), failure.empty()) << row.name;
    }
}

TEST(ServiceDocument, FourStepsThenAProfileEachFetchTrustingWhatItShould)
{
    // A certificate from 2026-02-01 that runs out at 2026-04-05 09:05:07 UTC.
    const TestCa serviceCa("Corvinel Test Service CA");
    const std::string ca = serviceCa.certificatePem();
    const KeyPair client = serviceCa.issue({.commonName = "UNLIMITED",
                                            .serverAuth = false,
                                            .rsaPkcs1 = true,
                                            .ecKey = true,
                                            .notBeforeUnix = 1769904000,
                                            .notAfterUnix = 1775379907});
    const std::string& cert = client.certificatePem;
    const std::string& key = client.privateKeyPem;
    Fetched service;
    service.answer("https://web.test/provider.json", R"({"api_uri":"https://api.test","api_version":"3",)"
                                                     R"("ca_cert_uri":"https://web.test/ca.crt"})");
    service.answer("https://web.test/ca.crt", ca);
    service.answer("https://api.test/3/config/eip-service.json",
                   Document(OptionsObject(), R"([{"host":"vpn01-par.riseup.test"},{"host":"vpn07-ams.riseup.test"}])"));
    // Key and certificate arrive in one body, key first; the profile checks below show that they
    // end up in separate blocks.
    service.answer("https://api.test/3/cert", key + cert);
    Settings settings;
    settings.providerDocumentUrl = "https://web.test/provider.json";
    // A fixed clock makes the "Created" line predictable.
    const LocalClock clock = [] { return ToLocalDateTime({2026, 3, 1, 10, 15, 30}); };

    ConversionState state;
    // The order matters: the provider document supplies the address of the CA certificate and the
    // API address and version, and the two API requests then need both those and the fetched CA.
    FetchProviderDocument(state, settings, service.function());
    FetchCaCertificate(state, service.function(), UtcCertificateChecks());
    const ServiceDocumentView view = FetchServiceDocument(state, service.function());
    EXPECT_EQ(view.gateways, (Names{"vpn01-par.riseup.test", "vpn07-ams.riseup.test"}));
    FetchClientCredentials(state, service.function(), clock, UtcCertificateChecks());
    // The web host is trusted through the usual authorities, the API host
    // through the service CA the second step fetched.
    EXPECT_EQ(service.requests, (std::vector<Fetched::Request>{{"https://web.test/provider.json", ""},
                                                               {"https://web.test/ca.crt", ""},
                                                               {"https://api.test/3/config/eip-service.json", ca},
                                                               {"https://api.test/3/cert", ca}}));

    const std::optional<std::string> profile = RenderProfile(state, settings, RegionalSettings{});
    ASSERT_TRUE(profile);
    const Names lines = SplitCrLf(*profile);
    // Stops the test before the fixed indexes below could run past the end of a shorter profile.
    ASSERT_GE(lines.size(), 46u);
    EXPECT_EQ(lines[4], "# Created: 3/1/26 10:15:30");
    EXPECT_EQ(lines[5], "# Expires: 4/5/26 9:05:07");
    EXPECT_EQ(lines[15], "dev tun");
    // The stored choice is "TCP"; the profile writes it in lower case.
    EXPECT_EQ(lines[16], "proto tcp");
    EXPECT_EQ(lines[17], "remote vpn01-par.riseup.test 1194");
    // The name to verify is the first label of the chosen host, without the domain.
    EXPECT_EQ(lines[36], "verify-x509-name vpn01-par name");
    // Removes exactly one character, so the text must not be empty and is expected to end in a
    // line feed.
    auto withoutLastLf = [](const std::string& pem) { return pem.substr(0, pem.size() - 1); };
    // The CA text goes in with its own last line feed, which leaves an empty line before the
    // closing tag; certificate and key lose theirs. The search also shows that the line feeds
    // inside the PEM text are not turned into CR LF.
    EXPECT_NE(profile->find("<ca>\r\n" + ca + "\r\n</ca>\r\n"), std::string::npos);
    EXPECT_NE(profile->find("<cert>\r\n" + withoutLastLf(cert) + "\r\n</cert>\r\n"), std::string::npos);
    EXPECT_TRUE(
        profile->ends_with("<key>\r\n" + withoutLastLf(key) + "\r\n</key>\r\nsetenv opt block-outside-dns\r\n"));
}

} // namespace
} // namespace corvinel::test
