// SPDX-License-Identifier: GPL-3.0-or-later
// The installed pieces: the real corvinel-cli without a display and without
// Qt's display libraries, and the systemd units as cmake --install puts them,
// the renewal service run by a user manager in its sandbox.
#include "cli/CliFixture.h"
#include "cli/PrivateUserManager.h"

#include "corvinel-version.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace corvinel::test {
namespace {

TEST(CliProgram, NeedsNoDisplayLibrariesAndRunsWithoutADisplay)
{
    const ProcessResult dynamic = RunProcess(CORVINEL_READELF, {"--dynamic", CORVINEL_CLI});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    ASSERT_NE(dynamic.out.find("[libQt6Core.so"), std::string::npos) << dynamic.out;
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libGL", "libxcb", "libwayland"}) {
        EXPECT_EQ(dynamic.out.find(std::string("[") + library), std::string::npos) << library << "\n" << dynamic.out;
    }

    // RunProcess drops DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
    TempFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "corvinel-cli " CORVINEL_VERSION "\n", ""},
        {{"show"}, 2, "", "corvinel-cli show: FILE is missing\nTry \"corvinel-cli show --help\".\n"},
        {{"show", folder.path() + "/none.ovpn"},
         1,
         "",
         "corvinel-cli: Unable to open file \"" + folder.path() + "/none.ovpn\": No such file or directory.\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunProcess(CORVINEL_CLI, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.front();
        EXPECT_EQ(result.out, c.out) << c.arguments.front();
        EXPECT_EQ(result.err, c.err) << c.arguments.front();
    }
}

// The program copied without its network module: it still starts, and every
// request and certificate read names the TLS library.
TEST(CliProgram, WithoutItsNetModuleRequestsAndCertificateReadsFail)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path() + "/bin");
    const std::string program = folder.path() + "/bin/corvinel-cli";
    std::filesystem::copy_file(CORVINEL_CLI, program);
    const std::string profile = folder.path() + "/p.ovpn";
    const KeyPair& client = ServiceFixture::pki().client;
    WriteFile(profile,
              "client\n<cert>\n" + client.certificatePem + "</cert>\n<key>\n" + client.privateKeyPem + "</key>\n");
    const std::string failure = "corvinel-cli: Could not initialize OpenSSL library.\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--version"}, 0, ""},
        {{"show", profile}, 1, failure},
        {{"renew", profile}, 1, failure},
        {{"gateways", "--provider", "https://127.0.0.1:9/provider.json"}, 1, failure},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunProcess(program, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments.front();
        EXPECT_EQ(result.err, c.err) << c.arguments.front();
    }
}

TEST(CliProgram, InstalledTimerAndServicePassSystemdVerify)
{
    TempFolder folder;
    const std::string prefix = folder.path() + "/usr";
    const ProcessResult install = RunProcess(CORVINEL_CMAKE, {"--install", CORVINEL_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string units = prefix + "/lib/systemd/user/";
    EXPECT_TRUE(std::filesystem::exists(prefix + "/share/man/man1/corvinel-cli.1.gz"));
    // The installed program finds its network module.
    const std::string profile = folder.path() + "/p.ovpn";
    WriteFile(profile, "client\n<cert>\n" + ServiceFixture::pki().client.certificatePem + "</cert>\n");
    const ProcessResult show = RunProcess(prefix + "/bin/corvinel-cli", {"show", profile});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("\nSubject:           CN=UNLIMITED\n"), std::string::npos) << show.out;
    // Installed, enabled by nobody.
    EXPECT_FALSE(std::filesystem::exists(units + "timers.target.wants"));

    const std::string service = ReadBytes(units + "corvinel-renew@.service");
    EXPECT_NE(service.find("\nExecStart=" + prefix + "/bin/corvinel-cli renew %f --if-expires-within 10\n"),
              std::string::npos)
        << service;
    const std::string timer = ReadBytes(units + "corvinel-renew@.timer");
    for (const char* line : {"\nOnCalendar=daily\n", "\nPersistent=true\n", "\nRandomizedDelaySec="}) {
        EXPECT_NE(timer.find(line), std::string::npos) << line;
    }

    // The instance is the profile's path as systemd-escape --path writes it.
    const std::string instance = "home-user-VPN\\x20profiles-riseup.ovpn";
    for (const std::string& unit :
         {"corvinel-renew@" + instance + ".timer", "corvinel-renew@" + instance + ".service"}) {
        const ProcessResult verify = RunProcess(CORVINEL_SYSTEMD_ANALYZE, {"verify", "--man=no", units + unit});
        EXPECT_EQ(verify.status, 0) << unit << "\n" << verify.out << verify.err;
        EXPECT_EQ(verify.err, "") << unit;
    }

    // The sandbox as systemd rates it for a user unit: below 5 is "OK" or
    // better. Read from the file, so no manager needs to run; it wants a
    // runtime folder all the same.
    const std::string unit = units + "corvinel-renew@" + instance + ".service";
    const ProcessResult security = RunProcess(CORVINEL_SYSTEMD_ANALYZE, {"security", "--offline=true", "--user", unit},
                                              {"XDG_RUNTIME_DIR=" + folder.path()});
    const std::string overall = "Overall exposure level for corvinel-renew@" + instance + ".service: ";
    const std::size_t at = security.out.find(overall);
    ASSERT_NE(at, std::string::npos) << security.out << security.err;
    EXPECT_LT(std::stod(security.out.substr(at + overall.size())), 5.0) << security.out;
}

// The installed service, started by a user manager for a user without
// privileges, renews a profile in that user's home from inside its sandbox.
// The program it runs is the test build pointed at the loopback service; the
// rest of the unit is as installed.
TEST(CliProgram, RenewalServiceRenewsTheProfileInsideItsSandbox)
{
    if (const std::string why = PrivateUserManager::Unavailable(); !why.empty()) {
        GTEST_SKIP() << "no user manager can run here: " << why;
    }
    const SandboxTree tree("sandbox");
    const std::string &top = tree.top, &home = tree.home, &runtime = tree.runtime, &prefix = tree.prefix,
                      &folder = tree.folder;

    ServiceFixture service(home);
    service.serve();
    WriteSettingsFile(home + "/settings", service.settings());
    // Eight days left: the timer's ten-day threshold renews it.
    const KeyPair old = ServiceFixture::pki().serviceCa.issue(
        {.commonName = "UNLIMITED", .notAfterOffsetSeconds = 8L * 86400, .serverAuth = false, .ecKey = true});
    const std::string profile = folder + "/riseup.ovpn";
    WriteFile(profile, "client\nremote vpn01-par.riseup.test 1194\n<ca>\n" +
                           ServiceFixture::pki().serviceCa.certificatePem() + "</ca>\n<cert>\n" + old.certificatePem +
                           "</cert>\n<key>\n" + old.privateKeyPem + "</key>\n");
    ::chmod(profile.c_str(), 0600);

    const ProcessResult install = RunProcess(CORVINEL_CMAKE, {"--install", CORVINEL_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string units = home + "/.config/systemd/user";
    std::filesystem::create_directories(units + "/corvinel-renew@.service.d");
    std::filesystem::copy_file(prefix + "/lib/systemd/user/corvinel-renew@.service",
                               units + "/corvinel-renew@.service");
    std::string execStart;
    std::istringstream unitLines(ReadBytes(units + "/corvinel-renew@.service"));
    for (std::string line; std::getline(unitLines, line);) {
        if (line.starts_with("ExecStart=")) {
            execStart = line;
        }
    }
    const std::string installedProgram = "ExecStart=" + prefix + "/bin/corvinel-cli ";
    const std::string program = CopyCliHost(top);
    ASSERT_TRUE(execStart.starts_with(installedProgram)) << execStart;
    // The sanitizers' run time sets a core size limit, which the unit's
    // system call filter refuses, and checks for leaks through ptrace.
    WriteFile(units + "/corvinel-renew@.service.d/test.conf",
              "[Service]\nEnvironment=CORVINEL_TEST_SETTINGS=" + home +
                  "/settings \"ASAN_OPTIONS=disable_coredump=0:detect_leaks=0\"\n"
                  "StandardOutput=file:" +
                  home +
                  "/renew.log\nStandardError=inherit\nExecStart=\n"
                  "ExecStart=" +
                  program + " " + execStart.substr(installedProgram.size()) + "\n");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        ::lchown(entry.path().c_str(), PrivateUserManager::Nobody, PrivateUserManager::Nobody);
    }
    ::chown(home.c_str(), PrivateUserManager::Nobody, PrivateUserManager::Nobody);

    const PrivateUserManager manager(home, runtime);
    ASSERT_TRUE(manager.running());
    const ProcessResult escaped = RunProcess("/usr/bin/systemd-escape", {"--path", profile});
    ASSERT_EQ(escaped.status, 0) << escaped.err;
    const std::string unit = "corvinel-renew@" + escaped.out.substr(0, escaped.out.find('\n')) + ".service";

    // A oneshot service: start returns once the renewal has ended.
    const ProcessResult start = manager.systemctl({"start", unit});
    const ProcessResult shown = manager.systemctl({"show", "--property=ExecMainStatus,Result", unit});
    EXPECT_EQ(start.status, 0) << start.err << shown.out << ReadBytes(home + "/renew.log");
    EXPECT_EQ(shown.out, "Result=success\nExecMainStatus=0\n");
    EXPECT_TRUE(ReadBytes(home + "/renew.log").starts_with("Renewed the client certificate in " + profile + "\n"))
        << ReadBytes(home + "/renew.log");
    const std::string renewed = ReadBytes(profile);
    EXPECT_NE(renewed.find(ServiceFixture::pki().client.certificatePem), std::string::npos) << renewed;
    EXPECT_EQ(renewed.find(old.certificatePem), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(profile.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, PrivateUserManager::Nobody);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
} // namespace corvinel::test
