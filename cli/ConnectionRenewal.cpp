#include "cli/ConnectionRenewal.h"

#include "core/Failure.h"
#include "core/Pem.h"
#include "system/CredentialFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

namespace corvinel {
namespace {

// Certificates and keys are a few kilobytes; nothing bigger is read.
constexpr std::size_t MaxCredentialFileBytes = 1 << 20;

std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > MaxCredentialFileBytes) {
            return std::nullopt;
        }
    }
    return bytes;
}

// The certificate's base64 without the line breaks and spaces that copies of
// it may differ in; empty when the text holds no certificate.
std::string CertificateDigits(const std::string& text)
{
    std::string digits = ExtractPemBody(text, CertificateLabel);
    std::erase_if(digits, [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    return digits;
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// The fresh certificate and key, as the import wrote the old ones: each
// block alone, ending in a line break.
void Install(const VpnConnectionFiles& connection, const ClientCredentials& fresh)
{
    ReplaceCredentialFiles({{connection.certPath, RebuildPemBlock(CertificateLabel, fresh.certificateBody) + "\n"},
                            {connection.keyPath, RebuildPemBlock(fresh.keyLabel, fresh.keyBody) + "\n"}});
}

// Why the connection's files cannot take new credentials; empty when they can.
std::string WhyNotRenewable(const VpnConnectionFiles& connection)
{
    for (const auto& [what, path] : {std::pair<const char*, const std::string&>{"cert", connection.certPath},
                                     {"key", connection.keyPath}}) {
        if (path.empty()) {
            return std::string("it names no ") + what + " file";
        }
        const std::string why = WhyNotReplaceable(path);
        if (!why.empty()) {
            return "\"" + path + "\": " + why;
        }
    }
    return {};
}

void SayRenewed(const ConnectionRenewalContext& context, const VpnConnectionFiles& connection)
{
    context.out << "Renewed the NetworkManager connection " << Quoted(connection.name) << " ("
                << connection.certPath << ", " << connection.keyPath << ")\n";
}

std::vector<VpnConnectionFiles> Named(const std::vector<VpnConnectionFiles>& connections, const std::string& name)
{
    std::vector<VpnConnectionFiles> found;
    std::copy_if(connections.begin(), connections.end(), std::back_inserter(found),
                 [&](const VpnConnectionFiles& c) { return c.uuid == name; });
    if (found.empty()) {
        std::copy_if(connections.begin(), connections.end(), std::back_inserter(found),
                     [&](const VpnConnectionFiles& c) { return c.name == name; });
    }
    return found;
}

VpnConnectionFiles OneNamed(const NetworkManagerConnections& listed, const std::string& name)
{
    if (!listed.unavailable.empty()) {
        throw Failure("NetworkManager cannot be asked for the connection " + Quoted(name), listed.unavailable);
    }
    const std::vector<VpnConnectionFiles> found = Named(listed.connections, name);
    if (found.empty()) {
        throw Failure("NetworkManager has no OpenVPN connection " + Quoted(name));
    }
    if (found.size() > 1) {
        throw Failure("NetworkManager has " + std::to_string(found.size()) + " OpenVPN connections named " +
                      Quoted(name) + "; name one by its UUID");
    }
    return found.front();
}

} // namespace

int RenewImportedConnections(const ConnectionRenewalContext& context, const std::string& oldCertificateBlock,
                             const std::optional<std::string>& name, const ClientCredentials& fresh)
{
    std::vector<VpnConnectionFiles> chosen;
    if (name) {
        chosen.push_back(OneNamed(context.listConnections(), *name));
    } else {
        const NetworkManagerConnections listed = context.listConnections();
        if (!listed.unavailable.empty()) {
            if (context.verbose) {
                context.err << "corvinel-cli: no NetworkManager connections looked at: " << listed.unavailable
                            << '\n';
            }
            return 0;
        }
        const std::string old = CertificateDigits(oldCertificateBlock);
        for (const VpnConnectionFiles& connection : listed.connections) {
            // A cert file this user cannot read is someone else's copy.
            const std::optional<std::string> held = ReadSmallFile(connection.certPath);
            if (!old.empty() && held && CertificateDigits(*held) == old) {
                chosen.push_back(connection);
            }
        }
    }

    int failed = 0;
    for (const VpnConnectionFiles& connection : chosen) {
        try {
            const std::string why = WhyNotRenewable(connection);
            if (!why.empty()) {
                throw Failure(why);
            }
            Install(connection, fresh);
            SayRenewed(context, connection);
        } catch (const Failure& failure) {
            ++failed;
            context.err << "corvinel-cli: could not renew the NetworkManager connection " << Quoted(connection.name)
                        << ": " << failure.what() << '\n';
        }
    }
    return failed;
}

void RenewNamedConnection(const ConnectionRenewalContext& context, const std::string& name,
                          std::optional<int> expiresWithinDays, LocalDateTime now,
                          const std::function<ClientCredentials(const RenewalSubject& subject)>& fetch)
{
    const VpnConnectionFiles connection = OneNamed(context.listConnections(), name);
    const std::string prefix = "The NetworkManager connection " + Quoted(connection.name);
    if (connection.caPath.empty()) {
        throw Failure(prefix + " names no ca file");
    }
    const std::optional<std::string> ca = ReadSmallFile(connection.caPath);
    if (!ca || !HasPemBegin(*ca, CertificateLabel)) {
        throw Failure(prefix + " has no readable CA certificate in \"" + connection.caPath + "\"");
    }
    // Asked before the service is, so a renewal bound to fail issues nothing.
    const std::string why = WhyNotRenewable(connection);
    if (!why.empty()) {
        throw Failure(prefix + " cannot be renewed: " + why);
    }
    const std::string oldBlock = RebuildPemBlock(
        CertificateLabel, ExtractPemBody(ReadSmallFile(connection.certPath).value_or(""), CertificateLabel));
    // A certificate that cannot be read is renewed whatever the option says.
    const std::optional<CertificateFacts> old = context.reader.certificate(oldBlock);
    if (old && expiresWithinDays && DaysLeft(old->notAfter, now) > *expiresWithinDays) {
        context.out << "The certificate of the NetworkManager connection " << Quoted(connection.name) << " is "
                    << context.expiryText(*old) << "; nothing to do.\n";
        return;
    }
    const ClientCredentials fresh = fetch(RenewalSubject{*ca, oldBlock});
    Install(connection, fresh);
    SayRenewed(context, connection);
    context.out << "Old certificate: " << (old ? context.expiryText(*old) : "unreadable") << '\n'
                << "New certificate: " << context.expiryText(fresh.certificate) << '\n';
}

} // namespace corvinel
