#pragma once

#include <optional>

namespace quenlark {

// A transport command for the media backend; the numbers are what the media
// adapter receives on its command line.
enum class MediaCommand : int {
    play = 0,
    pause = 1,
    togglePlayPause = 2,
    stop = 3,
    next = 4,
    previous = 5,
};

inline std::optional<MediaCommand> mediaCommandFromInt(int value)
{
    if (value < 0 || value > 5)
        return std::nullopt;
    return static_cast<MediaCommand>(value);
}

inline int toInt(MediaCommand command) { return static_cast<int>(command); }

} // namespace quenlark
