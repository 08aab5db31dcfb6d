/*
 * Finds a player's display name by searching a small fixed table for its bundle identifier.
 */
#include "Quenlark/ui/PlayerNames.h"

#include <array>
#include <utility>

namespace quenlark {

namespace {

constexpr std::array<std::pair<const char *, const char *>, 6> names{{
    {"tv.plex.desktop", "Plex"},
    {"company.thebrowser.Browser", "Arc"},
    {"com.google.Chrome", "Chrome"},
    {"com.apple.Safari", "Safari"},
    {"org.mozilla.firefox", "Firefox"},
    {"com.spotify.client", "Spotify"},
}};

} // namespace

QString PlayerNames::fallback(const QString &bundleIdentifier)
{
    for (const auto &[identifier, name] : names) {
        // The match is exact and case-sensitive: "com.google.Chrome" gives "Chrome", but
        // "com.google.chrome" comes back unchanged.
        if (bundleIdentifier == QLatin1String(identifier))
            return QString::fromLatin1(name);
    }
    return bundleIdentifier;
}

} // namespace quenlark
