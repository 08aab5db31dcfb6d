#pragma once

#include <QString>

namespace quenlark {

// How the seek bar writes a playing position or a length.
class SeekBar {
public:
    SeekBar() = delete;

    // "m:ss" below an hour, else "h:mm:ss" (hours not wrapped); values that
    // are negative or not finite count as 0, fractions are dropped.
    static QString clock(double seconds);
};

} // namespace quenlark
