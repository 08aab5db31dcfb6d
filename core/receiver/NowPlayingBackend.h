#pragma once

#include "protocol/Error.h"
#include "protocol/MediaCommand.h"
#include "protocol/NowPlayingInfo.h"

#include <optional>

namespace quenlark {

// What plays, and transport. Operations complete through their Completion,
// possibly before they return; a backend that is destroyed drops the
// completions still pending.
class NowPlayingBackend {
public:
    virtual ~NowPlayingBackend() = default;

    // Absent when nothing plays.
    virtual void nowPlaying(Completion<std::optional<NowPlayingInfo>> done) = 0;
    virtual void send(MediaCommand command, Completion<void> done) = 0;
    virtual void seek(double seconds, Completion<void> done) = 0;
};

} // namespace quenlark
