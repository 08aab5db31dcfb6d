#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace quenlark {

// Which players accept what; a fixed table, consulted by the transport controls.
class PlayerCapabilities {
public:
    PlayerCapabilities() = delete;

    // Bundle identifiers of the players that carry out a stop command.
    static const QSet<QString> stopSupported;

    // False when no player is known.
    static bool supportsStop(const std::optional<QString> &bundleIdentifier);
};

} // namespace quenlark
