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
// credentials, all before anything is fetched. The constructor throws
// Failure with the reason the connection cannot be renewed.
class ConnectionFiles {
public:
    explicit ConnectionFiles(const VpnConnectionFiles& connection)
        : m_connection(connection)
    {
        for (const auto& [what, path] : {std::pair<const char*, const std::string&>{"cert", connection.certPath},
                                         {"key", connection.keyPath}}) {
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
        m_files = std::make_unique<CredentialFiles>(
            m_oneFile ? std::vector<std::string>{connection.certPath}
                      : std::vector<std::string>{connection.certPath, connection.keyPath});
    }

    const std::string& oldCertificate() const { return m_oldCertificate; }

    // The fresh certificate and key, as the import wrote the old ones: each
    // block alone, ending in a line break; in one file, in the order it had.
    void install(const ClientCredentials& fresh)
    {
        const std::string certificate = RebuildPemBlock(CertificateLabel, fresh.certificateBody) + "\n";
        const std::string key = RebuildPemBlock(fresh.keyLabel, fresh.keyBody) + "\n";
        if (m_oneFile) {
            m_files->replace({m_keyFirst ? key + certificate : certificate + key});
        } else {
            m_files->replace({certificate, key});
        }
    }

    void sayRenewed(std::ostream& out) const
    {
        out << "Renewed the NetworkManager connection " << Quoted(m_connection.name) << " ("
            << m_connection.certPath;
        if (!m_oneFile) {
            out << ", " << m_connection.keyPath;
        }
        out << ")\n";
    }

private:
    VpnConnectionFiles m_connection;
    bool m_oneFile = false;
    bool m_keyFirst = false;
    std::string m_oldCertificate;
    std::unique_ptr<CredentialFiles> m_files;
};

// A connection named for renewal: one that cannot be renewed fails the
// whole command.
std::unique_ptr<ConnectionFiles> NamedFiles(const VpnConnectionFiles& connection)
{
    try {
        return std::make_unique<ConnectionFiles>(connection);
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
    std::unique_ptr<ConnectionFiles> files;  // null when it cannot be renewed
    std::string why;
};

ImportedConnections::ImportedConnections(const ConnectionRenewalContext& context,
                                         const std::string& oldCertificateBlock,
                                         const std::optional<std::string>& name)
    : m_context(context)
{
    if (name) {
        const VpnConnectionFiles connection = OneNamed(context.listConnections(), *name);
        m_connections.push_back({connection, NamedFiles(connection), {}});
        return;
    }
    const NetworkManagerConnections listed = context.listConnections();
    if (!listed.unavailable.empty()) {
        if (context.verbose) {
            context.err << "corvinel-cli: no NetworkManager connections looked at: " << listed.unavailable << '\n';
        }
        return;
    }
    const std::string old = CertificateDigits(oldCertificateBlock);
    for (const VpnConnectionFiles& connection : listed.connections) {
        // A cert file this user cannot read is someone else's copy.
        const std::optional<std::string> held = ReadIfReadable(connection.certPath);
        if (old.empty() || !held || CertificateDigits(*held) != old) {
            continue;
        }
        try {
            m_connections.push_back({connection, std::make_unique<ConnectionFiles>(connection), {}});
        } catch (const Failure& failure) {
            m_connections.push_back({connection, nullptr, failure.what()});
        }
    }
}

ImportedConnections::~ImportedConnections() = default;

int ImportedConnections::renew(const ClientCredentials& fresh)
{
    int failed = 0;
    for (Ready& ready : m_connections) {
        try {
            if (!ready.files) {
                throw Failure(ready.why);
            }
            ready.files->install(fresh);
            ready.files->sayRenewed(m_context.out);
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
                          const std::function<ClientCredentials(const RenewalSubject& subject)>& fetch)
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
    const std::unique_ptr<ConnectionFiles> files = NamedFiles(connection);
    const std::string oldBlock =
        RebuildPemBlock(CertificateLabel, ExtractPemBody(files->oldCertificate(), CertificateLabel));
    // A certificate that cannot be read is renewed whatever the option says.
    const std::optional<CertificateFacts> old = context.reader.certificate(oldBlock);
    if (old && expiresWithinDays && DaysLeft(old->notAfter, now) > *expiresWithinDays) {
        context.out << "The certificate of the NetworkManager connection " << Quoted(connection.name) << " is "
                    << context.expiryText(*old) << "; nothing to do.\n";
        return;
    }
    const ClientCredentials fresh = fetch(RenewalSubject{*ca, oldBlock});
    files->install(fresh);
    files->sayRenewed(context.out);
    context.out << "Old certificate: " << (old ? context.expiryText(*old) : "unreadable") << '\n'
                << "New certificate: " << context.expiryText(fresh.certificate) << '\n';
}

} // namespace corvinel
