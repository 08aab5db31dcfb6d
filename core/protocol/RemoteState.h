#pragma once

#include "protocol/NowPlayingInfo.h"

#include <QString>

#include <optional>

namespace quenlark {

// The receiver's complete state as controllers see it.
struct RemoteState {
    std::optional<NowPlayingInfo> nowPlaying = {};
    double volume = 0; // 0…1; meaningless when !volumeAvailable
    bool muted = false;
    bool volumeAvailable = true;
    std::optional<QString> ignoredApp = {};
    bool fallbackControl = false;

    // This state, with the previous state's artwork id carried over when both
    // describe the same item and this one names no artwork of its own.
    RemoteState keepingArtwork(const std::optional<RemoteState> &previous) const;

    friend bool operator==(const RemoteState &, const RemoteState &) = default;
};

} // namespace quenlark
