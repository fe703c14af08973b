// SPDX-License-Identifier: GPL-3.0-or-later
// The four retrieval steps, generation, the choice lists and Download, run
// from the window against the loopback service.

#include "core/Json.h"
#include "core/RegionalSettings.h"
#include "ui/FileDialog.h"
#include "system/SystemRegionalSettings.h"
#include "support/ScopedTimeZone.h"
#include "support/ScopedUserFormats.h"
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include <QApplication>
#include <QTest>
#include <QtCore/private/qlocale_p.h>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;

const Names Hosts = {"vpn01-par.riseup.test", "vpn07-ams.riseup.test", "vpn02-sea.riseup.test"};

class StepsTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        createWindowOnService();
    }

    // The Windows profile the window should show for these choices, written
    // out apart from the rendering code (tests/data/profile/window.ovpn) with
    // this run's certificates and the dates step 4 stored put in.
    std::string expectedProfile(const std::string& gateway, const std::string& port, const std::string& proto)
    {
        // A block of the served credentials whose label ends so, BEGIN line to END line.
        const auto served = [this](const std::string& labelEnd) {
            const std::string& body = service->certBody;
            const std::size_t label = body.find(labelEnd + "-----");
            const std::size_t begin = body.rfind("-----BEGIN ", label);
            const std::size_t end = body.find("-----", body.find("-----END ", label) + 9) + 5;
            return label == std::string::npos ? std::string("(no " + labelEnd + ")") : body.substr(begin, end - begin);
        };
        const RegionalSettings regional = SystemRegionalSettings();
        const std::string values[][2] = {
            {"@CREATED@", DateTimeText(*window().state().certCreated, regional)},
            {"@EXPIRES@", DateTimeText(*window().state().certExpires, regional)},
            {"@PROTO@", proto},
            {"@GATEWAY@", gateway},
            {"@PORT@", port},
            {"@SHORTNAME@", gateway.substr(0, gateway.find('.'))},
            {"@CA@", service->caBody},
            {"@CERT@", served("CERTIFICATE")},
            {"@KEY@", served("PRIVATE KEY")},
        };
        std::string profile = readFile(CORVINEL_TEST_DATA_DIR "/profile/window.ovpn");
        for (const auto& [name, value] : values) {
            const std::size_t at = profile.find(name);
            if (at == std::string::npos) {
                ADD_FAILURE() << name << " missing from window.ovpn";
                continue;
            }
            profile.replace(at, name.size(), value);
        }
        return WithCrLf(profile);
    }
};

TEST_F(StepsTest, ChainSwitchesControlsAndPagesStepByStep)
{
    const std::string api = service->apiUri();
    step("btnGetProviderData");
    EXPECT_EQ(enabledOf(ChainControls), Names{"btnGetCACertData"});
    EXPECT_EQ(currentPage(), "providerPage");
    EXPECT_EQ(text("pdMemo"), WithCrLf(DocumentDisplayText(*ReadJsonDocument(service->providerBody))));
    EXPECT_EQ(edit("capURL")->text().toStdString(), api + "/3/config/eip-service.json");
    EXPECT_EQ(edit("certURL")->text().toStdString(), api + "/3/cert");
    EXPECT_EQ(edit("caURL")->text().toStdString(), service->caCertUri());

    step("btnGetCACertData");
    EXPECT_EQ(enabledOf(ChainControls), Names{"btnGetCapData"});
    EXPECT_EQ(currentPage(), "caCertificatePage");
    EXPECT_EQ(text("caMemo"), WithCrLf(service->caBody));

    step("btnGetCapData");
    EXPECT_EQ(enabledOf(ChainControls), Names{"btnGetCertData"});
    EXPECT_EQ(currentPage(), "serviceDocumentPage");
    EXPECT_EQ(text("capMemo"), WithCrLf(DocumentDisplayText(*ReadJsonDocument(service->serviceBody))));
    EXPECT_EQ(listItems("cmbGateway"), Hosts);
    EXPECT_EQ(listItems("cmbPort"), (Names{"53", "80", "1194"}));
    EXPECT_EQ(listItems("cmbProto"), (Names{"TCP", "UDP"}));
    EXPECT_EQ(listItems("cmbOS"), (Names{"Windows", "Linux", "macOS"}));
    const Names shown = {list("cmbGateway")->currentText().toStdString(), list("cmbPort")->currentText().toStdString(),
                         list("cmbProto")->currentText().toStdString(), list("cmbOS")->currentText().toStdString()};
    EXPECT_EQ(shown, (Names{Hosts[0], "1194", "TCP", "Windows"}));
    const ConversionState& state = window().state();
    EXPECT_EQ((Names{state.selGateway, state.selPort, state.selProto, state.selOS}), shown);
    EXPECT_EQ(text("profileMemo"), "") << "presetting the lists must not generate";

    step("btnGetCertData");
    EXPECT_EQ(enabledOf(ChainControls), (Names{"cmbGateway", "cmbPort", "cmbProto", "cmbOS", "btnGenerate"}));
    EXPECT_EQ(currentPage(), "clientCertificatePage");
    EXPECT_EQ(text("certMemo"), WithCrLf(service->certBody));
    EXPECT_EQ(state.certCreated, fixedNow());
    EXPECT_EQ(text("profileMemo"), "");

    step("btnGenerate");
    EXPECT_EQ(enabledOf(ChainControls),
              (Names{"cmbGateway", "cmbPort", "cmbProto", "cmbOS", "btnGenerate", "btnDownload"}));
    EXPECT_EQ(currentPage(), "profilePage");
    const std::string profile = text("profileMemo");
    EXPECT_EQ(profile, expectedProfile(Hosts[0], "1194", "tcp"));
    EXPECT_NE(profile.find("remote " + Hosts[0] + " 1194"), std::string::npos) << profile;

    // Same choices, same text: the dates are those of step 4.
    step("btnGenerate");
    EXPECT_EQ(text("profileMemo"), profile);
}

TEST_F(StepsTest, EveryRequestShowsTheBusyCursorWhileItBlocks)
{
    // The renewal page fetches too; its profile carries the service CA.
    const std::string profile = path("old.ovpn");
    WriteFile(profile, "client\n<ca>\n" + ServiceFixture::pki().serviceCa.certificatePem() +
                           "</ca>\n<cert>\n</cert>\n<key>\n</key>\n");
    clickWidget(find<QLabel>("aboutPicture"));
    showTab("renewPage");
    FileDialog::setNextAnswer(QString::fromStdString(profile));
    click("btnLoadProfile");
    showTab("aboutPage");

    struct Request {
        const char* button;
        LoopbackServer& server;
        const char* target;
        std::string body;
    };
    const Request requests[] = {
        {"btnGetProviderData", service->web, "/provider.json", service->providerBody},
        {"btnGetCACertData", service->web, "/ca.crt", service->caBody},
        {"btnGetCapData", service->api, "/3/config/eip-service.json", service->serviceBody},
        {"btnGetCertData", service->api, "/3/cert", service->certBody},
        {"btnRenewCert", service->api, "/3/cert", service->certBody},
    };
    for (const Request& request : requests) {
        if (request.button == std::string("btnRenewCert")) {
            showTab("renewPage");
        }
        request.server.route(request.target, Ok(request.body));
        cursorsAtFetch.clear();
        click(request.button);
        EXPECT_EQ(cursorsAtFetch, (std::vector<std::optional<Qt::CursorShape>>{Qt::WaitCursor})) << request.button;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << request.button;
    }
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(currentPage(), "renewPage");
    EXPECT_NE(text("renewMemo").find(WithCrLf(ServiceFixture::pki().client.certificatePem)), std::string::npos);
}

// A step whose response is bad: the window keeps what it showed, the
// button stays enabled, and the same step succeeds once the service mends.
struct BrokenReply {
    const char* name;
    int stepsBefore;
    const char* button;
    bool onApiHost;
    const char* target;
    const char* raw;
};

class FailingStepTest : public StepsTest, public ::testing::WithParamInterface<BrokenReply> {};

TEST_P(FailingStepTest, ChangesNothingAndCanRunAgain)
{
    const BrokenReply& broken = GetParam();
    runSteps(broken.stepsBefore);
    (broken.onApiHost ? service->api : service->web).route(broken.target, {broken.raw});
    const WindowSnapshot before = snapshot();

    click(broken.button);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(busyAtPrompt);
    EXPECT_TRUE(snapshot() == before) << "the window changed after: " << failures[0];

    service->serve();
    failures.clear();
    step(broken.button);
    EXPECT_FALSE(button(broken.button)->isEnabled());
    EXPECT_NE(snapshot().page, before.page);
}

std::string Json200(const std::string& body)
{
    return Ok(body).raw;
}

const std::string MissingMember = Json200(R"({"api_uri":"https://x.test","api_version":"3"})");
const std::string Malformed = Json200(R"({"api_uri":)");
const std::string NoVerb = Json200(R"({"gateways":[],"openvpn_configuration":{"dev":"tun","cipher":"x",)"
                                   R"("tls-cipher":"x","tls-version-min":"1.2","auth":"x","keepalive":"1 2"}})");
const char* const NotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Credentials answers that would give a profile which can never connect.
const std::string MaintenancePage = Ok("<html><body>Back soon</body></html>", "text/html").raw;
const std::string EmptyBlocks = Ok("-----BEGIN CERTIFICATE----------END CERTIFICATE-----\n"
                                   "-----BEGIN RSA PRIVATE KEY----------END RSA PRIVATE KEY-----\n",
                                   "text/plain")
                                    .raw;
const std::string NotDer = Ok("-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n"
                              "-----BEGIN RSA PRIVATE KEY-----\naGVsbG8=\n-----END RSA PRIVATE KEY-----\n",
                              "text/plain")
                               .raw;

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    ::testing::Values(
        BrokenReply{"ProviderNotFound", 0, "btnGetProviderData", false, "/provider.json", NotFound},
        BrokenReply{"ProviderMissingMember", 0, "btnGetProviderData", false, "/provider.json", MissingMember.c_str()},
        BrokenReply{"ProviderMalformed", 0, "btnGetProviderData", false, "/provider.json", Malformed.c_str()},
        BrokenReply{"CaNotFound", 1, "btnGetCACertData", false, "/ca.crt", NotFound},
        BrokenReply{"ServiceWithoutVerb", 2, "btnGetCapData", true, "/3/config/eip-service.json", NoVerb.c_str()},
        BrokenReply{"CredentialsNotFound", 3, "btnGetCertData", true, "/3/cert", NotFound},
        BrokenReply{"CredentialsMaintenancePage", 3, "btnGetCertData", true, "/3/cert", MaintenancePage.c_str()},
        BrokenReply{"CredentialsEmptyBlocks", 3, "btnGetCertData", true, "/3/cert", EmptyBlocks.c_str()},
        BrokenReply{"CredentialsNotDer", 3, "btnGetCertData", true, "/3/cert", NotDer.c_str()}),
    [](const ::testing::TestParamInfo<BrokenReply>& info) { return std::string(info.param.name); });

TEST_F(StepsTest, GatewayFailurePartWayLeavesTheHostsReadSoFar)
{
    runSteps(2);
    service->serviceBody = ServiceFixture::ServiceDocument({"a.riseup.test", "b.riseup.test"});
    // A third element that is not an object.
    service->serviceBody.insert(service->serviceBody.find("],\"locations\""), ",42");
    service->serve();
    click("btnGetCapData");
    ASSERT_EQ(failures, Names{"Invalid type cast"});
    EXPECT_EQ(listItems("cmbGateway"), (Names{"a.riseup.test", "b.riseup.test"}));
    EXPECT_EQ(list("cmbGateway")->currentIndex(), -1);
    EXPECT_FALSE(list("cmbGateway")->isEnabled());
    for (const char* name : {"cmbPort", "cmbProto", "cmbOS"}) {
        EXPECT_EQ(list(name)->count(), 0) << name;
    }
    EXPECT_EQ(text("capMemo"), "");
    EXPECT_EQ(enabledOf(ChainControls), Names{"btnGetCapData"});
    EXPECT_EQ(currentPage(), "caCertificatePage");

    // The run that succeeds starts the list afresh.
    service->serviceBody = ServiceFixture::ServiceDocument(Hosts);
    service->serve();
    failures.clear();
    step("btnGetCapData");
    EXPECT_EQ(listItems("cmbGateway"), Hosts);
    EXPECT_EQ(list("cmbGateway")->currentIndex(), 0);
}

// The API host's certificate is issued by the service CA: the window trusts
// it through the CA certificate the second step fetched, and nothing else.
TEST_F(StepsTest, ApiHostIsTrustedThroughTheFetchedCaAlone)
{
    service->caBody = ServiceFixture::pki().publicCa.certificatePem();
    service->dropCaFingerprint();
    service->serve();
    runSteps(2);
    const Names refused{"Connect to 127.0.0.1:" + std::to_string(service->api.port()) + " failed."};
    click("btnGetCapData");
    EXPECT_EQ(failures, refused);
    EXPECT_FALSE(window().state().serviceDoc);
}

// A CA answer that is not certificates alone, and credentials the service
// never issues or that would not last the day: the prompt says why, and the
// window keeps what it showed. Of a CA answer with more certificates, the
// window keeps the one the provider document names.
TEST_F(StepsTest, RefusedAnswersOfTheCaAndCredentialsStepsChangeNothing)
{
    using namespace std::chrono;
    const ScopedTimeZone utc("UTC0");
    const auto unix = [](sys_seconds t) { return static_cast<long long>(t.time_since_epoch().count()); };
    const sys_seconds now = sys_days(2026y / March / 5) + 14h + 7min + 9s; // the window's clock
    const KeyPair selfSigned = SelfSigned({.commonName = "UNLIMITED",
                                           .serverAuth = false,
                                           .rsaPkcs1 = true,
                                           .ecKey = true,
                                           .notBeforeUnix = unix(now - days(1)),
                                           .notAfterUnix = unix(now + days(30))});
    const KeyPair shortLived = ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                                      .serverAuth = false,
                                                                      .rsaPkcs1 = true,
                                                                      .ecKey = true,
                                                                      .notBeforeUnix = unix(now - days(89)),
                                                                      .notAfterUnix = unix(now + minutes(2))});
    const std::string ca = service->caBody;
    struct Case {
        const char* button;
        LoopbackServer& server;
        const char* target;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"btnGetCACertData", service->web, "/ca.crt", "", "The service's answer holds no CA certificate."},
        {"btnGetCACertData", service->web, "/ca.crt", ca + "<cert>\nplaceholder\n</cert>\n",
         "The CA certificate holds text other than PEM certificate blocks."},
        {"btnGetCertData", service->api, "/3/cert", selfSigned.privateKeyPem + selfSigned.certificatePem,
         "The client certificate in the service's answer is self-signed, not issued by the service."},
        {"btnGetCertData", service->api, "/3/cert", shortLived.privateKeyPem + shortLived.certificatePem,
         "The client certificate in the service's answer runs out within a day."},
    };
    runSteps(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.button == std::string("btnGetCertData") && button("btnGetCACertData")->isEnabled()) {
            // A second certificate after the named one, as while the service
            // changes its CA: the API host is trusted through the named one.
            service->web.route("/ca.crt", Ok(ca + ServiceFixture::pki().publicCa.certificatePem()));
            failures.clear();
            step("btnGetCACertData");
            EXPECT_EQ(window().state().caCertText, ca);
            EXPECT_EQ(text("caMemo"), WithCrLf(ca));
            step("btnGetCapData");
        }
        c.server.route(c.target, Ok(c.body, "text/plain"));
        const WindowSnapshot before = snapshot();
        failures.clear();
        click(c.button);
        EXPECT_EQ(failures, Names{c.message});
        EXPECT_TRUE(snapshot() == before);
        EXPECT_TRUE(button(c.button)->isEnabled());
    }
    service->serve();
    failures.clear();
    step("btnGetCertData");
    EXPECT_EQ(text("certMemo"), WithCrLf(service->certBody));
}

TEST_F(StepsTest, PicksRegenerateAndDiscardEdits)
{
    runSteps(5);
    const std::string windows = text("profileMemo");
    const std::string hookUp = "up /etc/openvpn/update-resolv-conf";
    const std::string hookDown = "down /etc/openvpn/update-resolv-conf";

    // Windows ends in its DNS line, Linux in the two hook lines instead.
    const std::string blockOutsideDns = "\r\nsetenv opt block-outside-dns\r\n";
    ASSERT_TRUE(windows.ends_with("</key>" + blockOutsideDns));
    const std::string keyEnd = windows.substr(0, windows.size() - blockOutsideDns.size());

    pick("cmbOS", "Linux");
    EXPECT_EQ(window().state().selOS, "Linux");
    EXPECT_EQ(text("profileMemo"), keyEnd + "\r\n" + hookUp + "\r\n" + hookDown + "\r\n");
    pick("cmbOS", "Windows");
    EXPECT_EQ(text("profileMemo"), windows);

    // A pick throws away what the user typed in the profile.
    area("profileMemo")->moveCursor(QTextCursor::End);
    QTest::keyClicks(area("profileMemo"), "# typed");
    ASSERT_NE(text("profileMemo"), windows);
    pick("cmbGateway", QString::fromStdString(Hosts[2]));
    pick("cmbPort", "53");
    pick("cmbProto", "UDP");
    const ConversionState& state = window().state();
    EXPECT_EQ((Names{state.selGateway, state.selPort, state.selProto, state.selOS}),
              (Names{Hosts[2], "53", "UDP", "Windows"}));
    EXPECT_EQ(text("profileMemo"), expectedProfile(Hosts[2], "53", "udp"));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(currentPage(), "profilePage");
}

// Regional settings are read again when the system announces a change: the
// next generation writes the dates of step 4 the new way. On Linux Qt reads
// them from the locale variables, on Windows from the user's own formats.
TEST_F(StepsTest, RegionalChangeShowsInTheNextGeneration)
{
    const ScopedTimeZone utc("UTC0");
    // Runs out on 2026-05-28 at 14:07:09.
    const KeyPair client = ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                                                  .serverAuth = false,
                                                                  .ecKey = true,
                                                                  .notBeforeUnix = 1767225600,
                                                                  .notAfterUnix = 1779977229});
    service->certBody = client.certificatePem + client.privateKeyPem;
    service->serve();
    runSteps(5);
    ASSERT_EQ(text("profileMemo"), expectedProfile(Hosts[0], "1194", "tcp"));
    {
#ifdef _WIN32
        // As the Region settings of a Finnish user have them, then announced
        // to every window the way Windows does, through the platform's path
        // for native messages.
        const ScopedUserFormats finnish({{LOCALE_SSHORTDATE, L"d.M.yyyy"}, {LOCALE_SSHORTTIME, L"H.mm"}});
        ASSERT_TRUE(finnish.ok()) << "Windows refused the user's formats";
        MSG announcement{};
        announcement.message = WM_SETTINGCHANGE;
        announcement.lParam = reinterpret_cast<LPARAM>(L"intl");
        qintptr result = 0;
        QWindowSystemInterface::handleNativeEvent(window().windowHandle(), "windows_generic_MSG", &announcement,
                                                  &result);
        pick("cmbOS", "Linux");
#else
        const QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", "fi_FI.UTF-8"); // d.M.yyyy, H.mm
        // Qt's own reader of the environment's locale, made anew: what Qt
        // does on a desktop's announcement. Gone at the end of the block.
        QSystemLocale reread;
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(qApp, &change);
        pick("cmbOS", "Linux");
        if (saved.isNull()) {
            qunsetenv("LC_ALL");
        } else {
            qputenv("LC_ALL", saved);
        }
#endif
    }
    const std::string profile = text("profileMemo");
    // The clock's 2026-03-05 14:07:09 and the certificate's expiry.
    EXPECT_NE(profile.find("5.3.2026 14.07.09"), std::string::npos) << profile;
    EXPECT_NE(profile.find("28.5.2026 14.07.09"), std::string::npos) << profile;
    EXPECT_TRUE(failures.empty());
}

TEST_F(StepsTest, DownloadWritesTheAreaAsShownWithCrLfLines)
{
    runSteps(5);
    const std::string file = path("saved.ovpn");

    FileDialog::setNextAnswerCancel();
    click("btnDownload");
    EXPECT_EQ(FileDialog::lastPreset().toStdString(), Hosts[0] + ".ovpn");
    EXPECT_EQ(FileDialog::lastKind(), FileDialog::Kind::Save);
    EXPECT_FALSE(std::filesystem::exists(file));

    FileDialog::setNextAnswer(QString::fromStdString(file));
    click("btnDownload");
    const std::string windows = readFile(file);
    // The area's text ends in a line end already, as Linux's does.
    EXPECT_EQ(windows, text("profileMemo"));
    EXPECT_TRUE(windows.ends_with("</key>\r\nsetenv opt block-outside-dns\r\n"));
    EXPECT_EQ(windows.find('\n'), windows.find("\r\n") + 1) << "every line ends in CR LF";

    pick("cmbOS", "Linux");
    pick("cmbGateway", QString::fromStdString(Hosts[1]));
    FileDialog::setNextAnswer(QString::fromStdString(file));
    click("btnDownload");
    EXPECT_EQ(FileDialog::lastPreset().toStdString(), Hosts[1] + ".ovpn");
    const std::string linuxProfile = readFile(file);
    EXPECT_TRUE(linuxProfile.ends_with("</key>\r\nup /etc/openvpn/update-resolv-conf\r\n"
                                       "down /etc/openvpn/update-resolv-conf\r\n"));
    std::size_t bareLf = 0;
    for (std::size_t i = 0; i < linuxProfile.size(); ++i) {
        bareLf += linuxProfile[i] == '\n' && (i == 0 || linuxProfile[i - 1] != '\r');
    }
    EXPECT_EQ(bareLf, 0u) << "LF-only certificate lines must be saved with CR LF";

    // Edits are saved as typed.
    area("profileMemo")->moveCursor(QTextCursor::End);
    QTest::keyClicks(area("profileMemo"), "# mine");
    FileDialog::setNextAnswer(QString::fromStdString(file));
    click("btnDownload");
    EXPECT_TRUE(readFile(file).ends_with("down /etc/openvpn/update-resolv-conf\r\n# mine\r\n"));
    EXPECT_TRUE(failures.empty());
}

TEST_F(StepsTest, DownloadIntoAMissingFolderReportsAndKeepsTheText)
{
    runSteps(5);
    const std::string before = text("profileMemo");
    const std::string file = path("no-such-folder/x.ovpn");
    FileDialog::setNextAnswer(QString::fromStdString(file));
    click("btnDownload");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("Unable to create file \"" + file + "\": ")) << failures[0];
    EXPECT_EQ(text("profileMemo"), before);
    EXPECT_TRUE(button("btnDownload")->isEnabled());
}

} // namespace
} // namespace corvinel::test
