/*
 * Pins the application's modes and the order of the settings tabs. A table holds the stored text,
 * title, description and roles of each mode, and one loop puts every row through the AppModes
 * functions, from mode to text and back. Near misses of the stored texts must give no mode at all.
 */
#include "Quenlark/AppMode.h"
#include "Quenlark/SettingsTab.h"

#include <gtest/gtest.h>

using namespace quenlark;

namespace {

TEST(AppModeTest, EveryModeHasItsRawValueTitleDescriptionAndRoles)
{
    struct Row {
        AppMode mode;
        const char *raw;
        const char *title;
        bool controller;
        bool receiver;
        const char *description;
    };
    const Row table[] = {
        {AppMode::controller, "controller", "Controller", true, false, "Control media on another computer from this one."},
        {AppMode::receiver, "receiver", "Receiver", false, true, "Let other computers control media on this one."},
        {AppMode::both, "both", "Both", true, true, "Do both: control other computers and be controlled."},
    };
    // The loop indexes the table by positions in AppModes::all, so the sizes must agree first: a
    // mode added without a row would read past the array.
    ASSERT_EQ(AppModes::all.size(), std::size(table));
    for (qsizetype i = 0; i < AppModes::all.size(); ++i) {
        const Row &row = table[i];
        EXPECT_EQ(AppModes::all[i], row.mode) << "listed in declaration order";
        EXPECT_EQ(AppModes::rawValue(row.mode), QLatin1String(row.raw));
        EXPECT_EQ(AppModes::fromRaw(QLatin1String(row.raw)), row.mode);
        EXPECT_EQ(AppModes::title(row.mode), QLatin1String(row.title));
        EXPECT_EQ(AppModes::description(row.mode), QLatin1String(row.description));
        EXPECT_EQ(AppModes::isController(row.mode), row.controller) << row.raw;
        EXPECT_EQ(AppModes::isReceiver(row.mode), row.receiver) << row.raw;
    }
}

TEST(AppModeTest, OnlyTheExactLowerCaseTextsMakeAMode)
{
    // The whole text has to match: neither case nor surrounding white space is forgiven.
    for (const char *raw : {"Both", "CONTROLLER", " receiver", "receiver\n", "tv", ""})
        EXPECT_EQ(AppModes::fromRaw(QLatin1String(raw)), std::nullopt) << '"' << raw << '"';
}

TEST(AppModeTest, SettingsTabsComeInTheWindowsOrder)
{
    EXPECT_LT(int(SettingsTab::general), int(SettingsTab::shortcuts));
    EXPECT_LT(int(SettingsTab::shortcuts), int(SettingsTab::modes));
}

} // namespace
