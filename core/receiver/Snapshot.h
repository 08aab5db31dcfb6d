#pragma once

#include "protocol/AppIcon.h"
#include "protocol/Artwork.h"
#include "protocol/RemoteState.h"

#include <optional>

namespace quenlark {

// One reading of the receiver, as the client registry hands it out.
struct Snapshot {
    RemoteState state;               // its nowPlaying never carries artworkData
    std::optional<Artwork> artwork;  // the one state.nowPlaying->artworkID names
    std::optional<AppIcon> icon;     // of the application that plays or is ignored

    friend bool operator==(const Snapshot &, const Snapshot &) = default;
};

} // namespace quenlark
