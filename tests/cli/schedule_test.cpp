// SPDX-License-Identifier: GPL-3.0-or-later
// The daily renewal handed to the system's scheduler: the timer's instance
// name against systemd-escape itself, the Windows task definition read by a
// real XML reader, and schedule/unschedule against a real user manager.
#include "cli/CliFixture.h"
#include "cli/PrivateUserManager.h"
#include "cli/RenewalSchedule.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace corvinel::test {
namespace {

// The first two tests call the renewal functions directly and compare their names and XML with an
// outside reader's view. The last one installs the build into a sandbox folder, runs the program
// there as a separate process and asks a private user manager what became of the timer. Its steps
// depend on their order: files are written, then handed to the unprivileged user, then the manager
// starts. The refused calls come before the first successful one, because they are judged by a
// folder that must not exist yet.
TEST(SchedulePieces, PathsAreEscapedAsSystemdEscapeDoes)
{
    // Each path exercises a rule of its own: a dash already in the name, a leading dot, doubled
    // and trailing slashes, the root alone. The bytes \xf6 and \xff are not valid UTF-8, so
    // escaping has to work on bytes, not characters. The literal is split after \xf6 because the
    // "f" of "files" is a hex digit and would be read as part of the escape.
    for (const std::string path :
         {"/home/me/riseup.ovpn", "/home/me/VPN profiles/riseup é.ovpn", "/home/me/.vpn/a-b.ovpn",
          "/srv/back\\slash:colon_under.ovpn", "/home/me//double/", "/", "/50%+tab\t~$x.ovpn", "/.hidden",
          "/home/me/Pr\xf6"
          "files/\xff.ovpn"}) {
        const ProcessResult escaped = RunProcess("/usr/bin/systemd-escape", {"--path", path});
        ASSERT_EQ(escaped.status, 0) << path << escaped.err;
        // systemd-escape ends its output with a newline, which the function's result does not
        // have.
        EXPECT_EQ(SystemdEscapePath(path) + "\n", escaped.out) << path;
    }
    // The leading slash is dropped, the inner ones become dashes and dots stay, so
    // /home/me/vpn.ovpn gives home-me-vpn.ovpn between the @ and the suffix.
    EXPECT_EQ(RenewalTimerName("/home/me/vpn.ovpn"), "corvinel-renew@home-me-vpn.ovpn.timer");
}

// The definition's elements by path ("Task/Settings/StartWhenAvailable"),
// their text as an XML reader gives it back.
std::map<std::string, std::string> Elements(const std::string& xml)
{
    std::map<std::string, std::string> elements;
    QXmlStreamReader reader(QString::fromStdString(xml));
    // Names of the elements open at this point, outermost first; joined with slashes they make the
    // key under which text is stored.
    std::vector<std::string> open;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            open.push_back(reader.name().toString().toStdString());
            // The stack holds one name only at the root, so the version is taken from there and
            // nowhere deeper.
            if (open.size() == 1) {
                elements["Task@version"] = reader.attributes().value("version").toString().toStdString();
            }
        } else if (reader.isEndElement()) {
            open.pop_back();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            std::string path;
            for (const std::string& name : open) {
                path += (path.empty() ? "" : "/") + name;
            }
            // Appended, because the reader may deliver one text in several pieces. Elements
            // repeated under the same path run together too: two DaysInterval elements of 1 would
            // read "11" and fail the comparison.
            elements[path] += reader.text().toString().toStdString();
        }
    }
    // A parse error also ends the loop, so malformed XML shows up here. The check does not stop
    // the test; the caller gets what was read up to the error.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << xml;
    return elements;
}

TEST(SchedulePieces, TaskDefinitionRunsRenewOnTheProfileDaily)
{
    // The space makes the quotes around the command necessary, and the ampersand has to be escaped
    // in the XML for the reader to give it back.
    const std::string program = "C:\\Program Files\\Corvinel & Co\\corvinel-cli.exe";
    struct Case {
        std::string profile;
        std::string arguments; // as the task runs them
    };
    // In the last profile the backslash before the quote becomes three, two for itself and one for
    // the quote, and the final backslash becomes two so that it does not escape the closing quote.
    const Case cases[] = {
        {"C:\\Users\\me\\OpenVPN\\config\\riseup.ovpn",
         "renew \"C:\\Users\\me\\OpenVPN\\config\\riseup.ovpn\" --if-expires-within 10"},
        {"C:\\Users\\Jo Doe\\OpenVPN\\config\\my vpn.ovpn",
         "renew \"C:\\Users\\Jo Doe\\OpenVPN\\config\\my vpn.ovpn\" --if-expires-within 10"},
        {"C:\\Users\\Zoë\\Straße ž 東京.ovpn", "renew \"C:\\Users\\Zoë\\Straße ž 東京.ovpn\" --if-expires-within 10"},
        {"D:\\VPN & <co>\\o'neil.ovpn", "renew \"D:\\VPN & <co>\\o'neil.ovpn\" --if-expires-within 10"},
        // Quotes are escaped, and the backslashes before them doubled, as
        // CommandLineToArgvW reads them; so are those before the closing quote.
        {"\\\\server\\a \"b\".ovpn", "renew \"\\\\server\\a \\\"b\\\".ovpn\" --if-expires-within 10"},
        {"C:\\x\\\"y\\", "renew \"C:\\x\\\\\\\"y\\\\\" --if-expires-within 10"},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        std::map<std::string, std::string> e = Elements(RenewalTaskXml(program, c.profile));
        // A path missing from the definition yields an empty string from operator[], so it fails
        // as a mismatch instead of throwing.
        EXPECT_EQ(e["Task/Actions/Exec/Command"], "\"" + program + "\"") << c.profile;
        EXPECT_EQ(e["Task/Actions/Exec/Arguments"], c.arguments) << c.profile;

        const std::string name = RenewalTaskName(c.profile);
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(Corvinel\\Renew [0-9a-f]{16})"))) << name;
        // The name must depend on the profile alone, as removal is given nothing else to find the
        // task by.
        EXPECT_EQ(RenewalTaskName(c.profile), name);
        names.insert(name);
    }
    // The set drops duplicates, so a size of six means that the six profiles got six different
    // names.
    EXPECT_EQ(names.size(), std::size(cases));

    // What the plain schtasks options cannot say.
    std::map<std::string, std::string> e = Elements(RenewalTaskXml(program, "C:\\p.ovpn"));
    const std::map<std::string, std::string> fixed = {
        {"Task@version", "1.2"},
        {"Task/Triggers/CalendarTrigger/ScheduleByDay/DaysInterval", "1"},
        {"Task/Triggers/CalendarTrigger/Enabled", "true"},
        {"Task/Settings/StartWhenAvailable", "true"},
        {"Task/Settings/MultipleInstancesPolicy", "IgnoreNew"},
        {"Task/Settings/Enabled", "true"},
        {"Task/Principals/Principal/LogonType", "InteractiveToken"},
        {"Task/Principals/Principal/RunLevel", "LeastPrivilege"},
    };
    for (const auto& [path, value] : fixed) {
        EXPECT_EQ(e[path], value) << path;
    }
    // Only the shape can be fixed here: a date, a T and a time. The match covers the whole text,
    // so a zone suffix would fail.
    EXPECT_TRUE(std::regex_match(e["Task/Triggers/CalendarTrigger/StartBoundary"],
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
}

// corvinel-cli run as the user "nobody" of a private user manager.
TEST(ScheduleProgram, ScheduleEnablesTheTimerAndUnscheduleRemovesIt)
{
    if (const std::string why = PrivateUserManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << "no user manager can run here: " << why;
    }
    // Declared before the manager and so destroyed after it; the names below are references into
    // this tree.
    const SandboxTree tree("schedule");
    const std::string &top = tree.top, &home = tree.home, &runtime = tree.runtime, &prefix = tree.prefix,
                      &folder = tree.folder;
    const KeyPair& client = ServiceFixture::pki().client;
    // A name in UTF-8 and a byte that is none (a name from an older system).
    const std::string profile = folder + "/riseup é-\xff"
                                         "1.ovpn";
    WriteFile(profile,
              "client\n<cert>\n" + client.certificatePem + "</cert>\n<key>\n" + client.privateKeyPem + "</key>\n");
    WriteFile(folder + "/nocert.ovpn", "client\n");

    const ProcessResult install = RunProcess(CORVINEL_CMAKE, {"--install", CORVINEL_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string units = home + "/.config/systemd/user";
    // A user manager loads units from this folder under the home, so the installed ones are copied
    // here.
    std::filesystem::create_directories(units);
    for (const char* unit : {"corvinel-renew@.service", "corvinel-renew@.timer"}) {
        std::filesystem::copy_file(prefix + "/lib/systemd/user/" + unit, units + "/" + unit);
    }
    const std::string program = CopyCliHost(top);
    // Runs once everything is in place, since files written later would still belong to the test's
    // own user. lchown changes a link itself, not its target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        ::lchown(entry.path().c_str(), PrivateUserManager::Nobody, PrivateUserManager::Nobody);
    }

    const PrivateUserManager manager(home, runtime);
    ASSERT_TRUE(manager.running());
    // From the profile's folder, by a relative name: the timer gets the absolute path.
    const auto cli = [&](const std::vector<std::string>& arguments, const std::string& xdgRuntime) {
        std::string command = "cd '" + folder +
                              "' && exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME='" + home +
                              "' XDG_RUNTIME_DIR='" + xdgRuntime + "' PATH=/usr/bin:/bin " +
                              "ASAN_OPTIONS=detect_leaks=0 '" + program + "'";
        for (const std::string& argument : arguments) {
            command += " '" + argument + "'";
        }
        return RunProcess("/bin/sh", {"-c", command});
    };
    const ProcessResult escaped = RunProcess("/usr/bin/systemd-escape", {"--path", profile});
    ASSERT_EQ(escaped.status, 0) << escaped.err;
    // The expected name comes from systemd-escape rather than RenewalTimerName, so the program is
    // not measured against its own code.
    const std::string timer = "corvinel-renew@" + escaped.out.substr(0, escaped.out.find('\n')) + ".timer";
    // Two lines, enablement first and activity second. Only the output is used, as systemctl also
    // exits non-zero for a disabled or inactive unit.
    const auto state = [&] {
        return manager.systemctl({"is-enabled", timer}).out + manager.systemctl({"is-active", timer}).out;
    };
    const std::string wants = units + "/timers.target.wants";

    // Refused before anything is enabled.
    ProcessResult refused = cli({"schedule", "nocert.ovpn"}, runtime);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "corvinel-cli: The file \"nocert.ovpn\" holds no <cert> block to renew.\n");
    refused = cli({"schedule", "missing.ovpn"}, runtime);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "corvinel-cli: Unable to open file \"" + folder + "/missing.ovpn\": No such file or directory.\n");
    // Enabling a timer puts a link in this folder, so its absence shows that neither refused call
    // got that far.
    EXPECT_FALSE(std::filesystem::exists(wants));

    // No user manager to ask: systemctl's own words, exit 1.
    const ProcessResult noManager = cli({"schedule", "riseup é-\xff"
                                                     "1.ovpn"},
                                        top);
    EXPECT_EQ(noManager.status, 1);
    EXPECT_TRUE(noManager.err.starts_with("corvinel-cli: systemctl: Failed to connect to bus")) << noManager.err;
    // The failed call was pointed at another runtime folder; this question goes to the manager
    // that is running.
    EXPECT_EQ(state(), "disabled\ninactive\n");

    const ProcessResult scheduled = cli({"schedule", "riseup é-\xff"
                                                     "1.ovpn"},
                                        runtime);
    EXPECT_EQ(scheduled.status, 0) << scheduled.err;
    EXPECT_EQ(scheduled.out, "Scheduled the daily renewal of " + profile + ": " + timer + "\n");
    EXPECT_EQ(state(), "enabled\nactive\n");
    // The absolute path must lead to the same timer as the relative name did, which the single
    // link counted below confirms.
    const ProcessResult again = cli({"schedule", profile}, runtime);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(state(), "enabled\nactive\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(wants), std::filesystem::directory_iterator()), 1);

    const ProcessResult unscheduled = cli({"unschedule", "riseup é-\xff"
                                                         "1.ovpn"},
                                          runtime);
    EXPECT_EQ(unscheduled.status, 0) << unscheduled.err;
    EXPECT_EQ(unscheduled.out, "Removed the daily renewal of " + profile + ": " + timer + "\n");
    // "disabled" rather than "not-found" also shows that the template unit is still there after
    // the removal.
    EXPECT_EQ(state(), "disabled\ninactive\n");
}

} // namespace
} // namespace corvinel::test
