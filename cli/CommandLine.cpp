#include "cli/CommandLine.h"

#include "cli/Arguments.h"
#include "cli/ConnectionRenewal.h"
#include "cli/HelpText.h"
#include "cli/ProfileCopies.h"
#include "cli/RenewalSchedule.h"
#include "core/Capabilities.h"
#include "core/Certificate.h"
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Gateways.h"
#include "core/Profile.h"
#include "core/ProfileSummary.h"
#include "core/Provider.h"
#include "core/Renewal.h"
#include "core/TextEncoding.h"
#include "system/MessageText.h"
#include "system/SystemRegionalSettings.h"
#include "system/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace corvinel {

namespace {

using namespace std::chrono_literals;

constexpr auto ConnectLimit = 2s;
constexpr int OpenVpnDefaultPort = 1194;
constexpr const char* NoOpenVpnGateway = "The service lists no gateway that offers OpenVPN";

bool OffersOpenVpn(const GatewayDetails& gateway)
{
    return gateway.offersOpenVpn;
}

QString PathOf(const std::string& argument)
{
#ifdef _WIN32
    // The arguments are UTF-8 there (cli/main.cpp).
    return QString::fromUtf8(argument);
#else
    return QFile::decodeName(argument.c_str());
#endif
}

std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

struct Measured {
    GatewayDetails gateway;
    std::optional<std::chrono::microseconds> time;
};

// Connect times to the first OpenVPN port of each gateway that offers
// OpenVPN, fastest first, then the ones that did not answer or were not
// measured (in the service's order).
std::vector<Measured> MeasureGateways(const std::vector<GatewayDetails>& gateways,
                                     const ConnectTimesFunction& connectTimes)
{
    std::vector<Endpoint> endpoints;
    std::vector<std::size_t> measuredIndex;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
        const GatewayDetails& gateway = gateways[i];
        if (!gateway.offersOpenVpn) {
            continue;
        }
        int port = OpenVpnDefaultPort;
        if (!gateway.ports.empty()) {
            std::sscanf(gateway.ports.front().c_str(), "%d", &port);
        }
        endpoints.push_back({gateway.host, port});
        measuredIndex.push_back(i);
    }
    const auto times = connectTimes(endpoints, ConnectLimit);
    std::vector<Measured> measured;
    for (const GatewayDetails& gateway : gateways) {
        measured.push_back({gateway, std::nullopt});
    }
    for (std::size_t e = 0; e < endpoints.size(); ++e) {
        measured[measuredIndex[e]].time = times[e];
    }
    std::stable_sort(measured.begin(), measured.end(), [](const Measured& a, const Measured& b) {
        return a.time.has_value() && (!b.time.has_value() || *a.time < *b.time);
    });
    return measured;
}

// Local date and time as "2026-12-16 08:15:00": the same in every locale,
// for people and scripts alike.
std::string DateText(LocalDateTime value)
{
    const CivilDateTime civil = ToCivil(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", civil.year, civil.month, civil.day, civil.hour,
                  civil.minute, civil.second);
    return text;
}

std::string ExpiryText(const CertificateFacts& facts, LocalDateTime now)
{
    return "valid until " + DateText(facts.notAfter) + " (" + DaysLeftText(facts, now) + ")";
}

std::string MillisecondsText(std::chrono::microseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// What renew needs of a profile's text to renew it.
void RequireRenewable(const DecodedText& file, const std::string& name)
{
    if (!file.exact) {
        // Saving it again would change more than the certificate.
        throw Failure("The file \"" + name + "\" is not valid UTF-16 text");
    }
    const ProfileSummary summary = SummarizeProfile(file.text);
    if (!summary.hasCertificateBlock || !summary.hasKeyBlock) {
        throw Failure("The file \"" + name + "\" holds no " + (summary.hasCertificateBlock ? "<key>" : "<cert>") +
                      " block to renew");
    }
}

// The path a timer or task started from anywhere finds the file at: its
// folder's real path (no "..", no linked folders) and its own name, kept as
// given since the file may be a link that renew follows.
QString AbsoluteProfilePath(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

class Commands {
public:
    Commands(const Invocation& invocation, CommandLineContext& context)
        : m_invocation(invocation)
        , m_context(context)
        , m_settings(context.settings)
        , m_fetch(context.services.fetch)
        , m_reader(context.services.reader)
    {
        if (invocation.provider) {
            m_settings.providerDocumentUrl = *invocation.provider;
        }
    }

    void gateways()
    {
        ConversionState state;
        const std::vector<GatewayDetails> details = retrieveGateways(state);
        if (!m_invocation.latency) {
            for (const GatewayDetails& gateway : details) {
                m_context.out << line(gateway) << '\n';
            }
            return;
        }
        step("Measuring the connect time to each gateway");
        for (const Measured& entry : MeasureGateways(details, m_context.services.connectTimes)) {
            m_context.out << line(entry.gateway) << '\t'
                          << (entry.time                          ? MillisecondsText(*entry.time)
                              : entry.gateway.offersOpenVpn ? "unreachable"
                                                            : "not measured")
                          << '\n';
        }
    }

    void generate()
    {
        // Before the service issues a key that would have nowhere to go.
        CheckTextFileCanBeSaved(PathOf(*m_invocation.output));
        ConversionState state;
        const std::vector<GatewayDetails> details = retrieveGateways(state);
        if (m_invocation.gateway == "fastest") {
            if (std::none_of(details.begin(), details.end(), OffersOpenVpn)) {
                throw Failure(NoOpenVpnGateway);
            }
            step("Measuring the connect time to each gateway");
            const std::vector<Measured> measured = MeasureGateways(details, m_context.services.connectTimes);
            if (!measured.front().time) {
                throw Failure("No gateway answered within 2 seconds");
            }
            state.selGateway = measured.front().gateway.host;
        } else if (m_invocation.gateway) {
            const auto named = [&](const GatewayDetails& g) { return g.host == *m_invocation.gateway; };
            if (std::none_of(details.begin(), details.end(), named)) {
                throw Failure("The service lists no gateway \"" + *m_invocation.gateway + "\"");
            }
            // A host listed twice may offer OpenVPN in either entry.
            if (std::none_of(details.begin(), details.end(),
                             [&](const GatewayDetails& g) { return named(g) && g.offersOpenVpn; })) {
                throw Failure("The gateway \"" + *m_invocation.gateway + "\" offers no OpenVPN transport");
            }
            state.selGateway = *m_invocation.gateway;
        } else {
            // The window's default is the first gateway listed; one that
            // offers no OpenVPN would make a profile that never connects.
            const auto first = std::find_if(details.begin(), details.end(), OffersOpenVpn);
            if (first == details.end()) {
                throw Failure(NoOpenVpnGateway);
            }
            state.selGateway = first->host;
        }
        state.selPort = m_invocation.port.value_or(state.selPort);
        state.selProto = m_invocation.proto.value_or(state.selProto);
        state.selOS = m_invocation.os.value_or(state.selOS);

        step("Getting a client certificate");
        FetchClientCredentials(state, m_fetch, m_context.services.clock, m_reader);
        const std::optional<std::string> profile = RenderProfile(state, m_settings, SystemRegionalSettings());
        if (!profile) {
            throw Failure("The service's CA certificate or client certificate is empty");
        }
        // The bytes the window's Download writes: each line with CR LF, UTF-8.
        SaveTextFile(PathOf(*m_invocation.output), LinesEndingInCrLf(*profile), TextFileEncoding{});
        m_context.out << "Saved the profile for " << state.selGateway << ", port " << state.selPort << ", "
                      << state.selProto << ", " << state.selOS << " to " << *m_invocation.output << '\n';
    }

    void renew()
    {
        if (!m_invocation.file) {
            RenewNamedConnection(connections(), *m_invocation.connection, m_invocation.expiresWithinDays,
                                 m_context.services.clock(), [&](const std::string& caProfile) {
                                     step("Getting a new client certificate");
                                     return FetchRenewalCredentials(m_settings, caProfile, m_fetch, m_reader, m_context.services.clock);
                                 });
            return;
        }
        const QString path = PathOf(*m_invocation.file);
        // Held until the end: a second renewal of the file waits or gives up.
        const RenewalFile held(path);
        const DecodedText& file = held.contents();
        RequireRenewable(file, *m_invocation.file);
        // A certificate that cannot be read is renewed whatever the option says.
        const std::string oldBlock = ProfileCertificateBlock(file.text);
        const std::optional<CertificateFacts> old = m_reader.certificate(oldBlock);
        const LocalDateTime now = m_context.services.clock();
        if (old && m_invocation.expiresWithinDays && DaysLeft(old->notAfter, now) > *m_invocation.expiresWithinDays) {
            m_context.out << "The certificate in " << *m_invocation.file << " is " << ExpiryText(*old, now)
                          << "; nothing to do.\n";
            return;
        }

        // A renewal that could not be saved must not have a certificate
        // issued: neither the profile nor a connection it names.
        ImportedConnections imported(connections(), oldBlock, m_invocation.connection);
        ProfileCopies copies({OpenVpnGuiConfigFolders(), m_context.out, m_context.err, m_invocation.verbose},
                             oldBlock, path);
        CheckTextFileCanBeSaved(path);
        step("Getting a new client certificate");
        const ClientCredentials fresh =
            FetchRenewalCredentials(m_settings, file.text, m_fetch, m_reader, m_context.services.clock);
        // A file whose line ends are all alike keeps them so, the new blocks
        // included; in any other the new blocks get CR LF as the window's.
        const std::optional<std::string> uniform = UniformLineEnd(file.text);
        const std::string lineEnd = uniform.value_or("\r\n");
        std::string renewed = RenewProfileText(file.text, WithLineEnds(fresh.certificateBody, lineEnd),
                                               WithLineEnds(fresh.keyBody, lineEnd), fresh.keyLabel);
        if (uniform) {
            renewed = WithLineEnds(renewed, lineEnd);
        }
        held.replace(renewed, file.encoding);
        m_context.out << "Renewed the client certificate in " << *m_invocation.file << '\n'
                      << "Old certificate: " << (old ? ExpiryText(*old, now) : "unreadable") << '\n'
                      << "New certificate: " << ExpiryText(fresh.certificate, m_context.services.clock()) << '\n';
        const int failed = imported.renew(fresh);
        const int failedCopies = copies.renew(fresh);
        if (failed) {
            throw Failure(std::to_string(failed) + " NetworkManager connection" + (failed == 1 ? "" : "s") +
                          " could not be renewed");
        }
        if (failedCopies) {
            throw Failure(CopiesNotRenewedText(failedCopies));
        }
    }

    // A daily renewal is only registered for a profile that renew would take.
    void schedule()
    {
        const QString path = AbsoluteProfilePath(PathOf(*m_invocation.file));
        RequireRenewable(LoadTextFile(path), *m_invocation.file);
        const std::string name = ScheduleRenewal(QDir::toNativeSeparators(path).toStdString());
        m_context.out << "Scheduled the daily renewal of " << QDir::toNativeSeparators(path).toStdString() << ": "
                      << name << '\n';
    }

    // The file itself may be gone by now.
    void unschedule()
    {
        const QString path = QDir::toNativeSeparators(AbsoluteProfilePath(PathOf(*m_invocation.file)));
        const std::string name = UnscheduleRenewal(path.toStdString());
        m_context.out << "Removed the daily renewal of " << path.toStdString() << ": " << name << '\n';
    }

    void show()
    {
        const DecodedText file = LoadTextFile(PathOf(*m_invocation.file));
        const ProfileSummary summary = SummarizeProfile(file.text);
        const auto value = [](const std::string& text) { return text.empty() ? std::string("(none)") : text; };
        std::ostream& out = m_context.out;
        out << "Remote host:       " << value(summary.remoteHost) << '\n'
            << "Port:              " << value(summary.remotePort) << '\n'
            << "Protocol:          " << value(summary.protocol) << '\n';
        const std::string block = ProfileCertificateBlock(file.text);
        const std::optional<CertificateFacts> facts = m_reader.certificate(block);
        if (facts) {
            const LocalDateTime now = m_context.services.clock();
            const int days = DaysLeft(facts->notAfter, now);
            out << "Subject:           " << (facts->subject.empty() ? "(none)" : "CN=" + facts->subject) << '\n'
                << "Not before:        " << DateText(facts->notBefore) << '\n'
                << "Not after:         " << DateText(facts->notAfter) << '\n'
                << "Days left:         " << (days >= 0 && now >= facts->notBefore ? std::to_string(days)
                                                                                   : DaysLeftText(*facts, now))
                << '\n';
        } else {
            out << "Certificate:       " << (block.empty() ? "(none)" : "does not parse") << '\n';
        }
        out << "DNS hook lines:    " << (summary.resolvConfHooks ? "yes" : "no") << '\n';
    }

private:
    // The first three steps, as the window runs them.
    std::vector<GatewayDetails> retrieveGateways(ConversionState& state)
    {
        step("Getting provider data");
        FetchProviderDocument(state, m_settings, m_fetch);
        step("Getting the CA certificate");
        FetchCaCertificate(state, m_fetch, m_reader);
        step("Getting the VPN capabilities");
        FetchServiceDocument(state, m_fetch);
        return ReadGatewayDetails(*state.serviceDoc);
    }

    // NetworkManager's copies of a profile's credentials (cli/ConnectionRenewal.h).
    ConnectionRenewalContext connections() const
    {
        const LocalDateTime now = m_context.services.clock();
        return {&ListOpenVpnConnections, m_reader, m_context.out, m_context.err, m_invocation.verbose,
                [now](const CertificateFacts& facts) { return ExpiryText(facts, now); }};
    }

    static std::string line(const GatewayDetails& gateway)
    {
        // A gateway whose document names no transports is taken as OpenVPN's.
        const std::string transports = gateway.transports.empty() && gateway.offersOpenVpn
                                           ? std::string("openvpn")
                                           : Joined(gateway.transports, ",");
        return gateway.host + '\t' + gateway.location + '\t' + Joined(gateway.protocols, ",") + '\t' +
               Joined(gateway.ports, ",") + '\t' + transports;
    }

    void step(const std::string& what) const
    {
        if (m_context.progress) {
            m_context.err << what << "...\n" << std::flush;
        }
    }

    const Invocation& m_invocation;
    CommandLineContext& m_context;
    Settings m_settings;
    FetchFunction m_fetch;
    PemReader m_reader;
};

// One line, whatever the message holds.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Results that never reached their reader are no results: standard output
// on a full disk or a closed pipe fails the command, whatever it was.
int Finished(CommandLineContext& context, int status)
{
    const bool failedBefore = !context.out;
    errno = 0;
    context.out.flush();
    if (context.out) {
        return status;
    }
    const int error = failedBefore ? 0 : errno;
    context.err << "corvinel-cli: Unable to write to standard output"
                << (error != 0 ? ": " + OneLine(MessageText(std::strerror(error))) : std::string(".")) << '\n';
    return status == 0 ? 1 : status;
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments, CommandLineContext& context)
{
    Invocation invocation;
    try {
        invocation = ParseArguments(arguments);
    } catch (const UsageError& error) {
        const std::string name = CommandName(error.command());
        const std::string program = "corvinel-cli" + (name.empty() ? "" : " " + name);
        context.err << program << ": " << error.what() << '\n' << "Try \"" << program << " --help\".\n";
        return 2;
    }
    if (invocation.help) {
        context.out << HelpText(invocation.command, context.settings);
        return Finished(context, 0);
    }
    if (invocation.version) {
        context.out << "corvinel-cli " << CORVINEL_VERSION << '\n';
        return Finished(context, 0);
    }

    try {
        Commands commands(invocation, context);
        switch (invocation.command) {
        case Command::Gateways:
            commands.gateways();
            break;
        case Command::Generate:
            commands.generate();
            break;
        case Command::Renew:
            commands.renew();
            break;
        case Command::Schedule:
            commands.schedule();
            break;
        case Command::Show:
            commands.show();
            break;
        case Command::Unschedule:
            commands.unschedule();
            break;
        case Command::None:
            break;
        }
    } catch (const Failure& failure) {
        context.out << std::flush;
        const std::string message = invocation.verbose ? MessageWithCause(failure) : failure.what();
        context.err << "corvinel-cli: " << OneLine(MessageText(message)) << '\n';
        return Finished(context, 1);
    } catch (const std::exception& failure) {
        context.out << std::flush;
        context.err << "corvinel-cli: " << OneLine(MessageText(failure.what())) << '\n';
        return Finished(context, 1);
    }
    return Finished(context, 0);
}

} // namespace corvinel
