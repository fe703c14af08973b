// SPDX-License-Identifier: GPL-3.0-or-later
// The window without its network module (Linux loads it on first use; on
// Windows it is linked in).
#include "support/ServiceFixture.h"
#include "support/WindowTestBase.h"

#include "ui/FileDialog.h"

#include <QLabel>

namespace corvinel::test {
namespace {

using Names = std::vector<std::string>;

// Without the network module the window still starts; every request and
// every certificate read then names the TLS library, the Renew page's load
// included.
class MissingNetModuleTest : public WindowTestBase {};

TEST_F(MissingNetModuleTest, RequestsAndCertificateReadsNameTheTlsLibrary)
{
    net = NetModule::FromFile(path("lib/corvinel/libcorvinel-net.so"));
    createWindowOnService();
    const std::string message = "Could not initialize OpenSSL library";

    click("btnGetProviderData");
    EXPECT_EQ(failures, Names{message});
    EXPECT_EQ(text("pdMemo"), "");

    const std::string file = path("old.ovpn");
    WriteFile(file, "client\n<cert>\n" + ServiceFixture::pki().oldClient.certificatePem + "</cert>\n<key>\n" +
                        ServiceFixture::pki().oldClient.privateKeyPem + "</key>\n");
    clickWidget(find<QLabel>("aboutPicture"));
    showTab("renewPage");
    FileDialog::setNextAnswer(QString::fromStdString(file));
    click("btnLoadProfile");
    EXPECT_EQ(failures, (Names{message, message}));
}

} // namespace
} // namespace corvinel::test
