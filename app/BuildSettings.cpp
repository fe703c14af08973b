#include "app/BuildSettings.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace corvinel {

namespace {

#define CORVINEL_STRINGIFY2(x) #x
#define CORVINEL_STRINGIFY(x) CORVINEL_STRINGIFY2(x)

// A timeout given as text in the cache would not compile here, so the
// parsing below cannot meet anything but digits.
static_assert(CORVINEL_READ_TIMEOUT_SECONDS > 0, "CORVINEL_READ_TIMEOUT_SECONDS must be a positive number");

struct SettingEntry {
    SettingKey key;
    std::string_view name;
    std::string_view value;
};

constexpr std::array<SettingEntry, 9> kSettings{{
    {SettingKey::ProviderDocumentUrl, "CORVINEL_PROVIDER_DOCUMENT_URL", CORVINEL_PROVIDER_DOCUMENT_URL},
    {SettingKey::RenewalCertUrl, "CORVINEL_RENEWAL_CERT_URL", CORVINEL_RENEWAL_CERT_URL},
    {SettingKey::GeneratorAuthor, "CORVINEL_GENERATOR_AUTHOR", CORVINEL_GENERATOR_AUTHOR},
    {SettingKey::ProjectPageUrl, "CORVINEL_PROJECT_PAGE_URL", CORVINEL_PROJECT_PAGE_URL},
    {SettingKey::ServiceVpnPageUrl, "CORVINEL_SERVICE_VPN_PAGE_URL", CORVINEL_SERVICE_VPN_PAGE_URL},
    {SettingKey::OpenVpnDownloadsUrl, "CORVINEL_OPENVPN_DOWNLOADS_URL", CORVINEL_OPENVPN_DOWNLOADS_URL},
    {SettingKey::TunnelblickUrl, "CORVINEL_TUNNELBLICK_URL", CORVINEL_TUNNELBLICK_URL},
    {SettingKey::ExtraCaFile, "CORVINEL_EXTRA_CA_FILE", CORVINEL_EXTRA_CA_FILE},
    {SettingKey::ReadTimeoutSeconds, "CORVINEL_READ_TIMEOUT_SECONDS",
     CORVINEL_STRINGIFY(CORVINEL_READ_TIMEOUT_SECONDS)},
}};

const SettingEntry& Entry(SettingKey key)
{
    for (const SettingEntry& entry : kSettings) {
        if (entry.key == key) {
            return entry;
        }
    }
    throw std::logic_error("setting missing from the table");
}

std::string Text(SettingKey key)
{
    return std::string(SettingValue(key));
}

} // namespace

std::string_view SettingName(SettingKey key)
{
    return Entry(key).name;
}

std::string_view SettingValue(SettingKey key)
{
    return Entry(key).value;
}

Settings BuildSettings()
{
    Settings settings;
    settings.providerDocumentUrl = Text(SettingKey::ProviderDocumentUrl);
    settings.renewalCertUrl = Text(SettingKey::RenewalCertUrl);
    settings.generatorAuthor = Text(SettingKey::GeneratorAuthor);
    settings.projectPageUrl = Text(SettingKey::ProjectPageUrl);
    settings.serviceVpnPageUrl = Text(SettingKey::ServiceVpnPageUrl);
    settings.openVpnDownloadsUrl = Text(SettingKey::OpenVpnDownloadsUrl);
    settings.tunnelblickUrl = Text(SettingKey::TunnelblickUrl);
    settings.extraCaFile = Text(SettingKey::ExtraCaFile);
    const std::string_view timeout = SettingValue(SettingKey::ReadTimeoutSeconds);
    std::from_chars(timeout.data(), timeout.data() + timeout.size(), settings.readTimeoutSeconds);
    return settings;
}

} // namespace corvinel
