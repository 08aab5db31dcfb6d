#include "protocol/NowPlayingInfo.h"

namespace quenlark {

bool NowPlayingInfo::isSeekable() const
{
    return duration && *duration > 0;
}

std::optional<double> NowPlayingInfo::estimatedElapsed(const QDateTime &now) const
{
    if (!elapsedTime || !playing || !timestamp)
        return elapsedTime;
    double gap = timestamp->msecsTo(now) / 1000.0;
    if (!(gap >= 0)) // a reading from the future, or no usable clock
        gap = 0;
    return *elapsedTime + gap * playbackRate.value_or(1);
}

} // namespace quenlark
