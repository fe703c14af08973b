// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering the profile from the state: the whole text against a golden
// file, single lines for the values that shape them, the guard, and the
// date-time text under different regional settings.
#include "core/Json.h"
#include "core/Profile.h"
#include "TextLines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace corvinel::test {
namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Settings TestSettings()
{
    Settings s;
    s.generatorAuthor = "Test Author";
    s.projectPageUrl = "https://project.test/";
    return s;
}

LocalDateTime At(int year, int month, int day, int hour, int minute, int second, int millisecond = 0)
{
    return ToLocalDateTime({year, month, day, hour, minute, second, millisecond});
}

// The state behind tests/data/profile/linux.ovpn.
ConversionState GoldenState()
{
    ConversionState s;
    s.caCertText = "-----BEGIN CERTIFICATE-----\nQ0EgY2VydA==\n-----END CERTIFICATE-----\n";
    s.providerDoc = ReadJsonDocument("{}");
    s.serviceDoc = ReadJsonDocument("{}");
    s.clientCertText = "-----BEGIN RSA PRIVATE KEY-----\nS0VZ\n-----END RSA PRIVATE KEY-----\n"
                       "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
    s.optDev = "tun";
    s.optCipher = "AES-256-GCM";
    s.optTlsCipher = "TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256";
    s.optTlsVersionMin = "1.2";
    s.optAuth = "SHA512";
    s.optKeepAlive = "10 30";
    s.optVerb = "3";
    s.selGateway = "vpn12-nyc.riseup.net";
    s.selPort = "80";
    s.selProto = "UDP";
    s.selOS = "Linux";
    s.certCreated = At(2026, 3, 1, 10, 15, 30);
    s.certExpires = At(2026, 3, 1, 10, 15, 31) + std::chrono::days(84);
    return s;
}

std::string Render(const ConversionState& state, const RegionalSettings& regional = {})
{
    const std::optional<std::string> text = RenderProfile(state, TestSettings(), regional);
    return text ? *text : "(no profile)";
}

TEST(Profile, GoldenTextForEachOperatingSystem)
{
    const std::string golden = ReadBytes(CORVINEL_TEST_DATA_DIR "/profile/linux.ovpn");
    ConversionState state = GoldenState();
    EXPECT_EQ(Render(state), golden);
    EXPECT_EQ(Render(state), Render(state));

    // Without the hook lines the text ends with "</key>" and no line end;
    // Windows has its one line for DNS instead, which OpenVPN elsewhere skips.
    const std::string withoutHooks = golden.substr(0, golden.rfind("</key>") + 6);
    for (const char* os : {"macOS", "linux", "windows"}) {
        state.selOS = os;
        EXPECT_EQ(Render(state), withoutHooks) << os;
    }
    state.selOS = "Windows";
    EXPECT_EQ(Render(state), withoutHooks + "\r\nsetenv opt block-outside-dns\r\n");
}

// Fallback gateways follow the chosen one as remotes on the same port, and
// the one-host name check gives way to the service CA's.
TEST(Profile, FallbackGatewaysAsFurtherRemotes)
{
    const std::vector<std::string> golden = SplitCrLf(Render(GoldenState()));
    std::vector<std::string> expected = golden;
    ASSERT_EQ(expected[36], "verify-x509-name vpn12-nyc name");
    expected.erase(expected.begin() + 36);
    ASSERT_EQ(expected[17], "remote vpn12-nyc.riseup.net 80");
    expected.insert(expected.begin() + 18,
                    {"remote vpn07-ams.riseup.net 80", "remote 198.51.100.7 80", "server-poll-timeout 10"});
    const std::optional<std::string> text =
        RenderProfile(GoldenState(), TestSettings(), {}, {"vpn07-ams.riseup.net", "198.51.100.7"});
    ASSERT_TRUE(text);
    EXPECT_EQ(SplitCrLf(*text), expected);
    // None: the window's text.
    EXPECT_EQ(RenderProfile(GoldenState(), TestSettings(), {}, {}), Render(GoldenState()));
}

TEST(Profile, LinesShapedByTheValues)
{
    struct Case {
        const char* name;
        std::function<void(ConversionState&)> change;
        std::vector<std::pair<std::size_t, std::string>> lines; // 1-based line number and its text
        RegionalSettings regional{};
    };
    const Case cases[] = {
        {"three labels",
         [](ConversionState& s) { s.selGateway = "a.b.c"; },
         {{18, "remote a.b.c 80"}, {37, "verify-x509-name a name"}}},
        {"no dot",
         [](ConversionState& s) { s.selGateway = "gateway"; },
         {{18, "remote gateway 80"}, {37, "verify-x509-name  name"}}},
        {"leading dot",
         [](ConversionState& s) { s.selGateway = ".riseup.net"; },
         {{18, "remote .riseup.net 80"}, {37, "verify-x509-name  name"}}},
        {"no gateway",
         [](ConversionState& s) { s.selGateway = ""; },
         {{18, "remote  80"}, {37, "verify-x509-name  name"}}},
        {"empty tls-cipher", [](ConversionState& s) { s.optTlsCipher = ""; }, {{22, "tls-cipher "}}},
        {"TCP", [](ConversionState& s) { s.selProto = "TCP"; }, {{17, "proto tcp"}}},
        {"number text",
         [](ConversionState& s) { s.optTlsVersionMin = "1.5000000000000000E+000"; },
         {{33, "tls-version-min 1.5000000000000000E+000"}}},
        // Replacements run in order over the text so far: a later placeholder
        // inside an earlier value is replaced, nothing already inserted is
        // searched again.
        {"later placeholder in a value", [](ConversionState& s) { s.optDev = "REPLACE_VERB"; }, {{16, "dev 3"}}},
        {"earlier placeholder in a value",
         [](ConversionState& s) { s.optVerb = "REPLACE_DEV"; },
         {{26, "verb REPLACE_DEV"}}},
        {"own placeholder in a value",
         [](ConversionState& s) { s.optCipher = "REPLACE_CIPHER REPLACE_CIPHER"; },
         {{20, "cipher REPLACE_CIPHER REPLACE_CIPHER"}}},
        {"credentials without blocks",
         [](ConversionState& s) { s.clientCertText = "not PEM"; },
         {{42, "-----BEGIN CERTIFICATE----------END CERTIFICATE-----"},
          {45, "-----BEGIN RSA PRIVATE KEY----------END RSA PRIVATE KEY-----"}}},
        {"created at midnight",
         [](ConversionState& s) {
             s.certCreated = At(2026, 3, 1, 0, 0, 0, 400);
             s.certExpires = At(2026, 3, 1, 0, 0, 1) + std::chrono::days(84);
         },
         {{5, "# Created: 3/1/26"}, {6, "# Expires: 5/24/26 0:00:01"}}},
        {"12-hour clock",
         [](ConversionState&) {},
         {{5, "# Created: 01.03.2026 10:15:30 vorm."}, {6, "# Expires: 24.05.2026 10:15:31 vorm."}},
         RegionalSettings{"dd/mm/yyyy", ".", ":", "vorm.", "nachm.", false, true}},
    };
    const std::vector<std::string> golden = SplitCrLf(Render(GoldenState()));
    ASSERT_EQ(golden.size(), 49u);
    for (const Case& c : cases) {
        ConversionState state = GoldenState();
        c.change(state);
        // The named lines read as given; every other line stays as in the golden text.
        std::vector<std::string> expected = golden;
        for (const auto& [number, text] : c.lines) {
            expected[number - 1] = text;
        }
        EXPECT_EQ(SplitCrLf(Render(state, c.regional)), expected) << c.name;
    }
}

TEST(Profile, NothingUntilAllFourRetrievalsHaveSucceeded)
{
    const std::pair<const char*, std::function<void(ConversionState&)>> gaps[] = {
        {"no CA text", [](ConversionState& s) { s.caCertText.clear(); }},
        {"no provider document", [](ConversionState& s) { s.providerDoc.reset(); }},
        {"no service document", [](ConversionState& s) { s.serviceDoc.reset(); }},
        {"no credentials", [](ConversionState& s) { s.clientCertText.clear(); }},
    };
    for (const auto& [name, gap] : gaps) {
        ConversionState state = GoldenState();
        gap(state);
        EXPECT_FALSE(RenderProfile(state, TestSettings(), {})) << name;
    }
    // Empty options and choices are no reason to refuse.
    ConversionState state = GoldenState();
    state.optDev = state.optVerb = state.selGateway = state.selPort = state.selProto = state.selOS = "";
    EXPECT_TRUE(RenderProfile(state, TestSettings(), {}));
}

TEST(DateTimeText, FollowsTheRegionalSettings)
{
    const RegionalSettings plain;
    RegionalSettings leadingZero;
    leadingZero.hourLeadingZero = true;
    RegionalSettings twelve;
    twelve.twelveHourClock = true;
    RegionalSettings twelveZero = twelve;
    twelveZero.hourLeadingZero = true;
    RegionalSettings iso;
    iso.shortDatePattern = "yyyy/mm/dd";
    iso.dateSeparator = "-";
    iso.timeSeparator = ".";
    RegionalSettings unreadable;
    unreadable.shortDatePattern = "";
    unreadable.dateSeparator = ".";

    struct Case {
        LocalDateTime value;
        const RegionalSettings& regional;
        const char* text;
    };
    const Case cases[] = {
        {At(2026, 3, 1, 10, 15, 30), plain, "3/1/26 10:15:30"},
        {At(2026, 3, 1, 9, 5, 7), plain, "3/1/26 9:05:07"},
        {At(2026, 3, 1, 9, 5, 7), leadingZero, "3/1/26 09:05:07"},
        {At(2026, 12, 31, 0, 0, 0, 999), plain, "12/31/26"},
        {At(2026, 3, 1, 0, 0, 1), plain, "3/1/26 0:00:01"},
        {At(2005, 3, 1, 23, 0, 0), plain, "3/1/05 23:00:00"},
        {At(2026, 3, 1, 0, 30, 0), twelve, "3/1/26 12:30:00 AM"},
        {At(2026, 3, 1, 11, 59, 59), twelve, "3/1/26 11:59:59 AM"},
        {At(2026, 3, 1, 12, 0, 0), twelve, "3/1/26 12:00:00 PM"},
        {At(2026, 3, 1, 13, 0, 0), twelveZero, "3/1/26 01:00:00 PM"},
        {At(2026, 3, 1, 0, 0, 0), twelve, "3/1/26"},
        {At(2026, 3, 1, 8, 7, 6), iso, "2026-03-01 8.07.06"},
        {At(2026, 3, 1, 8, 7, 6), unreadable, "3.1.26 8:07:06"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeText(c.value, c.regional), c.text);
    }
}

} // namespace
} // namespace corvinel::test
