// SPDX-License-Identifier: GPL-3.0-or-later
// Build settings: every row of the CMake table reaches its own field with
// the value the build was configured with, and goes by its cache
// variable's name both ways.
#include "config/BuildSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace corvinel;

namespace {

std::string Text(const std::string& value)
{
    return value;
}
std::string Text(int value)
{
    return std::to_string(value);
}

TEST(BuildSettings, EverySettingReachesItsOwnField)
{
    const Settings settings = BuildSettings();
#define CORVINEL_CHECK_SETTING(field, kind, name, defaultValue, builtValue)                                            \
    EXPECT_EQ(Text(settings.field), builtValue) << #name;
    CORVINEL_SETTINGS(CORVINEL_CHECK_SETTING)
#undef CORVINEL_CHECK_SETTING
    EXPECT_GT(settings.readTimeoutSeconds, 0);
    EXPECT_EQ(Settings{}.readTimeoutSeconds, 30) << "the read limit's default";
    EXPECT_EQ(Settings{}.providerDocumentUrl, "") << "texts start empty";
}

TEST(BuildSettings, EachSettingGoesByItsCacheVariablesName)
{
    // A value of its own for each setting, set by name, read back by name
    // and in its field.
    Settings settings;
    int n = 0;
#define CORVINEL_SET_BY_NAME(field, kind, name, defaultValue, builtValue)                                              \
    EXPECT_TRUE(SetSettingByName(settings, #name, std::to_string(100 + n++))) << #name;
    CORVINEL_SETTINGS(CORVINEL_SET_BY_NAME)
#undef CORVINEL_SET_BY_NAME
    n = 0;
#define CORVINEL_CHECK_FIELD(field, kind, name, defaultValue, builtValue)                                              \
    EXPECT_EQ(Text(settings.field), std::to_string(100 + n++)) << #name;
    CORVINEL_SETTINGS(CORVINEL_CHECK_FIELD)
#undef CORVINEL_CHECK_FIELD

    std::set<std::string> names;
    n = 0;
    for (const auto& [name, value] : SettingsByName(settings)) {
        EXPECT_TRUE(name.starts_with("CORVINEL_")) << name;
        EXPECT_EQ(value, std::to_string(100 + n++)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(n)) << "a name twice";
    EXPECT_TRUE(names.contains("CORVINEL_READ_TIMEOUT_SECONDS"));

    const Settings before = settings;
    EXPECT_FALSE(SetSettingByName(settings, "CORVINEL_NO_SUCH_SETTING", "x"));
    EXPECT_FALSE(SetSettingByName(settings, "readTimeoutSeconds", "7")) << "the field's name is not the setting's";
    EXPECT_EQ(SettingsByName(settings), SettingsByName(before));
}

} // namespace
