// Build settings: each key has its own CMake name, and each reaches the
// right field of the settings the window gets.
#include "app/BuildSettings.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvinel;

namespace {

TEST(BuildSettings, EveryKeyReachesItsOwnField)
{
    const Settings settings = BuildSettings();
    struct Case {
        SettingKey key;
        std::string_view name;
        std::string field;
    };
    const Case cases[] = {
        {SettingKey::ProviderDocumentUrl, "CORVINEL_PROVIDER_DOCUMENT_URL", settings.providerDocumentUrl},
        {SettingKey::RenewalCertUrl, "CORVINEL_RENEWAL_CERT_URL", settings.renewalCertUrl},
        {SettingKey::GeneratorAuthor, "CORVINEL_GENERATOR_AUTHOR", settings.generatorAuthor},
        {SettingKey::ProjectPageUrl, "CORVINEL_PROJECT_PAGE_URL", settings.projectPageUrl},
        {SettingKey::ServiceVpnPageUrl, "CORVINEL_SERVICE_VPN_PAGE_URL", settings.serviceVpnPageUrl},
        {SettingKey::OpenVpnDownloadsUrl, "CORVINEL_OPENVPN_DOWNLOADS_URL", settings.openVpnDownloadsUrl},
        {SettingKey::TunnelblickUrl, "CORVINEL_TUNNELBLICK_URL", settings.tunnelblickUrl},
        {SettingKey::ExtraCaFile, "CORVINEL_EXTRA_CA_FILE", settings.extraCaFile},
        {SettingKey::ReadTimeoutSeconds, "CORVINEL_READ_TIMEOUT_SECONDS",
         std::to_string(settings.readTimeoutSeconds)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingName(c.key), c.name);
        EXPECT_EQ(SettingValue(c.key), c.field) << c.name;
    }
    EXPECT_GT(settings.readTimeoutSeconds, 0);
}

} // namespace
