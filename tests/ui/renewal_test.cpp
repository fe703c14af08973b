// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden renewal page: load a profile file, renew its certificate and key
// against the loopback service, save it back in the encoding it came in.

#include "core/Certificate.h"
#include "core/Pem.h"
#include "core/Renewal.h"
#include "ui/FileDialog.h"
#include "system/SystemRegionalSettings.h"
#include "ui/TextArea.h"
#include "support/ScopedTimeZone.h"
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <chrono>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;
const Names PageButtons = {"btnLoadProfile", "btnRenewCert", "btnSaveProfile"};

using Kind = TextFileEncoding::Kind;

// The bytes of a text's lines, each ended by CR LF, in an encoding.
std::string Encode(const std::string& utf8Lines, Kind kind, bool mark)
{
    std::string out;
    if (kind == Kind::Utf8) {
        return (mark ? std::string("\xEF\xBB\xBF") : std::string()) + utf8Lines;
    }
    const bool big = kind == Kind::Utf16BE;
    if (mark) {
        out += big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    }
    for (const char16_t unit : QString::fromStdString(utf8Lines).toStdU16String()) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

class RenewalTest : public WindowTestBase {
protected:
    void SetUp() override
    {
        WindowTestBase::SetUp();
        createWindowOnService();
        clickWidget(find<QLabel>("aboutPicture"));
        showTab("renewPage");
    }

    // A profile as a user keeps it: LF line ends, non-ASCII in a comment, the
    // service CA inline (the renewal trusts it), an old certificate and key,
    // and no line end after the last line.
    static std::string ProfileWithLf()
    {
        const KeyPair& old = ServiceFixture::pki().oldClient;
        return "# Profil für Zürich ✓\nclient\ndev tun\nremote vpn01-par.riseup.test 1194\n<ca>\n" +
               ServiceFixture::pki().serviceCa.certificatePem() + "</ca>\n<cert>\n" + old.certificatePem +
               "</cert>\n<key>\n" + old.privateKeyPem + "</key>";
    }

    void load(const std::string& file)
    {
        FileDialog::setNextAnswer(QString::fromStdString(file));
        click("btnLoadProfile");
    }

    void save(const std::string& file)
    {
        FileDialog::setNextAnswer(QString::fromStdString(file));
        click("btnSaveProfile");
    }
};

struct FileEncoding {
    const char* name;
    Kind kind;
    bool mark;
};

class RenewalEncodingTest : public RenewalTest, public ::testing::WithParamInterface<FileEncoding> {};

TEST_P(RenewalEncodingTest, LoadRenewAndSaveKeepTheFileEncoding)
{
    const FileEncoding& encoding = GetParam();
    const std::string file = path("old.ovpn");
    const std::string original = ProfileWithLf();
    WriteFile(file, Encode(original, encoding.kind, encoding.mark));

    load(file);
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(window().state().renewFileName, file);
    EXPECT_EQ(text("renewMemo"), WithCrLf(original));
    EXPECT_EQ(enabledOf(PageButtons), PageButtons);

    // Saved before renewing: the same lines, each with CR LF.
    const std::string copy = path("copy.ovpn");
    save(copy);
    EXPECT_EQ(FileDialog::lastPreset().toStdString(), file);
    EXPECT_EQ(readFile(copy), Encode(WithCrLf(original) + "\r\n", encoding.kind, encoding.mark));

    click("btnRenewCert");
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const std::string renewed = text("renewMemo");
    const KeyPair& fresh = ServiceFixture::pki().client;
    const KeyPair& old = ServiceFixture::pki().oldClient;
    EXPECT_NE(renewed.find(WithCrLf(fresh.certificatePem)), std::string::npos);
    EXPECT_NE(renewed.find(WithCrLf(fresh.privateKeyPem)), std::string::npos);
    EXPECT_EQ(renewed.find(WithCrLf(old.certificatePem)), std::string::npos);
    EXPECT_EQ(renewed.find(WithCrLf(old.privateKeyPem)), std::string::npos);
    EXPECT_EQ(renewed,
              WithCrLf(RenewProfileText(WithCrLf(original), ExtractPemBody(service->certBody, CertificateLabel),
                                        ExtractPemBody(service->certBody, RsaPrivateKeyLabel), RsaPrivateKeyLabel)));
    EXPECT_EQ(currentPage(), "renewPage");
    EXPECT_EQ(enabledOf(PageButtons), PageButtons);

    // Confirming the proposed name replaces the loaded file.
    save(file);
    EXPECT_EQ(FileDialog::lastPreset().toStdString(), file);
    EXPECT_EQ(readFile(file), Encode(renewed + "\r\n", encoding.kind, encoding.mark));
    EXPECT_TRUE(failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Encodings, RenewalEncodingTest,
                         ::testing::Values(FileEncoding{"Utf8", Kind::Utf8, false},
                                           FileEncoding{"Utf8WithMark", Kind::Utf8, true},
                                           FileEncoding{"Utf16LEWithMark", Kind::Utf16LE, true},
                                           FileEncoding{"Utf16BEWithMark", Kind::Utf16BE, true}),
                         [](const ::testing::TestParamInfo<FileEncoding>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RenewalTest, CancelledAndFailingLoadsKeepButtonsAndEncoding)
{
    FileDialog::setNextAnswerCancel();
    click("btnLoadProfile");
    EXPECT_EQ(FileDialog::lastKind(), FileDialog::Kind::Open);
    EXPECT_EQ(window().state().renewFileName, "");
    EXPECT_EQ(enabledOf(PageButtons), Names{"btnLoadProfile"});
    EXPECT_TRUE(failures.empty());

    const std::string missing = path("missing.ovpn");
    area("renewMemo")->setFocus();
    QTest::keyClicks(area("renewMemo"), "typed before");
    load(missing);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("Unable to open file \"" + missing + "\": ")) << failures[0];
    EXPECT_GT(failures[0].size(), ("Unable to open file \"" + missing + "\": ").size()) << "no system error text";
    EXPECT_EQ(window().state().renewFileName, missing);
    EXPECT_EQ(text("renewMemo"), "");
    EXPECT_EQ(enabledOf(PageButtons), Names{"btnLoadProfile"});

    const std::string file = path("utf16.ovpn");
    WriteFile(file, Encode("client\n", Kind::Utf16LE, true));
    failures.clear();
    load(file);
    ASSERT_TRUE(failures.empty());
    EXPECT_EQ(enabledOf(PageButtons), PageButtons);

    // The open dialog offers the last path again; a failing load then leaves
    // the buttons and the area's file encoding as they were.
    load(missing);
    EXPECT_EQ(FileDialog::lastPreset().toStdString(), file);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(enabledOf(PageButtons), PageButtons);
    EXPECT_EQ(text("renewMemo"), "");
    const TextFileEncoding kept = AreaFileEncoding(*area("renewMemo"));
    EXPECT_EQ(kept.kind, Kind::Utf16LE);
    EXPECT_TRUE(kept.byteOrderMark);

    // A file without end is refused at the size limit, a device before it
    // is read, the same way.
    struct Refused {
        std::string path;
        std::string failure;
    };
#ifdef _WIN32
    // A device, not a file: Windows will not open it by that name.
    std::vector<Refused> refused{{"NUL", "Unable to open file \"NUL\": Invalid name."}};
#else
    std::vector<Refused> refused{{"/dev/zero", "Unable to open file \"/dev/zero\": Not a regular file"}};
#endif
#ifdef Q_OS_LINUX
    // A regular file whose size says 0: 8 bytes for each page of the address space.
    refused.push_back({"/proc/self/pagemap", "The file \"/proc/self/pagemap\" is larger than 16 MiB."});
#endif
    for (const Refused& r : refused) {
        failures.clear();
        load(r.path);
        ASSERT_EQ(failures.size(), 1u) << r.path;
        EXPECT_EQ(failures[0], r.failure);
        EXPECT_EQ(window().state().renewFileName, r.path);
        EXPECT_EQ(text("renewMemo"), "") << r.path;
        EXPECT_EQ(enabledOf(PageButtons), PageButtons) << r.path;
        EXPECT_EQ(AreaFileEncoding(*area("renewMemo")).kind, Kind::Utf16LE) << r.path;
    }
}

// An emptied area holds no block to put new credentials in: the renewal
// asks the service for none, and the area keeps the loaded file's encoding
// for its save (what an emptied area saves: tests/ui/textarea_test.cpp).
TEST_F(RenewalTest, EmptiedAreaIsRefusedWithoutAskingTheService)
{
    const std::string file = path("marked.ovpn");
    WriteFile(file, Encode(ProfileWithLf(), Kind::Utf8, true));
    load(file);
    area("renewMemo")->setFocus();
    QTest::keyClick(area("renewMemo"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area("renewMemo"), Qt::Key_Delete);
    ASSERT_EQ(text("renewMemo"), "");
    const std::size_t requests = service->api.requestCount();

    click("btnRenewCert");
    EXPECT_EQ(failures, Names{"The profile holds no <cert> block to renew."});
    EXPECT_EQ(service->api.requestCount(), requests);
    EXPECT_EQ(text("renewMemo"), "");
    EXPECT_EQ(AreaFileEncoding(*area("renewMemo")), (TextFileEncoding{Kind::Utf8, true}));
}

// The API host's certificate is issued by the service CA, which the renewal
// trusts through the profile's own <ca> block only.
TEST_F(RenewalTest, WithoutACaBlockTheApiHostIsNotTrusted)
{
    std::string profile = ProfileWithLf();
    profile.erase(profile.find("<ca>"), profile.find("<cert>") - profile.find("<ca>"));
    const std::string file = path("no-ca.ovpn");
    WriteFile(file, profile);
    load(file);
    const std::string before = text("renewMemo");

    click("btnRenewCert");
    EXPECT_EQ(failures, Names{"Connect to 127.0.0.1:" + std::to_string(service->api.port()) + " failed."});
    EXPECT_EQ(text("renewMemo"), before);
}

TEST_F(RenewalTest, FailingRenewalChangesNeitherTheAreaNorTheFile)
{
    using namespace std::chrono;
    const ScopedTimeZone utc("UTC0");
    // A working profile as a saved one reads: CR LF everywhere, last line too.
    const std::string file = path("working.ovpn");
    const std::string original = WithCrLf(ProfileWithLf()) + "\r\n";
    WriteFile(file, original);
    load(file);
    const std::string before = text("renewMemo");
    const std::string validity = find<QLabel>("lblCertValidity")->text().toStdString();

    const KeyPair& fresh = ServiceFixture::pki().client;
    const KeyPair expired =
        ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITED",
                                               .serverAuth = false,
                                               .ecKey = true,
                                               .notBeforeUnix = 1767225600,
                                               .notAfterUnix = 1772323200}); // 2026-01-01 to 2026-03-01
    const KeyPair foreign = ServiceFixture::pki().publicCa.issue(
        {.commonName = "UNLIMITED", .serverAuth = false, .ecKey = true, .notBeforeUnix = 1767225600});
    const KeyPair selfSigned =
        SelfSigned({.commonName = "UNLIMITED", .serverAuth = false, .ecKey = true, .notBeforeUnix = 1767225600});
    // The window's clock reads 2026-03-05 14:07:09.
    const KeyPair shortLived = ServiceFixture::pki().serviceCa.issue(
        {.commonName = "UNLIMITED",
         .serverAuth = false,
         .ecKey = true,
         .notBeforeUnix = 1767225600,
         .notAfterUnix = (sys_days(2026y / March / 5) + 14h + 9min + 9s).time_since_epoch().count()});
    const std::string notDer = "aGVsbG8gd29ybGQ=\n";
    struct Case {
        const char* name;
        std::string reply;
        std::string message;
    };
    const Case cases[] = {
        {"server error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
         "Unexpected response status code: 500"},
        {"no key", Ok(fresh.certificatePem).raw, "The service's answer holds no private key."},
        {"no certificate", Ok(fresh.privateKeyPem).raw, "The service's answer holds no client certificate."},
        {"HTML page", Ok("<html><body>Maintenance</body></html>", "text/html").raw,
         "The service's answer holds no client certificate."},
        {"empty bodies",
         Ok("-----BEGIN CERTIFICATE----------END CERTIFICATE-----\n"
            "-----BEGIN RSA PRIVATE KEY----------END RSA PRIVATE KEY-----\n")
             .raw,
         "The service's answer holds no client certificate."},
        {"certificate not DER",
         Ok(fresh.privateKeyPem + "-----BEGIN CERTIFICATE-----\n" + notDer + "-----END CERTIFICATE-----\n").raw,
         "The client certificate in the service's answer cannot be read."},
        {"key not DER",
         Ok(fresh.certificatePem + "-----BEGIN PRIVATE KEY-----\n" + notDer + "-----END PRIVATE KEY-----\n").raw,
         "The private key in the service's answer cannot be read."},
        // Inserted as it stands, "$0" would have put the old block back.
        {"END line again after the certificate",
         Ok(fresh.privateKeyPem + fresh.certificatePem + "$0\n-----END CERTIFICATE-----\n").raw,
         "The client certificate in the service's answer cannot be read."},
        // The window's clock reads 2026-03-05 14:07:09.
        {"expired", Ok(expired.privateKeyPem + expired.certificatePem).raw,
         "The client certificate in the service's answer has expired."},
        {"from another CA than the certificate it replaces", Ok(foreign.privateKeyPem + foreign.certificatePem).raw,
         "The client certificate in the service's answer was issued by another CA than the certificate it would "
         "replace."},
        {"another certificate's key", Ok(ServiceFixture::pki().oldClient.privateKeyPem + fresh.certificatePem).raw,
         "The private key in the service's answer does not belong to its client certificate."},
        {"self-signed", Ok(selfSigned.privateKeyPem + selfSigned.certificatePem).raw,
         "The client certificate in the service's answer is self-signed, not issued by the service."},
        {"two minutes left", Ok(shortLived.privateKeyPem + shortLived.certificatePem).raw,
         "The client certificate in the service's answer runs out within a day."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->api.route("/3/cert", {c.reply});
        failures.clear();
        click("btnRenewCert");
        EXPECT_EQ(failures, Names{c.message});
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(text("renewMemo"), before);
        EXPECT_EQ(find<QLabel>("lblCertValidity")->text().toStdString(), validity);
        EXPECT_EQ(enabledOf(PageButtons), PageButtons);
        // Saving now gives back the working profile byte for byte.
        save(file);
        EXPECT_EQ(readFile(file), original);
    }

    // The renewal never touched the steps of the main page.
    EXPECT_EQ(enabledOf({"btnGetProviderData", "btnGetCACertData", "btnGenerate", "btnDownload"}),
              Names{"btnGetProviderData"});
}

// A profile whose blocks the renewal cannot tell apart is refused before the
// service is asked for anything; the area keeps its text.
TEST_F(RenewalTest, ProfileItCannotRenewIsRefusedBeforeAnyRequest)
{
    const std::string profile = WithCrLf(ProfileWithLf()) + "\r\n";
    const std::size_t keyAt = profile.find("<key>");
    struct Case {
        const char* name;
        std::string profile;
        std::string message;
    };
    const Case cases[] = {
        {"two cert blocks", profile + "<cert>\r\nolder\r\n</cert>\r\n",
         "The profile's <cert> block cannot be renewed: the profile holds more than one."},
        {"key block never closed", profile.substr(0, profile.rfind("</key>")),
         "The profile's <key> block cannot be renewed: its closing tag </key> is missing."},
        {"no key block", profile.substr(0, keyAt), "The profile holds no <key> block to renew."},
        {"a spare certificate behind a commented tag", profile + "<cert> # spare copy\r\nolder\r\n</cert>\r\n",
         "The profile's <cert> block cannot be renewed: the profile holds more than one."},
        {"a comment naming </key> inside the key block",
         profile.substr(0, keyAt) + "<key>\r\n# old </key> kept\r\n" + profile.substr(keyAt + 7),
         "The profile's <key> block cannot be renewed: it holds the tag \"</key>\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("refused.ovpn");
        WriteFile(file, c.profile);
        load(file);
        const std::string before = text("renewMemo");
        const std::size_t requests = service->api.requestCount();
        failures.clear();
        click("btnRenewCert");
        EXPECT_EQ(failures, Names{c.message});
        EXPECT_EQ(text("renewMemo"), before);
        EXPECT_EQ(service->api.requestCount(), requests);
        EXPECT_EQ(enabledOf(PageButtons), PageButtons);
    }
}

// The service has rotated its CA: the API host no longer verifies with the
// profile's <ca> block. The renewal takes the CA the provider document
// vouches for, puts it into the area with the new certificate and key, and
// says so without stopping the window.
TEST_F(RenewalTest, RotatedServiceCaIsTakenFromTheProviderAndSaid)
{
    static const TestCa newCa("Corvinel Test Service CA");
    static const KeyPair apiHost = newCa.issue({.commonName = "127.0.0.1", .ipAddresses = {"127.0.0.1"}});
    // Valid at the window's pinned clock.
    static const KeyPair fresh =
        newCa.issue({.commonName = "UNLIMITED", .serverAuth = false, .rsaPkcs1 = true, .notBeforeUnix = 1767225600});
    LoopbackServer rotatedApi(LoopbackServer::Tls{apiHost}, "127.0.0.1");
    rotatedApi.route("/3/cert", Ok(fresh.privateKeyPem + fresh.certificatePem, "text/plain"));
    const std::string oldFingerprint = CertificateSha256(service->caBody);
    service->caBody = newCa.certificatePem();
    service->providerBody.replace(service->providerBody.find(oldFingerprint), oldFingerprint.size(),
                                  CertificateSha256(newCa.certificatePem()));
    service->serve();
    Settings settings = service->settings();
    settings.renewalCertUrl = "https://127.0.0.1:" + std::to_string(rotatedApi.port()) + "/3/cert";
    createWindow(settings);
    clickWidget(find<QLabel>("aboutPicture"));
    showTab("renewPage");
    const std::string file = path("rotated.ovpn");
    WriteFile(file, ProfileWithLf());
    load(file);

    click("btnRenewCert");
    ASSERT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(text("renewMemo"), WithCrLf("# Profil für Zürich ✓\nclient\ndev tun\nremote vpn01-par.riseup.test 1194\n"
                                          "<ca>\n" +
                                          newCa.certificatePem() + "</ca>\n<cert>\n" + fresh.certificatePem +
                                          "</cert>\n<key>\n" + fresh.privateKeyPem + "</key>"));
    QMessageBox* notice = window().findChild<QMessageBox*>("caReplacedNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), "The service's CA certificate changed; the profile now holds the new one.");
    notice->accept();
    EXPECT_EQ(rotatedApi.requestHeads().size(), 1u);
}

TEST_F(RenewalTest, ValidityOfTheLoadedThenTheRenewedCertificate)
{
    using namespace std::chrono;
    const ScopedTimeZone utc("UTC0");
    const auto unix = [](sys_seconds t) { return static_cast<long long>(t.time_since_epoch().count()); };
    const auto issue = [&](sys_seconds notAfter, bool pkcs8) {
        return ServiceFixture::pki().serviceCa.issue({.commonName = "UNLIMITEDq0Zx",
                                                      .serverAuth = false,
                                                      .rsaPkcs1 = !pkcs8,
                                                      .ecKey = !pkcs8,
                                                      .notBeforeUnix = unix(sys_days(2026y / February / 1)),
                                                      .notAfterUnix = unix(notAfter)});
    };
    // The window's clock reads 2026-03-05 14:07:09.
    const sys_seconds oldEnd = sys_days(2026y / March / 3) + 8h;
    const sys_seconds newEnd = sys_days(2026y / April / 5) + 9h + 5min + 7s;
    const KeyPair old = issue(oldEnd, false);
    const KeyPair fresh = issue(newEnd, true);
    ASSERT_TRUE(fresh.privateKeyPem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
    const RegionalSettings regional = SystemRegionalSettings();
    QLabel* label = find<QLabel>("lblCertValidity");
    EXPECT_EQ(label->geometry(), QRect(486, 0, 188, 24));
    if (QFontMetrics(label->font()).horizontalAdvance(QStringLiteral(" \u00b7 expired 2 days ago")) > label->width()) {
        GTEST_SKIP() << "this system's font is too wide for the validity label's 188 pixels";
    }
    EXPECT_EQ(label->parentWidget()->objectName(), "pnlRenew");
    // The subject comes from the service: never read as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "");

    const auto shown = [&] {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        EXPECT_EQ(accessible->text(QAccessible::Name), "Certificate validity");
        EXPECT_EQ(label->toolTip(), "<p>" + accessible->text(QAccessible::Description).toHtmlEscaped() + "</p>");
        // Both lines fit the label.
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        EXPECT_LE(metrics.lineSpacing() * lines.size(), label->height() + 2);
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
        }
        return std::pair{label->text().toStdString(), accessible->text(QAccessible::Description).toStdString()};
    };

    const std::string file = path("old.ovpn");
    WriteFile(file, "client\n<ca>\n" + ServiceFixture::pki().serviceCa.certificatePem() + "</ca>\n<cert>\n" +
                        old.certificatePem + "</cert>\n<key>\n" + old.privateKeyPem + "</key>\n");
    load(file);
    const std::string oldUntil = DateTimeText(ToLocalDateTime({2026, 3, 3, 8, 0, 0}), regional);
    EXPECT_EQ(shown(), std::pair("UNLIMITEDq0Zx \u00b7 expired 2 days ago\nuntil " + oldUntil,
                                 "UNLIMITEDq0Zx, valid until " + oldUntil + ", expired 2 days ago"));

    service->certBody = fresh.certificatePem + fresh.privateKeyPem;
    service->serve();
    click("btnRenewCert");
    ASSERT_TRUE(failures.empty()) << failures.front();
    const std::string newUntil = DateTimeText(ToLocalDateTime({2026, 4, 5, 9, 5, 7}), regional);
    EXPECT_EQ(shown(), std::pair("UNLIMITEDq0Zx \u00b7 30 days left\nuntil " + newUntil,
                                 "UNLIMITEDq0Zx, valid until " + newUntil + ", 30 days left"));
    // The PKCS#8 key goes in as it was served.
    EXPECT_NE(text("renewMemo").find("<key>\r\n" + WithCrLf(fresh.privateKeyPem) + "</key>"), std::string::npos);

    // A profile without a readable certificate says so; a failing load leaves nothing shown.
    WriteFile(file, "client\n<cert>\n</cert>\n");
    load(file);
    EXPECT_EQ(shown().first, "No readable client certificate");
    load(path("missing.ovpn"));
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->toolTip(), "");
}

} // namespace
} // namespace corvinel::test
