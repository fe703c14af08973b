// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "cli/Arguments.h"
#include "cli/ConnectionRenewal.h"
#include "cli/HelpText.h"
#include "cli/ProfileCopies.h"
#include "cli/RenewalSchedule.h"
#include "core/Certificate.h"
#include "core/Chars.h"
#include "core/Credentials.h"
#include "core/Failure.h"
#include "core/Gateways.h"
#include "core/Profile.h"
#include "core/ProfileSummary.h"
#include "core/Provider.h"
#include "core/Renewal.h"
#include "core/ServiceDocument.h"
#include "core/TextEncoding.h"
#include "system/FileAccess.h"
#include "system/MessageText.h"
#include "system/SystemRegionalSettings.h"
#include "system/TextFile.h"

#include "corvinel-version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>

namespace corvinel {

namespace {

using namespace std::chrono_literals;

// How long a gateway may take to answer. The help of --latency and the message in generate() spell
// out the 2 seconds and have to change with it.
constexpr auto ConnectLimit = 2s;
// Shared by the two places in generate() that find no OpenVPN gateway at all, with "fastest" and
// with the default choice.
constexpr const char* NoOpenVpnGateway = "The service lists no gateway that offers OpenVPN";

// A plain function, so that generate() can hand it to the standard algorithms by name.
bool OffersOpenVpn(const GatewayDetails& gateway)
{
    return gateway.offersOpenVpn;
}

// The separator goes in only once there is text before it, so an empty first part leaves no mark:
// "", "a", "b" with "," gives "a,b".
std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// A missing time means either that the gateway did not answer or that it was not measured;
// gateways() tells the two apart by asking DefaultPort again.
struct Measured {
    GatewayDetails gateway;
    std::optional<std::chrono::microseconds> time;
};

// Connect times by host and port, each measured once in a run.
using ConnectTimes = std::map<std::pair<std::string, std::string>, std::optional<std::chrono::microseconds>>;

// Connect times to the port portOf gives each gateway (nothing: not
// measured), fastest first, then the ones that did not answer or were not
// measured, in the service's order. Times in known are not measured again.
std::vector<Measured> MeasureGateways(const std::vector<GatewayDetails>& gateways,
                                      const std::function<std::optional<std::string>(const GatewayDetails&)>& portOf,
                                      const ConnectTimesFunction& connectTimes, ConnectTimes& known)
{
    // Runs parallel to `gateways`, one entry each, while `endpoints` holds just those still to be
    // measured.
    std::vector<std::optional<std::string>> ports;
    std::vector<Endpoint> endpoints;
    for (const GatewayDetails& gateway : gateways) {
        ports.push_back(portOf(gateway));
        if (ports.back() && !known.contains({gateway.host, *ports.back()})) {
            endpoints.push_back({gateway.host, std::stoi(*ports.back())});
        }
    }
    if (!endpoints.empty()) {
        // All open endpoints go out in one call, and the times are read back by index, so
        // `connectTimes` has to return one entry per endpoint in the same order.
        const auto times = connectTimes(endpoints, ConnectLimit);
        for (std::size_t e = 0; e < endpoints.size(); ++e) {
            // A gateway that did not answer is stored as well, with no time, so it is not tried
            // again. The key is rebuilt from the number and has to equal the text looked up below:
            // "1194" becomes 1194 and "1194" again.
            known[{endpoints[e].host, std::to_string(endpoints[e].port)}] = times[e];
        }
    }
    std::vector<Measured> measured;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
        measured.push_back({gateways[i], ports[i] ? known[{gateways[i].host, *ports[i]}] : std::nullopt});
    }
    // A measured time sorts before a missing one and a short one before a long one; two missing
    // times compare equal and keep their order. From 30 ms, none, 12 ms, none comes 12 ms, 30 ms,
    // none, none.
    std::stable_sort(measured.begin(), measured.end(), [](const Measured& a, const Measured& b) {
        return a.time.has_value() && (!b.time.has_value() || *a.time < *b.time);
    });
    return measured;
}

// The port a profile for the gateway takes by default; nothing for a
// gateway no profile can be made for.
std::optional<std::string> DefaultPort(const GatewayDetails& gateway)
{
    // Asked with no wish for a port or protocol. The choice below is made only for a gateway that
    // passes this test.
    if (!OffersOpenVpnOn(gateway, std::nullopt, std::nullopt)) {
        return std::nullopt;
    }
    return ChoosePortAndProtocol(gateway, std::nullopt, std::nullopt).port;
}

// Local date and time as "2026-12-16 08:15:00": the same in every locale,
// for people and scripts alike.
std::string DateText(LocalDateTime value)
{
    const CivilDateTime civil = ToCivil(value);
    char text[32];
    // Fields are padded with zeros, so four-digit years give texts of 19 characters that sort by
    // time.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", civil.year, civil.month, civil.day, civil.hour,
                  civil.minute, civil.second);
    return text;
}

// The wording shared by renew()'s own output and the connection renewals, which get it through
// connections().
std::string ExpiryText(const CertificateFacts& facts, LocalDateTime now)
{
    return "valid until " + DateText(facts.notAfter) + " (" + DaysLeftText(facts, now) + ")";
}

std::string MillisecondsText(std::chrono::microseconds time)
{
    char text[32];
    // One decimal is enough to compare gateways: 12345 microseconds print as "12.3 ms".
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
    RequireRenewableProfile(file.text, "The file \"" + name + "\"");
}

// Runs one command of one command line. RunCommandLine builds it and calls the method that the
// command's entry names; results go to `out`, progress to `err`, and a command that cannot finish
// throws. The methods rely on ParseArguments having checked that the required arguments are there.
// The invocation and the context are held by reference and must outlive it.
class Commands {
public:
    Commands(const Invocation& invocation, CommandLineContext& context)
        : m_invocation(invocation), m_context(context), m_settings(context.settings), m_fetch(context.services.fetch),
          m_checks(context.services.checks)
    {
        // Changes this object's copy of the settings; the context's own keep the default provider.
        if (invocation.provider) {
            m_settings.providerDocumentUrl = *invocation.provider;
        }
    }

    // Without --latency the lines keep the service's order. With it they are sorted by connect
    // time and get one more column.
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
        ConnectTimes times;
        for (const Measured& entry : MeasureGateways(details, DefaultPort, m_context.services.connectTimes, times)) {
            // The measurement keeps no port, so DefaultPort is asked again: a gateway with a port
            // but no time was tried and did not answer, one without a port was never tried.
            m_context.out << line(entry.gateway) << '\t'
                          << (entry.time                   ? MillisecondsText(*entry.time)
                              : DefaultPort(entry.gateway) ? "unreachable"
                                                           : "not measured")
                          << '\n';
        }
    }

    // Picks the gateway, port, protocol and fallbacks before asking for a certificate, so a wrong
    // --gateway or --port costs no certificate. The file is written last, from a complete profile.
    // --output is a required option, so its value is there to be read.
    void generate()
    {
        // Before the service issues a key that would have nowhere to go.
        CheckTextFileCanBeSaved(*m_invocation.output);
        ConversionState state;
        const std::vector<GatewayDetails> details = retrieveGateways(state);
        const std::optional<std::string>& port = m_invocation.port;
        const std::optional<std::string>& proto = m_invocation.proto;
        // Filled by "fastest" and used again by fallbackGateways(), so that a host already tried
        // on the chosen port is not tried twice.
        ConnectTimes times;
        GatewayDetails chosen;
        if (m_invocation.gateway == "fastest") {
            // Tested apart from the port and protocol below, so that a service without any OpenVPN
            // gateway is not blamed on the user's --port or --proto.
            if (std::none_of(details.begin(), details.end(), OffersOpenVpn)) {
                throw Failure(NoOpenVpnGateway);
            }
            // Among those that offer the port and protocol asked for, each
            // measured on the port its profile would use.
            const auto portOf = [&](const GatewayDetails& g) -> std::optional<std::string> {
                // With --port 443 the gateways that offer it are measured on 443. Without --port
                // each is measured on its own choice, so the ports compared may differ between
                // gateways.
                return OffersOpenVpnOn(g, port, proto) ? std::optional(ChoosePortAndProtocol(g, port, proto).port)
                                                       : std::nullopt;
            };
            // Also makes sure that the list is not empty and that at least one gateway gets
            // measured.
            if (std::none_of(details.begin(), details.end(),
                             [&](const GatewayDetails& g) { return OffersOpenVpnOn(g, port, proto); })) {
                throw Failure("The service lists no gateway that offers OpenVPN" +
                              (port ? " on port " + *port : std::string()) + (proto ? " over " + *proto : ""));
            }
            step("Measuring the connect time to each gateway");
            const std::vector<Measured> measured =
                MeasureGateways(details, portOf, m_context.services.connectTimes, times);
            // The list is sorted with answers first, so a first entry without a time means that
            // none answered. There is a first entry because the check above found a gateway.
            if (!measured.front().time) {
                throw Failure("No gateway answered within 2 seconds");
            }
            chosen = measured.front().gateway;
        } else if (m_invocation.gateway) {
            // Hosts are compared exactly, upper and lower case included.
            const auto named = [&](const GatewayDetails& g) { return g.host == *m_invocation.gateway; };
            if (std::none_of(details.begin(), details.end(), named)) {
                throw Failure("The service lists no gateway \"" + *m_invocation.gateway + "\"");
            }
            // A host listed twice may offer OpenVPN in either entry.
            const auto entry = std::find_if(details.begin(), details.end(),
                                            [&](const GatewayDetails& g) { return named(g) && g.offersOpenVpn; });
            // The host is listed, as the check above showed, but none of its entries offers
            // OpenVPN; this gets a message of its own.
            if (entry == details.end()) {
                throw Failure("The gateway \"" + *m_invocation.gateway + "\" offers no OpenVPN transport");
            }
            chosen = *entry;
        } else {
            // The window's default is the first gateway listed; one that
            // offers no OpenVPN would make a profile that never connects.
            const auto first = std::find_if(details.begin(), details.end(), OffersOpenVpn);
            if (first == details.end()) {
                throw Failure(NoOpenVpnGateway);
            }
            chosen = *first;
        }
        // The gateway's own ports, not the window's fixed list: a profile
        // for a port the gateway does not serve never connects.
        const PortAndProtocol choice = ChoosePortAndProtocol(chosen, port, proto);
        state.selGateway = chosen.host;
        state.selPort = choice.port;
        state.selProto = choice.protocol;
        // Without --os the system that ConversionState starts with stays.
        state.selOS = m_invocation.os.value_or(state.selOS);
        const std::vector<std::string> fallbacks = fallbackGateways(details, chosen.host, choice, times);

        step("Getting a client certificate");
        // Puts the certificate and key into `state`, from which RenderProfile builds the text
        // together with what the earlier steps left there.
        FetchClientCredentials(state, m_fetch, m_context.services.clock, m_checks);
        const std::optional<std::string> profile =
            RenderProfile(state, m_settings, SystemRegionalSettings(), fallbacks);
        // Thrown before anything is saved, so an existing file at --output stays as it was.
        if (!profile) {
            throw Failure("The service's CA certificate or client certificate is empty");
        }
        // The bytes the window's Download writes: each line with CR LF, UTF-8.
        SaveTextFile(*m_invocation.output, LinesEndingInCrLf(*profile), TextFileEncoding{});
        // With two fallbacks this reads "Saved the profile for A (then B, C), port 443, TCP, Linux
        // to FILE".
        m_context.out << "Saved the profile for " << state.selGateway
                      << (fallbacks.empty() ? "" : " (then " + Joined(fallbacks, ", ") + ")") << ", port "
                      << state.selPort << ", " << state.selProto << ", " << state.selOS << " to "
                      << *m_invocation.output << '\n';
    }

    // With FILE, everything that can refuse is asked first: the lock, the profile's form, the
    // remaining days, the connections, the copies and the file's replacement. Only then is a
    // certificate requested. The profile is replaced first, then the connections and the copies
    // follow. Without FILE the named connection alone is renewed.
    void renew()
    {
        // ParseArguments lets FILE be missing only when --connection is given, so the connection's
        // name can be read here.
        if (!m_invocation.file) {
            // The certificate is requested in the callback, so whether and when that happens is up
            // to RenewNamedConnection, which also gets the limit on remaining days.
            RenewNamedConnection(connections(), *m_invocation.connection, m_invocation.expiresWithinDays,
                                 m_context.services.clock(), [&](const RenewalSubject& subject) {
                                     step("Getting a new client certificate");
                                     return RenewCredentials(m_settings, subject, m_fetch, m_checks,
                                                             m_context.services.clock);
                                 });
            return;
        }
        // The path as given, a name's bytes as they are (cli/main.cpp).
        const std::string& path = *m_invocation.file;
        // Held until the end: a second renewal of the file waits or gives up.
        const RenewalFile held(path);
        // A reference into `held`, which stays alive until the method returns.
        const DecodedText& file = held.contents();
        RequireRenewable(file, *m_invocation.file);
        // A certificate that cannot be read is renewed whatever the option says.
        const std::string oldBlock = ProfileCertificateBlock(file.text);
        const std::optional<CertificateFacts> old = m_checks.certificate(oldBlock);
        const LocalDateTime now = m_context.services.clock();
        // Stops only when more days are left than asked for: with 10 given, a certificate with 11
        // days left is kept and one with 10 is renewed.
        if (old && m_invocation.expiresWithinDays && DaysLeft(old->notAfter, now) > *m_invocation.expiresWithinDays) {
            m_context.out << "The certificate in " << *m_invocation.file << " is " << ExpiryText(*old, now)
                          << "; nothing to do.\n";
            return;
        }

        // A renewal that could not be saved must not have a certificate
        // issued: neither the profile nor a connection it names.
        ImportedConnections imported(connections(), ProfileSubject(file.text), m_invocation.connection);
        // Gets the certificate block read before the replacement, since the copies are known by
        // the old certificate and the file will soon hold the new one.
        ProfileCopies copies({OpenVpnGuiConfigFolders(), m_context.out, m_context.err, m_invocation.verbose}, oldBlock,
                             path);
        // The last test before a certificate is requested.
        held.checkCanBeReplaced();
        step("Getting a new client certificate");
        // Works on the text alone; nothing on disk changes until replace() below.
        const RenewedProfile renewed = RenewProfile(m_settings, file.text, m_fetch, m_checks, m_context.services.clock);
        const ClientCredentials& fresh = renewed.credentials;
        // Writes in the encoding the file was read with.
        held.replace(renewed.text, file.encoding);
        // The clock is read anew for the new certificate, because the request in between takes
        // time. Only the old certificate can be unreadable here.
        m_context.out << "Renewed the client certificate in " << *m_invocation.file << '\n'
                      << "Old certificate: " << (old ? ExpiryText(*old, now) : "unreadable") << '\n'
                      << "New certificate: " << ExpiryText(fresh.certificate, m_context.services.clock()) << '\n';
        if (renewed.caReplaced) {
            m_context.out << CaReplacedNotice << '\n';
        }
        // Both renewals run before either count is looked at, so a connection that fails does not
        // keep the copies from being renewed.
        const int failed = imported.renew(fresh, renewed.newServiceCa);
        const int failedCopies = copies.renew(renewed);
        if (failed) {
            // Thrown although the profile itself is already renewed and stays so; it makes the
            // exit status 1. One failure reads "1 NetworkManager connection could not be renewed",
            // two read "2 NetworkManager connections ...".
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
        // The path a timer or task started from anywhere finds the file at.
        const std::string path = AbsoluteFilePath(*m_invocation.file);
        // Comes before the registration, so a profile that is refused leaves no timer or task
        // behind. The message names the file as the user gave it.
        RequireRenewable(LoadTextFile(path), *m_invocation.file);
        const std::string name = ScheduleRenewal(path);
        m_context.out << "Scheduled the daily renewal of " << path << ": " << name << '\n';
    }

    // The file itself may be gone by now.
    void unschedule()
    {
        // Made absolute in the same way as in schedule(), so that the same FILE leads to the same
        // path.
        const std::string path = AbsoluteFilePath(*m_invocation.file);
        const std::string name = UnscheduleRenewal(path);
        m_context.out << "Removed the daily renewal of " << path << ": " << name << '\n';
    }

    // Reads the file and changes nothing. A certificate that cannot be read is part of the answer
    // and not a failure, so the remaining lines are still printed.
    void show()
    {
        const DecodedText file = LoadTextFile(*m_invocation.file);
        const ProfileSummary summary = SummarizeProfile(file.text);
        // Puts "(none)" for an empty value, so no label stands without text.
        const auto value = [](const std::string& text) { return text.empty() ? std::string("(none)") : text; };
        std::ostream& out = m_context.out;
        out << "Remote host:       " << value(summary.remoteHost) << '\n'
            << "Port:              " << value(summary.remotePort) << '\n'
            << "Protocol:          " << value(summary.protocol) << '\n';
        const std::string block = ProfileCertificateBlock(file.text);
        const std::optional<CertificateFacts> facts = m_checks.certificate(block);
        if (facts) {
            // Read once, so that the day count and the test against the start date refer to the
            // same moment.
            const LocalDateTime now = m_context.services.clock();
            const int days = DaysLeft(facts->notAfter, now);
            // The days are a bare number while the certificate is valid, such as "12", which a
            // script can read. Once the day count is negative or before the start date, the words
            // of DaysLeftText stand there instead.
            out << "Subject:           " << (facts->subject.empty() ? "(none)" : "CN=" + facts->subject) << '\n'
                << "Not before:        " << DateText(facts->notBefore) << '\n'
                << "Not after:         " << DateText(facts->notAfter) << '\n'
                << "Days left:         "
                << (days >= 0 && now >= facts->notBefore ? std::to_string(days) : DaysLeftText(*facts, now)) << '\n';
        } else {
            // Three cases: a block was found but is no certificate, no block and no reported
            // problem, or a block that could not be taken out of the profile, with the reason.
            out << "Certificate:       "
                << (!block.empty()                       ? "does not parse"
                    : summary.certificateProblem.empty() ? "(none)"
                                                         : "<cert> block cannot be read: " + summary.certificateProblem)
                << '\n';
        }
        out << "DNS hook lines:    " << (summary.resolvConfHooks ? "yes" : "no") << '\n';
    }

private:
    // The first three steps, as the window runs them.
    std::vector<GatewayDetails> retrieveGateways(ConversionState& state)
    {
        // The order is fixed: each step leaves its result in `state` for the ones after it, and
        // only the first gets the settings with the provider's address. The service document is
        // read at the end, once the third step has filled it in.
        step("Getting provider data");
        FetchProviderDocument(state, m_settings, m_fetch);
        step("Getting the CA certificate");
        FetchCaCertificate(state, m_fetch, m_checks);
        step("Getting the VPN capabilities");
        FetchServiceDocument(state, m_fetch);
        return ReadGatewayDetails(*state.serviceDoc);
    }

    // Up to --fallbacks other gateways that offer the chosen port and
    // protocol, nearest first; in the service's order when none answers.
    std::vector<std::string> fallbackGateways(const std::vector<GatewayDetails>& details, const std::string& chosen,
                                              const PortAndProtocol& choice, ConnectTimes& times) const
    {
        // Returns before any measuring, so a profile without fallbacks costs no connections.
        if (m_invocation.fallbacks == 0) {
            return {};
        }
        std::vector<GatewayDetails> candidates;
        // Starts with the chosen host, so that it never becomes its own fallback.
        std::set<std::string> hosts{chosen};
        for (const GatewayDetails& gateway : details) {
            // A host is noted only when its entry offers the port and protocol. If its first entry
            // does not, a second one still can; once taken, further entries of the same host are
            // skipped.
            if (OffersOpenVpnOn(gateway, choice.port, choice.protocol) && hosts.insert(gateway.host).second) {
                candidates.push_back(gateway);
            }
        }
        // Announces the step only when something is left to measure. After "fastest" a candidate
        // may have been tried on another port than the chosen one, and that time does not count
        // here.
        if (std::any_of(candidates.begin(), candidates.end(), [&](const GatewayDetails& g) {
                return !times.contains({g.host, choice.port});
            })) {
            step("Measuring the connect time to each fallback gateway");
        }
        const auto measured = MeasureGateways(
            candidates, [&](const GatewayDetails&) { return std::optional(choice.port); },
            m_context.services.connectTimes, times);
        std::vector<std::string> fallbacks;
        // Gateways that did not answer come last but are still taken: with --fallbacks 2 and the
        // times none, 20 ms, none, the result is the second candidate and then the first.
        for (std::size_t i = 0; i < measured.size() && i < static_cast<std::size_t>(m_invocation.fallbacks); ++i) {
            fallbacks.push_back(measured[i].gateway.host);
        }
        return fallbacks;
    }

    // NetworkManager's copies of a profile's credentials (cli/ConnectionRenewal.h).
    ConnectionRenewalContext connections() const
    {
        // Taken once and copied into the function below, so the expiry texts made with this
        // context count from the same moment.
        const LocalDateTime now = m_context.services.clock();
        return {&ListOpenVpnConnections, m_checks,
                m_context.out,           m_context.err,
                m_invocation.verbose,    [now](const CertificateFacts& facts) { return ExpiryText(facts, now); }};
    }

    // Five columns with a tab between them. Empty ones keep their tabs, so a script finds each
    // column at its place; --latency appends a sixth.
    static std::string line(const GatewayDetails& gateway)
    {
        // A gateway whose document names no transports is taken as OpenVPN's.
        const std::string transports = gateway.transports.empty() && gateway.offersOpenVpn
                                           ? std::string("openvpn")
                                           : Joined(gateway.transports, ",");
        return gateway.host + '\t' + gateway.location + '\t' + Joined(gateway.protocols, ",") + '\t' +
               Joined(gateway.ports, ",") + '\t' + transports;
    }

    // Goes to the error stream, so that results sent to a file or a pipe stay free of it, and is
    // flushed because a slow request usually follows.
    void step(const std::string& what) const
    {
        if (m_context.progress) {
            m_context.err << what << "...\n" << std::flush;
        }
    }

    const Invocation& m_invocation;
    CommandLineContext& m_context;
    // Copies, so that --provider can replace the address for this run alone.
    Settings m_settings;
    FetchFunction m_fetch;
    CertificateChecks m_checks;
};

// The options and commands of corvinel-cli, each described once: the
// parser, --help and the man page's synopsis read them from here.

const Option ProviderOption{
    .name = "--provider",
    .value = "URL",
    .help = "another provider document of the same kind of service\n"
            "(default {provider})",
    .keep = [](Invocation& invocation, const std::string& value) { invocation.provider = value; },
};

// Has no `value`, which makes it a flag: the parser calls `keep` with an empty text and refuses
// "--latency=...".
const Option LatencyOption{
    .name = "--latency",
    .help = "add the time a TCP connection takes to come up to the\n"
            "port a profile for the gateway takes by default, eight\n"
            "measured at a time and each given up after 2 seconds;\n"
            "fastest first, \"unreachable\" and \"not measured\" (no\n"
            "OpenVPN) last",
    .keep = [](Invocation& invocation, const std::string&) { invocation.latency = true; },
};

// Any text is taken here, as the hosts are known only once the service has answered. "fastest" is
// compared exactly in generate(), so "Fastest" would be looked up as a host.
const Option GatewayOption{
    .name = "--gateway",
    .value = "HOST",
    .synopsis = "HOST|fastest",
    .help = "a host that \"corvinel-cli gateways\" lists with OpenVPN,\n"
            "or \"fastest\" for the lowest connect time on the port\n"
            "its profile takes (default: the first listed that\n"
            "offers OpenVPN)",
    .keep = [](Invocation& invocation, const std::string& value) { invocation.gateway = value; },
};

// Checks the form alone, so that a mistyped port fails before any request is made. MeasureGateways
// later turns the text into a number.
const Option PortOption{
    .name = "--port",
    .value = "PORT",
    .help = "one of the gateway's OpenVPN ports (default: 1194, 80\n"
            "or 53, the first the gateway offers, else its first)",
    // Which ports the gateway offers is known once the service has answered.
    .keep =
        [](Invocation& invocation, const std::string& value) {
            if (!IsPortText(value)) {
                throw InvalidValue("--port must be a port number from 1 to 65535, not \"" + value + "\"");
            }
            invocation.port = value;
        },
};

// The choices are the spellings kept and passed on to the profile; "udp" on the command line is
// stored as "UDP". When the option is left out, ChoosePortAndProtocol decides.
const Option ProtoOption{
    .name = "--proto",
    .value = "PROTO",
    .choices = {"TCP", "UDP"},
    .help = "tcp or udp, as the gateway offers (default: tcp if it\n"
            "does)",
    .keep = [](Invocation& invocation, const std::string& value) { invocation.proto = value; },
};

// The spelling given here ends up in the state that RenderProfile reads: "macos" is kept as
// "macOS".
const Option OsOption{
    .name = "--os",
    .value = "SYSTEM",
    .choices = {"Windows", "Linux", "macOS"},
    .help = "windows, linux or macos (default windows); linux adds\n"
            "the lines that run update-resolv-conf, windows the\n"
            "line that keeps DNS inside the tunnel",
    .keep = [](Invocation& invocation, const std::string& value) { invocation.os = value; },
};

// The choices admit nothing but these three texts, so the conversion to a number cannot fail. A
// higher limit needs a further choice and a new help text.
const Option FallbacksOption{
    .name = "--fallbacks",
    .value = "N",
    .choices = {"0", "1", "2"},
    .help = "0 to 2 (default 0): add up to N other gateways with the\n"
            "same port and protocol as further remotes, nearest\n"
            "first, tried in turn when a gateway does not answer\n"
            "within 10 seconds; the gateway's name is then not\n"
            "checked, only that its certificate is the service's",
    .keep = [](Invocation& invocation, const std::string& value) { invocation.fallbacks = std::stoi(value); },
};

// `required` makes the parser refuse a command line without it, and generate() reads the value
// without asking again.
const Option OutputOption{
    .name = "--output",
    .value = "FILE",
    .help = "where to save the profile (required)",
    .required = true,
    .keep = [](Invocation& invocation, const std::string& value) { invocation.output = value; },
};

// Also what `renew` accepts in place of FILE. Given together with FILE, it is handed to
// ImportedConnections as the connection to renew.
const Option ConnectionOption{
    .name = "--connection",
    .value = "NAME",
    .help = "the NetworkManager connection (its name or UUID) to\n"
            "renew instead of looking for those imported from FILE",
    .keep = [](Invocation& invocation, const std::string& value) { invocation.connection = value; },
};

// The length is tested before the conversion, so std::stoi never meets a number too large for an
// int; 36500 itself has five digits. An empty value does not get this far, as the parser refuses
// it.
const Option ExpiresWithinOption{
    .name = "--if-expires-within",
    .value = "DAYS",
    .help = "renew only when the certificate has DAYS days left or\n"
            "fewer; otherwise say so and change nothing",
    .keep =
        [](Invocation& invocation, const std::string& value) {
            // Up to a hundred years; anything else is a mistake, not a wish.
            if (value.size() > 5 || !AllAsciiDigits(value) || std::stoi(value) > 36500) {
                throw InvalidValue("--if-expires-within must be a number of days from 0 to 36500, not \"" + value +
                                   "\"");
            }
            invocation.expiresWithinDays = std::stoi(value);
        },
};

// A command and what runs it.
struct Entry {
    // CommandTable() hands out this member's address, and RunCommandLine finds the entry again by
    // comparing addresses, so an entry must stay where it is.
    Command command;
    void (Commands::*run)();
};

// The table is built on the first call and does not change afterwards, so pointers into it stay
// valid for the whole run. A new command needs one entry here and a method of Commands; its place
// in the list is its place in the command table.
const std::vector<Entry>& Entries()
{
    static const std::vector<Entry> entries = {
        {{
             .name = "gateways",
             .summary = "list the service's gateways",
             .options = {&LatencyOption, &ProviderOption},
             .description = "Fetches the provider document, the CA certificate and the VPN capabilities,\n"
                            "and prints one line per gateway: host, location, OpenVPN protocols, OpenVPN\n"
                            "ports, transports, separated by tabs. A gateway whose transports leave out\n"
                            "openvpn has empty protocols and ports: no profile can be made for it.\n",
         },
         &Commands::gateways},
        {{
             .name = "generate",
             .summary = "save a new profile with a new client certificate",
             .options = {&GatewayOption, &PortOption, &ProtoOption, &OsOption, &FallbacksOption, &OutputOption,
                         &ProviderOption},
             .description = "Fetches the provider document, the CA certificate, the VPN capabilities and a\n"
                            "new client certificate, and saves the profile for the chosen gateway, port,\n"
                            "protocol and system to FILE: without fallbacks, the bytes the window's\n"
                            "Download saves for the same choices. The file is replaced at once; a new one\n"
                            "is readable by its owner only.\n",
         },
         &Commands::generate},
        {{
             .name = "renew",
             .summary = "put a new client certificate and key into a profile",
             .options = {&ConnectionOption, &ExpiresWithinOption},
             .takesFile = true,
             .orInsteadOfFile = &ConnectionOption,
             .description = "Fetches a new client certificate and key and puts them in place of those in\n"
                            "the profile FILE, which keeps its encoding, line ends, owner, group, mode and\n"
                            "extended attributes and is replaced at once. Prints the old and the new\n"
                            "certificate's expiry. A second renewal of the same file meanwhile waits 3\n"
                            "seconds, then gives up; a file changed meanwhile is left as it is.\n"
                            "\n"
                            "Then the NetworkManager connections imported from FILE (those whose cert\n"
                            "file holds the certificate FILE held) get the new certificate and key in\n"
                            "their cert and key files, which keep their owner and mode. A connection\n"
                            "that cannot be renewed is named with the reason and makes the exit status 1.\n"
                            "Without FILE, --connection renews that connection alone, trusting the CA\n"
                            "in its ca file.\n"
                            "\n"
                            "On Windows, OpenVPN GUI's copies of FILE are renewed too: the profiles in\n"
                            "%USERPROFILE%\\OpenVPN\\config and in the folder of OpenVPN GUI's setting\n"
                            "config_dir, sub-folders included, whose <cert> block holds the certificate\n"
                            "FILE held. Each keeps its encoding and line ends; one that cannot be renewed\n"
                            "is named with the reason and makes the exit status 1.\n",
         },
         &Commands::renew},
        {{
             .name = "schedule",
             .summary = "renew a profile daily once it has 10 days or fewer left",
             .takesFile = true,
             .description = "Has the system run \"corvinel-cli renew FILE --if-expires-within 10\" every\n"
                            "day for this user, and as soon as it can after a day the computer was off.\n"
                            "FILE must be a profile that renew takes; its path is made absolute first.\n"
                            "On Linux it enables and starts the user manager's timer\n"
                            "corvinel-renew@PATH.timer (PATH escaped as systemd-escape --path does) with\n"
                            "systemctl --user; on Windows it registers the task \"Corvinel\\Renew HASH\"\n"
                            "in the Task Scheduler with schtasks, without administrator rights.\n"
                            "Scheduling a file again changes nothing. Exit status 1 when FILE cannot be\n"
                            "read or is no profile to renew (nothing is registered then), or when\n"
                            "systemctl or schtasks refuses (its message on standard error).\n",
         },
         &Commands::schedule},
        {{
             .name = "show",
             .summary = "say what a profile holds",
             .takesFile = true,
             .description = "Prints what the profile FILE holds: remote host, port and protocol, its\n"
                            "client certificate's subject, validity and days left, and whether it runs\n"
                            "update-resolv-conf (the Linux DNS lines).\n",
         },
         &Commands::show},
        {{
             .name = "unschedule",
             .summary = "stop renewing a profile daily",
             .takesFile = true,
             .description = "Stops the daily renewal that \"corvinel-cli schedule FILE\" set up: disables\n"
                            "and stops the timer on Linux, deletes the task on Windows. FILE itself may\n"
                            "be gone. Exit status 1 when systemctl or schtasks refuses (its message on\n"
                            "standard error).\n",
         },
         &Commands::unschedule},
    };
    return entries;
}

// One line, whatever the message holds.
std::string OneLine(std::string text)
{
    // Each character is replaced by itself, so a CR LF leaves two spaces.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Results that never reached their reader are no results: standard output
// on a full disk or a closed pipe fails the command, whatever it was.
int Finished(CommandLineContext& context, int status)
{
    // Noted before the flush: if the stream had failed already, errno says nothing about the
    // cause, and the message goes out without one.
    const bool failedBefore = !context.out;
    // Cleared so that a value found after the flush comes from the flush and not from an earlier
    // call.
    errno = 0;
    context.out.flush();
    if (context.out) {
        return status;
    }
    const int error = failedBefore ? 0 : errno;
    context.err << "corvinel-cli: Unable to write to standard output"
                << (error != 0 ? ": " + OneLine(MessageSentence(std::strerror(error))) : std::string(".")) << '\n';
    // A command that had already failed keeps its status; only a success turns into 1.
    return status == 0 ? 1 : status;
}

} // namespace

const std::vector<const Command*>& CommandTable()
{
    // Pointers to the commands inside Entries(), in the same order. Both tables are static, so a
    // command's address is the same for the parser, the help and RunCommandLine.
    static const std::vector<const Command*> commands = [] {
        std::vector<const Command*> table;
        for (const Entry& entry : Entries()) {
            table.push_back(&entry.command);
        }
        return table;
    }();
    return commands;
}

// Returns the exit status: 0 when the command did its work, 1 when it failed or its output could
// not be written, 2 when the command line was wrong. Arguments are parsed first, help and version
// are answered without building Commands, and the rest runs through the command's entry.
int RunCommandLine(const std::vector<std::string>& arguments, CommandLineContext& context)
{
    Invocation invocation;
    try {
        invocation = ParseArguments(arguments);
    } catch (const UsageError& error) {
        const Command* command = error.command();
        // The command's name is added once it is known, so the hint leads to the right help:
        // "corvinel-cli renew --help", or "corvinel-cli --help" when the command itself was wrong.
        const std::string program = "corvinel-cli" + (command ? " " + std::string(command->name) : "");
        context.err << program << ": " << error.what() << '\n' << "Try \"" << program << " --help\".\n";
        return 2;
    }
    // `command` may be null here, when help was asked for without naming one.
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
        // At most one entry matches, as the comparison is by address. There is a command by now:
        // without one, ParseArguments returns only for help or version and throws otherwise.
        for (const Entry& entry : Entries()) {
            if (&entry.command == invocation.command) {
                (commands.*entry.run)();
            }
        }
    } catch (const Failure& failure) {
        // Brings out the results printed so far before the message, so that the two appear in
        // order on a shared terminal.
        context.out << std::flush;
        // With --verbose the cause follows the message; line breaks in either are turned into
        // spaces below.
        const std::string message = invocation.verbose ? MessageWithCause(failure) : failure.what();
        context.err << "corvinel-cli: " << OneLine(MessageSentence(message)) << '\n';
        return Finished(context, 1);
    } catch (const std::exception& failure) {
        // For exceptions of other kinds, such as those of the standard library. They get the same
        // form and status, with --verbose adding nothing.
        context.out << std::flush;
        context.err << "corvinel-cli: " << OneLine(MessageSentence(failure.what())) << '\n';
        return Finished(context, 1);
    }
    return Finished(context, 0);
}

} // namespace corvinel
