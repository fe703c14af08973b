// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Renewal.h"

#include "core/ConversionState.h"
#include "core/Failure.h"
#include "core/Pem.h"
#include "core/ProfileBlock.h"
#include "core/ProfileInput.h"
#include "core/Provider.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace corvinel {
namespace {

// The block to rewrite, if the profile holds one; a block that cannot be told
// apart from its neighbours fails, before anything is fetched or replaced.
std::optional<ProfileBlock> RenewableBlock(std::string_view text, std::string_view name)
{
    ProfileBlockSearch search = FindProfileBlock(text, name);
    if (!search.problem.empty()) {
        throw Failure("The profile's <" + std::string(name) + "> block cannot be renewed: " + search.problem + ".");
    }
    return search.block;
}

struct NewBlock {
    std::string_view name;
    std::string text; // tags included
};

// Every block found is replaced, or none: each is looked for in the text as
// it was, and goes in as built, no part of it read as a pattern.
std::string ReplaceBlocks(const std::string& text, const std::vector<NewBlock>& blocks)
{
    std::vector<std::pair<ProfileBlock, const std::string*>> found;
    for (const NewBlock& block : blocks) {
        if (const std::optional<ProfileBlock> at = RenewableBlock(text, block.name)) {
            found.emplace_back(*at, &block.text);
        }
    }
    // From the last one back, so that the places of the others hold.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.begin > b.first.begin; });
    std::string out = text;
    for (const auto& [at, block] : found) {
        out.replace(at.begin, at.end - at.begin, *block);
    }
    return out;
}

std::string BuiltBlock(std::string_view name, std::string_view label, std::string_view body, std::string_view lineEnd)
{
    return "<" + std::string(name) + ">" + std::string(lineEnd) + RebuildPemBlock(label, body) + std::string(lineEnd) +
           "</" + std::string(name) + ">";
}

std::vector<NewBlock> NewCredentialBlocks(std::string_view certificateBody, std::string_view keyBody,
                                          std::string_view keyLabel, std::string_view lineEnd)
{
    return {{"cert", BuiltBlock("cert", CertificateLabel, certificateBody, lineEnd)},
            {"key", BuiltBlock("key", keyLabel, keyBody, lineEnd)}};
}

// Whether the CA has run out or runs out within the renewal window. One that
// cannot be read is left to the fetch to judge.
bool CaRunsOut(const std::string& caText, const CertificateChecks& checks, LocalDateTime now)
{
    const std::optional<CertificateFacts> ca = checks.certificate(caText);
    return ca && ca->notAfter <= now + std::chrono::days(CaRenewalWindowDays);
}

// The service's current CA as the first two steps take it: from the provider
// document, which is trusted through the system's authorities.
std::string ProviderCa(const Settings& settings, const FetchFunction& fetch, const CertificateChecks& checks)
{
    ConversionState state;
    FetchProviderDocument(state, settings, fetch);
    FetchCaCertificate(state, fetch, checks);
    return state.caCertText;
}

bool SameCertificate(const std::string& a, const std::string& b, const CertificateChecks& checks)
{
    const std::optional<std::string> fingerprint = checks.sha256Fingerprint(a);
    return fingerprint && fingerprint == checks.sha256Fingerprint(b);
}

} // namespace

RenewalSubject ProfileSubject(const std::string& profileText)
{
    RenewalSubject subject;
    // The API host's certificate comes from the service's own CA, which the
    // profile carries in its <ca> block.
    if (const ProfileBlockSearch ca = FindProfileBlock(profileText, "ca"); ca.block) {
        subject.serviceCa = profileText.substr(ca.block->innerBegin, ca.block->innerEnd - ca.block->innerBegin);
    } else if (ca.opened) {
        throw Failure("The profile's <ca> block cannot be read: " + ca.problem + ".");
    }
    subject.formerCertificate = ProfileCertificateBlock(profileText);
    return subject;
}

ClientCredentials FetchRenewalCredentials(const Settings& settings, const RenewalSubject& subject,
                                          const FetchFunction& fetch, const CertificateChecks& checks,
                                          const LocalClock& clock)
{
    RequireHttps("client certificate", settings.renewalCertUrl);
    const std::string response = fetch(settings.renewalCertUrl, subject.serviceCa.value_or(""));
    RequireNoClosingTag("client certificate", response, {"</cert>", "</key>"});
    ClientCredentials credentials = ReadClientCredentials(response, checks);
    // The new certificate must come from the service CA too, or the gateways
    // that trust it would refuse it. The clock is read now that the answer is
    // here, so that a certificate issued a moment ago is not taken as one from
    // the future.
    const std::optional<CertificateFacts> former =
        subject.formerCertificate.empty() ? std::nullopt : checks.certificate(subject.formerCertificate);
    // A self-signed certificate (an earlier version took them) names no
    // issuer a real one must share.
    const std::string* formerIssuer = former && !former->selfIssued ? &former->issuer : nullptr;
    CheckNewCredentials(credentials, subject.serviceCa ? &*subject.serviceCa : nullptr, formerIssuer, clock(), checks);
    return credentials;
}

void RequireRenewableProfile(std::string_view profileText, const std::string& what)
{
    for (const std::string_view name : {"cert", "key"}) {
        if (!FindProfileBlock(profileText, name).opened) {
            throw Failure(what + " holds no <" + std::string(name) + "> block to renew.");
        }
    }
    RenewableBlock(profileText, "cert");
    RenewableBlock(profileText, "key");
}

RenewedCredentials RenewCredentials(const Settings& settings, const RenewalSubject& subject, const FetchFunction& fetch,
                                    const CertificateChecks& checks, const LocalClock& clock)
{
    RenewedCredentials renewed;
    std::optional<std::string> providerCa;
    if (subject.serviceCa && CaRunsOut(*subject.serviceCa, checks, clock())) {
        providerCa = ProviderCa(settings, fetch, checks);
    } else {
        try {
            renewed.credentials = FetchRenewalCredentials(settings, subject, fetch, checks, clock);
            return renewed;
        } catch (const Failure& failure) {
            // Without a CA of the subject's there is none to replace.
            if (!subject.serviceCa || failure.kind() != FailureKind::ServerNotTrusted) {
                throw;
            }
            providerCa = ProviderCa(settings, fetch, checks);
        }
    }
    // The provider document, trusted through the system's authorities,
    // vouches for the new CA and so for the API host it verified: a client
    // CA rotated with it may then issue the new certificate, which need not
    // share the old one's issuer (it must still not be self-signed, and must
    // be the new CA's own when it names it).
    RenewalSubject rotated = subject;
    rotated.serviceCa = *providerCa;
    rotated.formerCertificate.clear();
    renewed.credentials = FetchRenewalCredentials(settings, rotated, fetch, checks, clock);
    if (!SameCertificate(*subject.serviceCa, *providerCa, checks)) {
        renewed.newServiceCa = std::move(providerCa);
    }
    return renewed;
}

RenewedProfile RenewProfile(const Settings& settings, const std::string& profileText, const FetchFunction& fetch,
                            const CertificateChecks& checks, const LocalClock& clock)
{
    RequireRenewableProfile(profileText, "The profile");
    RenewedCredentials fetched = RenewCredentials(settings, ProfileSubject(profileText), fetch, checks, clock);
    RenewedProfile renewed;
    renewed.credentials = std::move(fetched.credentials);
    renewed.caReplaced = fetched.newServiceCa.has_value();
    renewed.newServiceCa = std::move(fetched.newServiceCa);
    renewed.text = RenewedProfileText(profileText, renewed.credentials, renewed.newServiceCa);
    return renewed;
}

std::string RenewedProfileText(const std::string& profileText, const ClientCredentials& fresh,
                               const std::optional<std::string>& newServiceCa)
{
    const std::string lineEnd = UniformLineEnd(profileText).value_or("\r\n");
    std::vector<NewBlock> blocks = NewCredentialBlocks(WithLineEnds(fresh.certificateBody, lineEnd),
                                                       WithLineEnds(fresh.keyBody, lineEnd), fresh.keyLabel, lineEnd);
    if (newServiceCa) {
        std::string ca = WithLineEnds(*newServiceCa, lineEnd);
        if (!ca.ends_with(lineEnd)) {
            ca += lineEnd;
        }
        blocks.push_back({"ca", "<ca>" + lineEnd + ca + "</ca>"});
    }
    return ReplaceBlocks(profileText, blocks);
}

std::string RenewProfileText(const std::string& profileText, const std::string& certificateBody,
                             const std::string& keyBody, std::string_view keyLabel, std::string_view lineEnd)
{
    return ReplaceBlocks(profileText, NewCredentialBlocks(certificateBody, keyBody, keyLabel, lineEnd));
}

std::string ProfileCertificateBlock(const std::string& profileText)
{
    // Only inside a real <cert> block: the <ca> block holds certificates too,
    // and a comment may name the tag.
    const ProfileBlockSearch search = FindProfileBlock(profileText, "cert");
    if (!search.block) {
        return {};
    }
    const std::string body =
        ExtractPemBody(std::string_view(profileText)
                           .substr(search.block->innerBegin, search.block->innerEnd - search.block->innerBegin),
                       CertificateLabel);
    return body.empty() ? std::string() : RebuildPemBlock(CertificateLabel, body);
}

} // namespace corvinel
