// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConnectionRenewal.h"

#include "core/Failure.h"
#include "core/Pem.h"
#include "system/CredentialFile.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

namespace corvinel {
namespace {

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadIfReadable(const std::string& path)
{
    try {
        return ReadCredentialFile(path);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The certificate's base64 without the line breaks and spaces that copies of
// it may differ in; empty when the text holds no certificate.
std::string CertificateDigits(const std::string& text)
{
    std::string digits = ExtractPemBody(text, CertificateLabel);
    std::erase_if(digits, [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    return digits;
}

// The certificates of a text that holds nothing else, each as its digits;
// nothing when it holds anything else or no certificate.
std::optional<std::vector<std::string>> CertificatesOnly(const std::string& text)
{
    const std::optional<std::vector<std::string_view>> blocks = CertificateBlocksOnly(text);
    if (!blocks || blocks->empty()) {
        return std::nullopt;
    }
    std::vector<std::string> digits;
    for (const std::string_view block : *blocks) {
        digits.push_back(CertificateDigits(std::string(block)));
    }
    return digits;
}

// Whether the file holds these CA certificates and nothing else.
bool HoldsCa(const std::string& path, const std::string& ca)
{
    const std::optional<std::string> held = path.empty() ? std::nullopt : ReadIfReadable(path);
    const std::optional<std::vector<std::string>> certificates = held ? CertificatesOnly(*held) : std::nullopt;
    return certificates && certificates == CertificatesOnly(ca);
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// A key under a passphrase: PKCS#8's encrypted form, or the traditional
// forms' "Proc-Type: 4,ENCRYPTED" header.
bool IsProtectedKey(const std::string& text)
{
    return HasPemBegin(text, "ENCRYPTED PRIVATE KEY") || text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

// Where the first block whose label ends in "PRIVATE KEY" begins.
std::size_t KeyBlockAt(const std::string& text)
{
    constexpr std::string_view Begin = "-----BEGIN ";
    for (std::size_t at = text.find(Begin); at != std::string::npos; at = text.find(Begin, at + 1)) {
        const std::size_t end = text.find("-----", at + Begin.size());
        if (end != std::string::npos &&
            std::string_view(text).substr(at + Begin.size(), end - at - Begin.size()).ends_with("PRIVATE KEY")) {
            return at;
        }
    }
    return std::string::npos;
}

// A connection's cert and key files, read, checked and ready to take new
// credentials, all before anything is fetched; its ca file too when it holds
// formerCa, the service CA a renewal may find replaced. A ca file holding
// anything else is one the user chose, and stays as it is. The constructor
// throws Failure with the reason the connection cannot be renewed.
class ConnectionFiles {
public:
    ConnectionFiles(const VpnConnectionFiles& connection, const std::optional<std::string>& formerCa)
        : m_connection(connection)
    {
        for (const auto& [what, path] :
             {std::pair<const char*, const std::string&>{"cert", connection.certPath}, {"key", connection.keyPath}}) {
            if (path.empty()) {
                throw Failure(std::string("it names no ") + what + " file");
            }
        }
        // The plugin lets both name one file: a PKCS#12 file, or PEM
        // blocks a user merged by hand.
        m_oneFile = SameFile(connection.certPath, connection.keyPath);
        m_oldCertificate = ReadCredentialFile(connection.certPath);
        const std::string key = m_oneFile ? m_oldCertificate : ReadCredentialFile(connection.keyPath);
        if (m_oneFile && m_oldCertificate.find("-----BEGIN ") == std::string::npos) {
            throw Failure("its certificate and key are the PKCS#12 file " + Quoted(connection.certPath) +
                          "; only PEM files are renewed");
        }
        // The service hands out plain keys; one written where a protected
        // key was would lose the passphrase's protection unnoticed.
        if (IsProtectedKey(key)) {
            throw Failure("the key in " + Quoted(connection.keyPath) +
                          " is protected by a passphrase, which the new key would not be");
        }
        m_keyFirst = m_oneFile && KeyBlockAt(key) < m_oldCertificate.find("-----BEGIN CERTIFICATE-----");
        std::vector<std::string> paths{connection.certPath};
        if (!m_oneFile) {
            paths.push_back(connection.keyPath);
        }
        // Last, so that an ordinary renewal leaves it out (CredentialFiles::replace).
        m_caHeld = formerCa && HoldsCa(connection.caPath, *formerCa) &&
                   !SameFile(connection.caPath, connection.certPath) &&
                   !SameFile(connection.caPath, connection.keyPath);
        if (m_caHeld) {
            paths.push_back(connection.caPath);
        }
        m_files = std::make_unique<CredentialFiles>(paths);
    }

    const std::string& oldCertificate() const { return m_oldCertificate; }

    // The fresh certificate and key, as the import wrote the old ones: each
    // block alone, ending in a line break; in one file, in the order it had.
    // With them the provider's new CA, when it took the old one's place.
    void install(const ClientCredentials& fresh, const std::optional<std::string>& newServiceCa)
    {
        const std::string certificate = RebuildPemBlock(CertificateLabel, fresh.certificateBody) + "\n";
        const std::string key = RebuildPemBlock(fresh.keyLabel, fresh.keyBody) + "\n";
        std::vector<std::string> bytes;
        if (m_oneFile) {
            bytes.push_back(m_keyFirst ? key + certificate : certificate + key);
        } else {
            bytes = {certificate, key};
        }
        if (m_caHeld && newServiceCa) {
            bytes.push_back(newServiceCa->ends_with('\n') ? *newServiceCa : *newServiceCa + "\n");
        }
        m_files->replace(bytes);
        m_newServiceCa = newServiceCa;
    }

    // Each file written is named on out; a ca file a new CA did not reach, on err.
    void sayRenewed(const ConnectionRenewalContext& context) const
    {
        context.out << "Renewed the NetworkManager connection " << Quoted(m_connection.name) << " ("
                    << m_connection.certPath;
        if (!m_oneFile) {
            context.out << ", " << m_connection.keyPath;
        }
        if (m_caHeld && m_newServiceCa) {
            context.out << ", " << m_connection.caPath;
        }
        context.out << ")\n";
        if (!m_caHeld && m_newServiceCa && !m_connection.caPath.empty() &&
            !HoldsCa(m_connection.caPath, *m_newServiceCa)) {
            context.err << "corvinel-cli: the NetworkManager connection " << Quoted(m_connection.name)
                        << " keeps its CA file " << Quoted(m_connection.caPath)
                        << ", which did not hold the service's former CA certificate alone\n";
        }
    }

private:
    VpnConnectionFiles m_connection;
    bool m_oneFile = false;
    bool m_keyFirst = false;
    bool m_caHeld = false;
    std::optional<std::string> m_newServiceCa;
    std::string m_oldCertificate;
    std::unique_ptr<CredentialFiles> m_files;
};

// A connection named for renewal: one that cannot be renewed fails the
// whole command.
std::unique_ptr<ConnectionFiles> NamedFiles(const VpnConnectionFiles& connection,
                                            const std::optional<std::string>& formerCa)
{
    try {
        return std::make_unique<ConnectionFiles>(connection, formerCa);
    } catch (const Failure& failure) {
        throw Failure("The NetworkManager connection " + Quoted(connection.name) +
                      " cannot be renewed: " + failure.what());
    }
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

struct ImportedConnections::Ready {
    VpnConnectionFiles connection;
    std::unique_ptr<ConnectionFiles> files; // null when it cannot be renewed
    std::string why;
};

ImportedConnections::ImportedConnections(const ConnectionRenewalContext& context, const RenewalSubject& profile,
                                         const std::optional<std::string>& name)
    : m_context(context)
{
    if (name) {
        const VpnConnectionFiles connection = OneNamed(context.listConnections(), *name);
        m_connections.push_back({connection, NamedFiles(connection, profile.serviceCa), {}});
        return;
    }
    const NetworkManagerConnections listed = context.listConnections();
    if (!listed.unavailable.empty()) {
        if (context.verbose) {
            context.err << "corvinel-cli: no NetworkManager connections looked at: " << listed.unavailable << '\n';
        }
        return;
    }
    const std::string old = CertificateDigits(profile.formerCertificate);
    for (const VpnConnectionFiles& connection : listed.connections) {
        // A cert file this user cannot read is someone else's copy.
        const std::optional<std::string> held = ReadIfReadable(connection.certPath);
        if (old.empty() || !held || CertificateDigits(*held) != old) {
            continue;
        }
        try {
            m_connections.push_back({connection, std::make_unique<ConnectionFiles>(connection, profile.serviceCa), {}});
        } catch (const Failure& failure) {
            m_connections.push_back({connection, nullptr, failure.what()});
        }
    }
}

ImportedConnections::~ImportedConnections() = default;

int ImportedConnections::renew(const ClientCredentials& fresh, const std::optional<std::string>& newServiceCa)
{
    int failed = 0;
    for (Ready& ready : m_connections) {
        try {
            if (!ready.files) {
                throw Failure(ready.why);
            }
            ready.files->install(fresh, newServiceCa);
            ready.files->sayRenewed(m_context);
        } catch (const Failure& failure) {
            ++failed;
            m_context.err << "corvinel-cli: could not renew the NetworkManager connection "
                          << Quoted(ready.connection.name) << ": " << failure.what() << '\n';
        }
    }
    return failed;
}

void RenewNamedConnection(const ConnectionRenewalContext& context, const std::string& name,
                          std::optional<int> expiresWithinDays, LocalDateTime now,
                          const std::function<RenewedCredentials(const RenewalSubject& subject)>& renew)
{
    const VpnConnectionFiles connection = OneNamed(context.listConnections(), name);
    const std::string prefix = "The NetworkManager connection " + Quoted(connection.name);
    if (connection.caPath.empty()) {
        throw Failure(prefix + " names no ca file");
    }
    const std::optional<std::string> ca = ReadIfReadable(connection.caPath);
    if (!ca || !HasPemBegin(*ca, CertificateLabel)) {
        throw Failure(prefix + " has no readable CA certificate in \"" + connection.caPath + "\"");
    }
    // Ready before the service is asked, so a renewal bound to fail issues nothing.
    const std::unique_ptr<ConnectionFiles> files = NamedFiles(connection, *ca);
    const std::string oldBlock =
        RebuildPemBlock(CertificateLabel, ExtractPemBody(files->oldCertificate(), CertificateLabel));
    // A certificate that cannot be read is renewed whatever the option says.
    const std::optional<CertificateFacts> old = context.reader.certificate(oldBlock);
    if (old && expiresWithinDays && DaysLeft(old->notAfter, now) > *expiresWithinDays) {
        context.out << "The certificate of the NetworkManager connection " << Quoted(connection.name) << " is "
                    << context.expiryText(*old) << "; nothing to do.\n";
        return;
    }
    const RenewedCredentials renewed = renew(RenewalSubject{*ca, oldBlock});
    const ClientCredentials& fresh = renewed.credentials;
    files->install(fresh, renewed.newServiceCa);
    files->sayRenewed(context);
    context.out << "Old certificate: " << (old ? context.expiryText(*old) : "unreadable") << '\n'
                << "New certificate: " << context.expiryText(fresh.certificate) << '\n';
    if (renewed.newServiceCa) {
        context.out << CaReplacedNotice << '\n';
    }
}

} // namespace corvinel
