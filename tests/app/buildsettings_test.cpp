// Build settings: every setting reaches its own field with the value the
// build was configured with.
#include "app/BuildSettings.h"
#include "app/BuildSettingValues.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvinel;

namespace {

std::string Text(const std::string& value) { return value; }
std::string Text(int value) { return std::to_string(value); }

TEST(BuildSettings, EverySettingReachesItsOwnField)
{
    const Settings settings = BuildSettings();
#define CORVINEL_CHECK_SETTING(field, kind, name, defaultValue, meaning) \
    EXPECT_EQ(Text(settings.field), CORVINEL_VALUE_##field) << #name;
    CORVINEL_SETTINGS(CORVINEL_CHECK_SETTING)
#undef CORVINEL_CHECK_SETTING
    EXPECT_GT(settings.readTimeoutSeconds, 0);
    EXPECT_EQ(Settings{}.readTimeoutSeconds, 30) << "the read limit's default";
}

} // namespace
