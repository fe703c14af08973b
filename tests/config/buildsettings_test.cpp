// SPDX-License-Identifier: GPL-3.0-or-later
// Build settings against CMake's own word: the values this build's cache
// holds, the defaults of the table (cmake/Settings.cmake) as CMake runs it,
// and values given with cmake -D as a program built with them prints them.
#include "config/BuildSettings.h"

#include "support/FileBytes.h"

#ifndef _WIN32
#include "cli/CliProcess.h"
#include "support/TempFolder.h"
#endif

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace corvinel;

namespace {

using Named = std::map<std::string, std::string>;

// NAME=value lines (CMakeCache.txt's NAME:TYPE=value when withType) as name -> value.
Named ReadNamed(const std::string& text, bool withType)
{
    Named named;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line.starts_with("//") || line.starts_with("#") || equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        if (withType) {
            // cmake/Settings.cmake makes each setting a STRING entry; the
            // build's other CORVINEL_ entries are options and programs found.
            const std::size_t colon = name.find(':');
            if (name.starts_with("CORVINEL_") && name.substr(colon + 1) == "STRING") {
                named[name.substr(0, colon)] = line.substr(equals + 1);
            }
        } else {
            named[name] = line.substr(equals + 1);
        }
    }
    return named;
}

// The settings in this build's cache: the values the build was configured with.
Named CacheSettings()
{
    return ReadNamed(test::ReadBytes(CORVINEL_BINARY_DIR "/CMakeCache.txt"), true);
}

Named ByName(const Settings& settings)
{
    Named named;
    for (const auto& [name, value] : SettingsByName(settings)) {
        EXPECT_TRUE(named.emplace(name, value).second) << name << " twice";
    }
    return named;
}

// The field each setting fills, as the programs read them.
const std::pair<const char*, std::string Settings::*> TextFields[] = {
    {"CORVINEL_PROVIDER_DOCUMENT_URL", &Settings::providerDocumentUrl},
    {"CORVINEL_RENEWAL_CERT_URL", &Settings::renewalCertUrl},
    {"CORVINEL_GENERATOR_AUTHOR", &Settings::generatorAuthor},
    {"CORVINEL_PROJECT_PAGE_URL", &Settings::projectPageUrl},
    {"CORVINEL_SERVICE_VPN_PAGE_URL", &Settings::serviceVpnPageUrl},
    {"CORVINEL_OPENVPN_DOWNLOADS_URL", &Settings::openVpnDownloadsUrl},
    {"CORVINEL_TUNNELBLICK_URL", &Settings::tunnelblickUrl},
    {"CORVINEL_EXTRA_CA_FILE", &Settings::extraCaFile},
};
const std::pair<const char*, int Settings::*> SecondsFields[] = {
    {"CORVINEL_READ_TIMEOUT_SECONDS", &Settings::readTimeoutSeconds},
    {"CORVINEL_REQUEST_TIMEOUT_SECONDS", &Settings::requestTimeoutSeconds},
};

#ifndef _WIN32
std::set<std::string> Names(const Named& named)
{
    std::set<std::string> names;
    for (const auto& entry : named) {
        names.insert(entry.first);
    }
    return names;
}

// The table's defaults, as CMake gives them to a build that sets none.
Named TableDefaults()
{
    const test::TempFolder folder;
    const std::string out = folder.path() + "/defaults.txt";
    const test::ProcessResult run = test::RunProcess(
        CORVINEL_CMAKE, {"-DOUT=" + out, "-P", CORVINEL_SOURCE_DIR "/tests/config/settingdefaults.cmake"});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadNamed(test::ReadBytes(out), false);
}
#endif

TEST(BuildSettings, AreTheBuildsCacheValuesUnderTheirNames)
{
    const Named cache = CacheSettings();
    ASSERT_FALSE(cache.empty());
    const Settings built = BuildSettings();
    EXPECT_EQ(ByName(built), cache);
    // In the fields the programs read.
    for (const auto& [name, field] : TextFields) {
        EXPECT_EQ(built.*field, cache.at(name)) << name;
    }
    for (const auto& [name, field] : SecondsFields) {
        EXPECT_EQ(std::to_string(built.*field), cache.at(name)) << name;
    }
    EXPECT_EQ(std::size(TextFields) + std::size(SecondsFields), cache.size()) << "a setting missing from the fields";
}

TEST(BuildSettings, EachNameSetsItsOwnFieldAndNoOther)
{
    Settings settings;
    Named expected;
    int n = 100;
    for (const auto& [name, value] : CacheSettings()) {
        expected[name] = std::to_string(++n);
        EXPECT_TRUE(SetSettingByName(settings, name, expected[name])) << name;
    }
    EXPECT_EQ(ByName(settings), expected);
    for (const auto& [name, field] : TextFields) {
        EXPECT_EQ(settings.*field, expected[name]) << name;
    }
    for (const auto& [name, field] : SecondsFields) {
        EXPECT_EQ(std::to_string(settings.*field), expected[name]) << name;
    }

    // Names are the cache variables' exactly: not the fields', nor in
    // another case, nor cut short.
    for (const char* unknown : {"CORVINEL_NO_SUCH_SETTING", "readTimeoutSeconds", "corvinel_read_timeout_seconds",
                                "CORVINEL_READ_TIMEOUT", "CORVINEL_READ_TIMEOUT_SECONDS ", ""}) {
        EXPECT_FALSE(SetSettingByName(settings, unknown, "7")) << unknown;
        EXPECT_EQ(ByName(settings), expected) << unknown;
    }
}

// Settings{} is what tests and programs start from before filling it: the
// time limits at the table's defaults, texts empty.
TEST(BuildSettings, StartAtTheTablesDefaultsForTimesAndEmptyTexts)
{
    EXPECT_EQ(Settings{}.readTimeoutSeconds, 30);
    EXPECT_EQ(Settings{}.providerDocumentUrl, "");
#ifdef _WIN32
    GTEST_SKIP() << "the table's defaults come from CMake, which does not run here";
#else
    const Named defaults = TableDefaults();
    EXPECT_EQ(Names(defaults), Names(CacheSettings()));
    // Texts empty, the time limits at their defaults.
    Named expected;
    for (const auto& [name, value] : defaults) {
        expected[name] = "";
    }
    for (const auto& [name, field] : SecondsFields) {
        expected[name] = defaults.at(name);
    }
    EXPECT_EQ(ByName(Settings{}), expected);
#endif
}

#ifndef _WIN32
// cmake/Settings.cmake writes the values into raw string literals: quotes,
// backslashes, what CMake, configure_file and the shell would expand, and
// UTF-8 reach the program as given.
TEST(BuildSettings, ReachAProgramByteForByteAsGivenToCMake)
{
    const std::string author = "He said \"hi\" & it's \\ C:\\path\\n\\ )\" ; ${HOME} $HOME @PROJECT_NAME@ \xc3\xa9";
    const test::TempFolder folder;
    const std::string build = folder.path() + "/build";
    const test::ProcessResult configure = test::RunProcess(
        CORVINEL_CMAKE,
        {"-S", CORVINEL_SOURCE_DIR "/tests/config/settingsprobe", "-B", build, "-G", CORVINEL_CMAKE_GENERATOR,
         "-DCMAKE_MAKE_PROGRAM=" CORVINEL_MAKE_PROGRAM, "-DCMAKE_CXX_COMPILER=" CORVINEL_CXX_COMPILER,
         "-DCORVINEL_GENERATOR_AUTHOR=" + author, "-DCORVINEL_READ_TIMEOUT_SECONDS=7"});
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const test::ProcessResult make = test::RunProcess(CORVINEL_CMAKE, {"--build", build});
    ASSERT_EQ(make.status, 0) << make.out << make.err;
    const test::ProcessResult probe = test::RunProcess(build + "/settings_probe", {});
    ASSERT_EQ(probe.status, 0) << probe.err;

    const Named printed = ReadNamed(probe.out, false);
    // The others as the table has them.
    Named expected = TableDefaults();
    expected["CORVINEL_GENERATOR_AUTHOR"] = author;
    expected["CORVINEL_READ_TIMEOUT_SECONDS"] = "7";
    EXPECT_EQ(printed, expected);
}
#endif

} // namespace
