#include "desktop/PlayerCapabilities.h"

namespace quenlark {

const QSet<QString> PlayerCapabilities::stopSupported{QStringLiteral("tv.plex.desktop")};

bool PlayerCapabilities::supportsStop(const std::optional<QString> &bundleIdentifier)
{
    return bundleIdentifier && stopSupported.contains(*bundleIdentifier);
}

} // namespace quenlark
