/*
 * Stores raw JSON values through UserDefaults and checks what AppSettings reads back from them.
 * Each test gets a new fixture, so a test starts with an empty store in a temporary folder of its
 * own. Reading does the repair: a whole number outside its range is moved to the nearest limit,
 * and a value of the wrong type gives the default.
 */
#include "Quenlark/AppSettings.h"
#include "Quenlark/UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonValue>
#include <QTemporaryDir>

using namespace quenlark;

namespace {

struct StoredCase {
    const char *name;
    AppSettings::IntegerSetting setting;
    QJsonValue stored;
    qint64 expected;
};

class AppSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay below `dir`: the path is built from it, and members are initialised in the order
    // of their declaration.
    UserDefaults defaults{dir.filePath(QStringLiteral("quenlark/settings.json"))};
};

TEST_F(AppSettingsTest, NothingStoredReadsTheDefaults)
{
    EXPECT_TRUE(AppSettings::autoConnect(defaults));
    EXPECT_EQ(AppSettings::integer(defaults, AppSettings::volumeStepPercent), 5);
    EXPECT_EQ(AppSettings::integer(defaults, AppSettings::skipShortSeconds), 10);
    EXPECT_EQ(AppSettings::integer(defaults, AppSettings::skipLongSeconds), 20);
}

TEST_F(AppSettingsTest, IntegersAreClampedAndOtherTypesReadAsMissing)
{
    // Clamping applies to whole numbers: a volume step of 100 gives 25. 7.5 and 1e300 are numbers
    // too, yet count as missing, so both give the default of 5 and not a limit.
    const StoredCase cases[] = {
        {"below the range", AppSettings::volumeStepPercent, 0, 1},
        {"above the range", AppSettings::volumeStepPercent, 100, 25},
        {"a text", AppSettings::volumeStepPercent, QStringLiteral("7"), 5},
        {"a fraction", AppSettings::volumeStepPercent, 7.5, 5},
        {"a boolean", AppSettings::skipShortSeconds, true, 10},
        {"long skip beyond the range", AppSettings::skipLongSeconds, 900, 600},
        {"short skip of zero", AppSettings::skipShortSeconds, 0, 1},
        {"short skip beyond the range", AppSettings::skipShortSeconds, 601, 600},
        {"negative long skip", AppSettings::skipLongSeconds, -20, 1},
        {"a huge number", AppSettings::volumeStepPercent, 1e300, 5},
        {"in range", AppSettings::skipLongSeconds, 45, 45},
    };
    for (const StoredCase &c : cases) {
        ASSERT_TRUE(defaults.setValue(c.setting.key, c.stored).ok()) << c.name;
        EXPECT_EQ(AppSettings::integer(defaults, c.setting), c.expected) << c.name;
    }
}

TEST_F(AppSettingsTest, AutoConnectThatIsNoBooleanReadsTrue)
{
    // The text is not interpreted: "no" falls back to the default, true, while a stored boolean
    // false is obeyed.
    ASSERT_TRUE(defaults.setString(AppSettings::autoConnectKey, QStringLiteral("no")).ok());
    EXPECT_TRUE(AppSettings::autoConnect(defaults));
    ASSERT_TRUE(defaults.setBoolean(AppSettings::autoConnectKey, false).ok());
    EXPECT_FALSE(AppSettings::autoConnect(defaults));
}

} // namespace
