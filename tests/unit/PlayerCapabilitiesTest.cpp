/*
 * Checks that supportsStop says yes to tv.plex.desktop in exactly that letter case, and no to
 * another player and to an empty or absent identifier.
 */
#include "desktop/PlayerCapabilities.h"

#include <gtest/gtest.h>

using namespace quenlark;

TEST(PlayerCapabilities, OnlyThePlexPlayerStops)
{
    const struct {
        std::optional<QString> bundleIdentifier;
        bool stops;
    } cases[] = {
        {QStringLiteral("tv.plex.desktop"), true},
        {QStringLiteral("tv.plex.Desktop"), false},
        {QStringLiteral("mpv"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases) {
        // value_or keeps the absent case from throwing here.
        SCOPED_TRACE(c.bundleIdentifier.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(PlayerCapabilities::supportsStop(c.bundleIdentifier), c.stops);
    }
}
