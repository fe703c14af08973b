// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RenewalSchedule.h"

#include <cstdint>
#include <cstdio>

namespace corvinel {

namespace {

std::string EscapedByte(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

bool PlainInUnitName(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '.';
}

} // namespace

std::string SystemdEscapePath(const std::string& path)
{
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos) {
        return "-";
    }
    const std::size_t last = path.find_last_not_of('/');
    std::string escaped;
    for (std::size_t i = first; i <= last; ++i) {
        const char c = path[i];
        if (c == '/') {
            // "//" is one separator, as in any path.
            if (path[i - 1] != '/') {
                escaped += '-';
            }
        } else if (PlainInUnitName(c) && !(c == '.' && i == first)) {
            escaped += c;
        } else {
            escaped += EscapedByte(static_cast<unsigned char>(c));
        }
    }
    return escaped;
}

std::string RenewalTimerName(const std::string& profile)
{
    return "corvinel-renew@" + SystemdEscapePath(profile) + ".timer";
}

std::string WindowsQuotedArgument(const std::string& argument)
{
    // Backslashes are literal except before a quote: there, and before the
    // closing quote, each one is doubled.
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string XmlEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string RenewalTaskName(const std::string& profileKey)
{
    // FNV-1a: stable across builds and systems, which std::hash is not.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : profileKey) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Corvinel\\Renew ") + text;
}

std::string RenewalTaskXml(const std::string& program, const std::string& profile)
{
    // The action's command line is program and arguments joined, so the
    // program is quoted too: "C:\Program Files\..." must not run C:\Program.
    const std::string command = WindowsQuotedArgument(program);
    const std::string arguments = "renew " + WindowsQuotedArgument(profile) + " --if-expires-within 10";
    // Every day between 10:00 and 16:00, when a desktop is likely on; the
    // spread keeps the service from being asked by every user at once.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n") +
           "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
           "  <RegistrationInfo>\r\n"
           // The profile is named in the action alone: Wine writes a
           // description back without escaping it.
           "    <Description>Renews the client certificate in the OpenVPN profile that the action names when it "
           "has 10 days or fewer left.</Description>\r\n"
           "  </RegistrationInfo>\r\n"
           "  <Triggers>\r\n"
           "    <CalendarTrigger>\r\n"
           "      <StartBoundary>2026-01-01T10:00:00</StartBoundary>\r\n"
           "      <Enabled>true</Enabled>\r\n"
           "      <RandomDelay>PT6H</RandomDelay>\r\n"
           "      <ScheduleByDay>\r\n"
           "        <DaysInterval>1</DaysInterval>\r\n"
           "      </ScheduleByDay>\r\n"
           "    </CalendarTrigger>\r\n"
           "  </Triggers>\r\n"
           "  <Principals>\r\n"
           "    <Principal id=\"Author\">\r\n"
           "      <LogonType>InteractiveToken</LogonType>\r\n"
           "      <RunLevel>LeastPrivilege</RunLevel>\r\n"
           "    </Principal>\r\n"
           "  </Principals>\r\n"
           "  <Settings>\r\n"
           "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
           "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
           "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
           "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
           "    <ExecutionTimeLimit>PT15M</ExecutionTimeLimit>\r\n"
           "    <Enabled>true</Enabled>\r\n"
           "  </Settings>\r\n"
           "  <Actions Context=\"Author\">\r\n"
           "    <Exec>\r\n"
           "      <Command>" +
           XmlEscaped(command) +
           "</Command>\r\n"
           "      <Arguments>" +
           XmlEscaped(arguments) +
           "</Arguments>\r\n"
           "    </Exec>\r\n"
           "  </Actions>\r\n"
           "</Task>\r\n";
}

} // namespace corvinel
