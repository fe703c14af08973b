// The hidden renewal page: load a profile file, renew its certificate and key
// against the loopback service, save it back in the encoding it came in.

#include "core/Pem.h"
#include "core/Renewal.h"
#include "ui/FileDialog.h"
#include "ui/TextArea.h"
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include <QApplication>
#include <QTest>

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
        clickWidget(find<QLabel>("Image1"));
        showTab("TabSheet7");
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
                                        ExtractPemBody(service->certBody, RsaPrivateKeyLabel))));
    EXPECT_EQ(currentPage(), "TabSheet7");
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
}

TEST_F(RenewalTest, EmptiedAreaRenewsToNothingAndSavesOnlyTheMark)
{
    const std::string file = path("marked.ovpn");
    WriteFile(file, Encode(ProfileWithLf(), Kind::Utf8, true));
    load(file);
    area("renewMemo")->setFocus();
    QTest::keyClick(area("renewMemo"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(area("renewMemo"), Qt::Key_Delete);
    ASSERT_EQ(text("renewMemo"), "");
    // No <ca> block is left to trust, so the API host's CA has to come from
    // the extra CA file.
    WriteFile(service->publicCaFile,
              ServiceFixture::pki().publicCa.certificatePem() + ServiceFixture::pki().serviceCa.certificatePem());

    click("btnRenewCert");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(text("renewMemo"), "");
    save(file);
    EXPECT_EQ(readFile(file), "\xEF\xBB\xBF");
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

TEST_F(RenewalTest, FailingRenewalFetchChangesNothing)
{
    const std::string file = path("old.ovpn");
    WriteFile(file, ProfileWithLf());
    load(file);
    service->api.route("/3/cert", {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
    const std::string before = text("renewMemo");

    click("btnRenewCert");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(text("renewMemo"), before);
    EXPECT_EQ(enabledOf(PageButtons), PageButtons);

    // The renewal never touched the steps of the main page.
    EXPECT_EQ(enabledOf({"btnGetProviderData", "btnGetCACertData", "btnGenerate", "btnDownload"}),
              Names{"btnGetProviderData"});
}

} // namespace
} // namespace corvinel::test
