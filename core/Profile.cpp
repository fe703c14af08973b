// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Profile.h"

#include "core/Chars.h"
#include "core/Pem.h"

#include <utility>

namespace corvinel {
namespace {

const std::string HeaderRule = "# " + std::string(73, '=');

// Every occurrence, left to right, without looking again inside what was
// just inserted.
void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + placeholder.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

std::string ProtocolDirectiveText(const std::string& choice)
{
    // OpenVPN only takes the protocol in lower case; the choice list shows capitals.
    return AsciiLower(choice);
}

} // namespace

std::string ProfileTemplate(const Settings& settings)
{
    const std::string lines[] = {
        HeaderRule,
        "# This OpenVPN profile was generated from the Riseup VPN servers using",
        "# " + settings.generatorAuthor + "`s Corvinel application.",
        "#",
        "# Created: REPLACE_CDATE",
        "# Expires: REPLACE_EDATE",
        "#",
        "# Version: 1.0",
        "#",
        "# Author: " + settings.generatorAuthor,
        "# Project page: " + settings.projectPageUrl,
        HeaderRule,
        "",
        "client",
        "tls-client",
        "dev REPLACE_DEV",
        "proto REPLACE_PROTO",
        "remote REPLACE_IP REPLACE_PORT",
        "auth REPLACE_AUTH",
        "cipher REPLACE_CIPHER",
        "keepalive REPLACE_KEEP_ALIVE",
        "tls-cipher REPLACE_TLS_CIPHER",
        "float",
        "resolv-retry infinite",
        "nobind",
        "verb REPLACE_VERB",
        "persist-key",
        "persist-tun",
        "reneg-sec 0",
        "pull",
        "auth-nocache",
        "script-security 2",
        "tls-version-min REPLACE_TLS_VERSION_MIN",
        "redirect-gateway ipv6",
        "remote-cert-tls server",
        "remote-cert-eku \"TLS Web Server Authentication\"",
        "verify-x509-name REPLACE_HOST name",
        "<ca>",
        "REPLACE_CA_CERT",
        "</ca>",
        "<cert>",
        "REPLACE_CLIENT_CERT",
        "</cert>",
        "<key>",
        "REPLACE_CLIENT_KEY",
        "</key>",
    };
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += "\r\n";
        }
        text += line;
    }
    return text;
}

std::string HostShortName(const std::string& gateway)
{
    const std::size_t dot = gateway.find('.');
    return dot == std::string::npos ? std::string() : gateway.substr(0, dot);
}

std::optional<std::string> RenderProfile(const ConversionState& state, const Settings& settings,
                                         const RegionalSettings& regional,
                                         const std::vector<std::string>& fallbackGateways)
{
    if (state.caCertText.empty() || !state.providerDoc || !state.serviceDoc || state.clientCertText.empty() ||
        !state.certCreated || !state.certExpires) {
        return std::nullopt;
    }
    std::string text = ProfileTemplate(settings);
    if (!fallbackGateways.empty()) {
        // verify-x509-name takes one name; the gateways' certificates are
        // told from others by the service CA in <ca>, which issues them and
        // not the clients', and by remote-cert-tls server.
        std::string remotes = "\r\nremote REPLACE_IP REPLACE_PORT";
        for (const std::string& gateway : fallbackGateways) {
            remotes += "\r\nremote " + gateway + " REPLACE_PORT";
        }
        remotes += "\r\n";
        remotes += FallbackPollTimeoutLine;
        ReplaceAll(text, "\r\nremote REPLACE_IP REPLACE_PORT", remotes);
        ReplaceAll(text, "\r\nverify-x509-name REPLACE_HOST name", "");
    }
    // The key keeps the form it was served in.
    const std::string_view keyLabel = PrivateKeyLabelOf(state.clientCertText);
    // The order matters: a value may hold the name of a later placeholder.
    const std::pair<const char*, std::string> replacements[] = {
        {"REPLACE_CA_CERT", state.caCertText},
        {"REPLACE_DEV", state.optDev},
        {"REPLACE_CIPHER", state.optCipher},
        {"REPLACE_TLS_CIPHER", state.optTlsCipher},
        {"REPLACE_KEEP_ALIVE", state.optKeepAlive},
        {"REPLACE_TLS_VERSION_MIN", state.optTlsVersionMin},
        {"REPLACE_VERB", state.optVerb},
        {"REPLACE_AUTH", state.optAuth},
        {"REPLACE_CLIENT_CERT",
         RebuildPemBlock(CertificateLabel, ExtractPemBody(state.clientCertText, CertificateLabel))},
        {"REPLACE_CLIENT_KEY", RebuildPemBlock(keyLabel, ExtractPemBody(state.clientCertText, keyLabel))},
        {"REPLACE_HOST", HostShortName(state.selGateway)},
        {"REPLACE_IP", state.selGateway},
        {"REPLACE_PORT", state.selPort},
        {"REPLACE_PROTO", ProtocolDirectiveText(state.selProto)},
        {"REPLACE_CDATE", DateTimeText(*state.certCreated, regional)},
        {"REPLACE_EDATE", DateTimeText(*state.certExpires, regional)},
    };
    for (const auto& [placeholder, value] : replacements) {
        ReplaceAll(text, placeholder, value);
    }
    if (state.selOS == "Linux") {
        text += "\r\n";
        text += ResolvConfHookLines[0];
        text += "\r\n";
        text += ResolvConfHookLines[1];
        text += "\r\n";
    }
    if (state.selOS == "Windows") {
        text += "\r\n";
        text += BlockOutsideDnsLine;
        text += "\r\n";
    }
    return text;
}

} // namespace corvinel
