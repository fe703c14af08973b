// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Gateways.h"

#include "core/Chars.h"
#include "core/Failure.h"
#include "core/ServiceDocument.h"

#include <algorithm>
#include <iterator>

namespace corvinel {

namespace {

// Turns the service document's gateway entries into GatewayDetails records, then picks the port
// and protocol for an OpenVPN profile from such a record. Reading is lenient: Find answers null
// for a null or non-object value, so lookups chain without checks, and Text and Texts turn what
// they cannot use into empty results. Choosing is strict: OpenVpnPorts and OpenVpnProtocols filter
// the listed entries, or put fixed choices in place of an empty list, and Choose throws Failure
// when nothing fits. OffersOpenVpnOn judges by the same filtered lists.
const JsonValue* Find(const JsonValue* object, std::string_view name)
{
    return object && object->isObject() ? object->find(name) : nullptr;
}

std::string Text(const JsonValue* value)
{
    if (!value) {
        return {};
    }
    if (value->kind() == JsonValue::Kind::String) {
        return std::string(value->string());
    }
    // ScalarText is for numbers and booleans, so the other kinds must be gone before it is
    // reached.
    if (value->isArray() || value->isObject() || value->kind() == JsonValue::Kind::Null) {
        return {};
    }
    return ScalarText(*value);
}

// Entries without text are dropped, so a list of nothing but nulls reads like a missing one.
std::vector<std::string> Texts(const JsonValue* list)
{
    std::vector<std::string> texts;
    if (list && list->isArray()) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (std::string text = Text(&list->element(i)); !text.empty()) {
                texts.push_back(std::move(text));
            }
        }
    }
    return texts;
}

bool Contains(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// The wanted entry, or the first of the preferred ones that is offered, or
// the first offered.
std::string Choose(const std::vector<std::string>& offered, const std::optional<std::string>& wanted,
                   const std::vector<std::string>& preferred, const std::string& host, const std::string& what,
                   const std::string& one, const std::string& several)
{
    if (offered.empty()) {
        throw Failure("The gateway \"" + host + "\" lists no OpenVPN " + what + " that a profile can use");
    }
    // With 1194 and 80 offered and 443 wanted, the message ends "on port 443, only on ports 1194,
    // 80".
    if (wanted) {
        if (!Contains(offered, *wanted)) {
            throw Failure("The gateway \"" + host + "\" does not offer OpenVPN " + one + " " + *wanted + ", only " +
                          (offered.size() == 1 ? one : several) + " " + Joined(offered));
        }
        return *wanted;
    }
    // The order of preference decides, not the gateway's: 53 and 80 offered gives 80.
    for (const std::string& entry : preferred) {
        if (Contains(offered, entry)) {
            return entry;
        }
    }
    return offered.front();
}

} // namespace

std::vector<GatewayDetails> ReadGatewayDetails(const JsonDocument& serviceDocument)
{
    const JsonValue& root = serviceDocument.root();
    const JsonValue* gateways = Find(&root, "gateways");
    const JsonValue* locations = Find(&root, "locations");
    std::vector<GatewayDetails> details;
    if (!gateways || !gateways->isArray()) {
        return details;
    }
    for (std::size_t i = 0; i < gateways->size(); ++i) {
        const JsonValue* gateway = &gateways->element(i);
        const JsonValue* capabilities = Find(gateway, "capabilities");
        const std::string location = Text(Find(gateway, "location"));
        GatewayDetails entry;
        entry.host = Text(Find(gateway, "host"));
        entry.location = location.empty() ? std::string() : Text(Find(Find(locations, location), "name"));

        const JsonValue* transports = Find(capabilities, "transport");
        const JsonValue* openVpn = nullptr;
        bool namesOpenVpn = false;
        if (transports && transports->isArray()) {
            for (std::size_t t = 0; t < transports->size(); ++t) {
                const JsonValue* transport = &transports->element(t);
                // An element is either an object with a "type" or the plain name itself.
                std::string type = transport->isObject() ? Text(Find(transport, "type")) : Text(transport);
                if (type == "openvpn") {
                    namesOpenVpn = true;
                    // The first object wins; a plain "openvpn" name only sets the flag, as it has
                    // no lists to read.
                    if (!openVpn && transport->isObject()) {
                        openVpn = transport;
                    }
                }
                if (!type.empty()) {
                    entry.transports.push_back(std::move(type));
                }
            }
            // Set only when there is an array: without one the default of true stays, while an
            // array lacking "openvpn", even an empty one, gives false.
            entry.offersOpenVpn = namesOpenVpn;
        }
        if (entry.offersOpenVpn) {
            // Both lists come from one source and are never mixed: a transport with ports but no
            // protocols leaves protocols empty, even if the capabilities list some.
            const JsonValue* source =
                openVpn && (Find(openVpn, "protocols") || Find(openVpn, "ports")) ? openVpn : capabilities;
            entry.protocols = Texts(Find(source, "protocols"));
            entry.ports = Texts(Find(source, "ports"));
        }
        details.push_back(std::move(entry));
    }
    return details;
}

// The order of the tests matters: five digits at most keep std::stoi in range, and AllAsciiDigits
// refuses empty text before front() reads it. "080" and "65536" both fail.
bool IsPortText(const std::string& text)
{
    return text.size() <= 5 && AllAsciiDigits(text) && text.front() != '0' && std::stoi(text) <= 65535;
}

std::vector<std::string> OpenVpnPorts(const GatewayDetails& gateway)
{
    if (gateway.ports.empty()) {
        return {PortChoices.begin(), PortChoices.end()};
    }
    // A list whose entries all fail stays empty instead of falling back to the fixed choices, so
    // Choose then throws.
    std::vector<std::string> ports;
    std::copy_if(gateway.ports.begin(), gateway.ports.end(), std::back_inserter(ports), IsPortText);
    return ports;
}

std::vector<std::string> OpenVpnProtocols(const GatewayDetails& gateway)
{
    if (gateway.protocols.empty()) {
        return {ProtocolChoices.begin(), ProtocolChoices.end()};
    }
    std::vector<std::string> protocols;
    for (const std::string& listed : gateway.protocols) {
        for (const char* choice : ProtocolChoices) {
            // Case is ignored and repeats are dropped: "udp" and "UDP" together give one "UDP".
            if (AsciiLower(listed) == AsciiLower(std::string(choice)) && !Contains(protocols, choice)) {
                protocols.emplace_back(choice);
            }
        }
    }
    return protocols;
}

bool OffersOpenVpnOn(const GatewayDetails& gateway, const std::optional<std::string>& port,
                     const std::optional<std::string>& protocol)
{
    const std::vector<std::string> ports = OpenVpnPorts(gateway);
    const std::vector<std::string> protocols = OpenVpnProtocols(gateway);
    // The flag needs its own test: a gateway without OpenVPN has empty lists, which the calls
    // above turn into the fixed choices.
    return gateway.offersOpenVpn && !ports.empty() && !protocols.empty() && (!port || Contains(ports, *port)) &&
           (!protocol || Contains(protocols, *protocol));
}

PortAndProtocol ChoosePortAndProtocol(const GatewayDetails& gateway, const std::optional<std::string>& port,
                                      const std::optional<std::string>& protocol)
{
    // The window's default first, then its other entries from the end of
    // the list: 1194, 80, 53 and TCP, UDP.
    const std::vector<std::string> ports{"1194", "80", "53"};
    const std::vector<std::string> protocols{ProtocolChoices.begin(), ProtocolChoices.end()};
    // Port and protocol are chosen independently, the port first, so its failure is the one
    // reported when neither fits.
    return {Choose(OpenVpnPorts(gateway), port, ports, gateway.host, "port", "on port", "on ports"),
            Choose(OpenVpnProtocols(gateway), protocol, protocols, gateway.host, "protocol", "over", "over")};
}

} // namespace corvinel
